// The Qt sockets pass the cases of every stream socket, on both of Qt's event dispatchers.
#include "platform/qt/qt_stream_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/platform/qt_test_support.h"
#include "tests/platform/stream_socket_cases.h"

namespace lumivo {
namespace {

// The Qt side of the stream socket cases.
struct QtSocketRig {
    using Socket = QtStreamSocket;

    QtSocketRig() { test::EnsureQtApp(); }
    [[nodiscard]] bool Ready() const { return true; }
    std::unique_ptr<Socket> NewSocket() { return std::make_unique<QtStreamSocket>(); }
    bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
        return test::RunUntil(done, timeoutMs);
    }
    void NestedLoop(int ms) {
        QEventLoop nested;
        QTimer::singleShot(ms, &nested, &QEventLoop::quit);
        nested.exec();
    }

    // A plain blocking socket beside the implementation.
    class RawPeer {
      public:
        ~RawPeer() {
            if (m_nFd >= 0) ::close(m_nFd);
        }
        bool Connect(unsigned port) {
            m_nFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(port));
            return m_nFd >= 0 && ::connect(m_nFd, reinterpret_cast<const sockaddr*>(&address),
                                           sizeof address) == 0;
        }
        // Closes with a zero linger, which sends a reset instead of an orderly end.
        void Reset() {
            const linger abort{1, 0};
            EXPECT_EQ(0, ::setsockopt(m_nFd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort));
            ::close(m_nFd);
            m_nFd = -1;
        }

      private:
        int m_nFd = -1;
    };

    static constexpr int kInvalid = EINVAL;
    static constexpr int kAddressInUse = EADDRINUSE;
    static constexpr int kRefused = ECONNREFUSED;
    static constexpr int kReset = ECONNRESET;
    static bool ReportsResets() { return true; }
    static bool SendsWithoutDelay(const Socket& socket) {
        int on = 0;
        socklen_t size = sizeof on;
        return ::getsockopt(socket.Descriptor(), IPPROTO_TCP, TCP_NODELAY, &on, &size) == 0 &&
               on != 0;
    }
};

}  // namespace

namespace test {
INSTANTIATE_TYPED_TEST_SUITE_P(Qt, StreamSocketCases, QtSocketRig);
}  // namespace test

namespace {

// Whether a plain blocking connect to host:port succeeds (127.0.0.0/8 is all loopback on Linux,
// so 127.0.0.2 reaches this machine like 127.0.0.1 does, but is another local address).
bool RawConnects(const char* host, unsigned port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected =
        fd >= 0 && ::inet_pton(AF_INET, host, &address.sin_addr) == 1 &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return connected;
}

TEST(QtSocketFactoryTest, ListenersBindTheFactorysAddressOnly) {
    test::EnsureQtApp();
    struct Case {
        const char* name;
        QtSocketFactory factory;
        bool reachedAtOtherAddress;
    };
    Case cases[] = {
        {"every local address", QtSocketFactory(), true},
        {"127.0.0.1", QtSocketFactory(*ParseIPv4Address("127.0.0.1")), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<IStreamSocket> listener = c.factory.NewSocket();
        ASSERT_TRUE(listener->Create(0));
        ASSERT_TRUE(listener->Listen(5));
        const unsigned port = static_cast<QtStreamSocket&>(*listener).LocalPort();
        EXPECT_TRUE(RawConnects("127.0.0.1", port));
        EXPECT_EQ(RawConnects("127.0.0.2", port), c.reachedAtOtherAddress);
    }
}

TEST(QtSocketFactoryTest, ParsesDottedIPv4AddressesOnly) {
    const struct {
        const char* text;
        std::optional<uint32_t> address;
    } cases[] = {
        {"127.0.0.1", 0x7F000001u},    {"0.0.0.0", 0u},
        {"192.168.1.20", 0xC0A80114u}, {"", std::nullopt},
        {"localhost", std::nullopt},   {"127.1", std::nullopt},
        {"127.0.0.1 ", std::nullopt},  {"256.0.0.1", std::nullopt},
        {"::1", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseIPv4Address(c.text), c.address) << '"' << c.text << '"';
    }
}

TEST(QtSocketFactoryTest, ConnectErrorsHaveWordsAndOtherNumbersNone) {
    QtSocketFactory factory;
    const struct {
        int error;
        const char* words;
    } cases[] = {
        {ECONNREFUSED, "connection refused"},
        {ETIMEDOUT, "timed out"},
        {EHOSTUNREACH, "host unreachable"},
        {ENETUNREACH, "network unreachable"},
        {EINVAL, "invalid argument"},
        {EADDRNOTAVAIL, "address not available"},
        {ECONNRESET, "connection reset"},
        {0, ""},
        {ENOENT, ""},
        {10061, ""},  // a Winsock number means nothing here
    };
    for (const auto& c : cases) EXPECT_EQ(factory.DescribeError(c.error), c.words) << c.error;
}

// Qt picks the GLib event dispatcher when it can and the plain poll() one otherwise (QT_NO_GLIB);
// they differ in how they re-fire notifiers inside nested loops, so the tests run on both.
TEST(QtDispatcherTest, SocketAndTimerTestsPassOnThePlainUnixDispatcherToo) {
    if (qEnvironmentVariableIsSet("QT_NO_GLIB")) GTEST_SKIP() << "already on it";
    test::EnsureQtApp();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_NO_GLIB", "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start("/proc/self/exe", {"--gtest_filter=Qt/StreamSocketCases/*:Qt/TimerCases/*"});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(0, child.exitCode()) << child.readAll().toStdString();
}

}  // namespace
}  // namespace lumivo

namespace lumivo {
namespace {

TEST(QtSocketFactoryTest, ReachableAddressesLeaveLoopbackOutAndFollowTheBoundAddress) {
    EXPECT_TRUE(QtSocketFactory(0x7f000001).ReachableAddresses().empty());  // 127.0.0.1
    EXPECT_EQ(QtSocketFactory(0x0a010203).ReachableAddresses(),
              std::vector<std::string>{"10.1.2.3"});
    for (const std::string& address : QtSocketFactory().ReachableAddresses()) {
        EXPECT_TRUE(ParseIPv4Address(address)) << address;
        EXPECT_FALSE(address.starts_with("127.")) << address;
    }
}

}  // namespace
}  // namespace lumivo
