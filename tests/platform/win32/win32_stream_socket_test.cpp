// The Winsock sockets pass the cases of every stream socket, under Wine as on Windows. The
// nested loop of the cases is a real modal message box, so the tests need a display.
#include "platform/win32/win32_stream_socket.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/win32/win32_timers.h"
#include "platform/win32/winsock_session.h"
#include "tests/platform/stream_socket_cases.h"
#include "tests/platform/win32/win32_test_support.h"

namespace lumivo {
namespace {

struct Win32SocketRig {
    using Socket = Win32StreamSocket;

    [[nodiscard]] bool Ready() const { return winsock.Started() && hub.IsValid(); }
    std::unique_ptr<Socket> NewSocket() { return std::make_unique<Win32StreamSocket>(hub); }
    bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
        return test::RunMessagesUntil(done, timeoutMs);
    }
    // A real modal message box inside the handler, closed again after ms.
    void NestedLoop(int ms) {
        test::ShowMessageBoxUntil([] { return false; }, ms);
    }

    // A plain blocking socket beside the implementation.
    class RawPeer {
      public:
        ~RawPeer() {
            if (m_socket != INVALID_SOCKET) closesocket(m_socket);
        }
        bool Connect(unsigned port) {
            m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<u_short>(port));
            return m_socket != INVALID_SOCKET &&
                   connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
                       0;
        }
        // Closes with a zero linger, which sends a reset instead of an orderly end.
        void Reset() {
            const linger abort{1, 0};
            EXPECT_EQ(0, setsockopt(m_socket, SOL_SOCKET, SO_LINGER,
                                    reinterpret_cast<const char*>(&abort), sizeof abort));
            closesocket(m_socket);
            m_socket = INVALID_SOCKET;
        }

      private:
        SOCKET m_socket = INVALID_SOCKET;
    };

    static constexpr int kInvalid = WSAEINVAL;
    static constexpr int kAddressInUse = WSAEADDRINUSE;
    static constexpr int kRefused = WSAECONNREFUSED;
    static constexpr int kReset = WSAECONNRESET;
    // Windows tells a reset in FD_CLOSE; Wine 8 gives FD_CLOSE without its error.
    static bool ReportsResets() { return !test::RunningUnderWine(); }
    static bool SendsWithoutDelay(const Socket& socket) {
        BOOL on = FALSE;
        int size = sizeof on;
        return getsockopt(socket.Handle(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&on),
                          &size) == 0 &&
               on != FALSE;
    }

    WinsockSession winsock;  // before the hub and every socket, gone after them
    Win32SocketHub hub;
};

}  // namespace

namespace test {
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, StreamSocketCases, Win32SocketRig);
}  // namespace test

TEST(Win32SocketFactoryTest, ConnectErrorsHaveWordsAndOtherNumbersNone) {
    const struct {
        int error;
        const char* words;
    } cases[] = {
        {10061, "connection refused"},
        {10060, "timed out"},
        {10065, "host unreachable"},
        {10051, "network unreachable"},
        {10022, "invalid argument"},
        {10049, "address not available"},
        {11001, "host not found"},
        {0, ""},
        {111, ""},  // a POSIX number means nothing here
    };
    for (const auto& c : cases) EXPECT_EQ(DescribeSocketError(c.error), c.words) << c.error;
}

}  // namespace lumivo

namespace lumivo {
namespace {

// Socket events that call a procedure each.
struct Events final : ISocketEvents {
    void OnAccept(int) override {
        if (onAccept) onAccept();
    }
    void OnReceive(int) override {
        if (onReceive) onReceive();
    }
    void OnSend(int) override {
        if (onSend) onSend();
    }
    std::function<void()> onAccept, onReceive, onSend;
};

// A receiver that reads one byte per notification from a sender that keeps its send buffer
// full: a socket message always waits in the queue, so Windows would make no WM_TIMER at all.
TEST(Win32SocketHubTest, TimersRunOnTimeWhileSocketMessagesKeepTheQueueFull) {
    WinsockSession winsock;
    ASSERT_TRUE(winsock.Started());
    Win32SocketHub hub;
    Win32Timers timers;
    hub.SetAfterEachMessage([&] { timers.RunDue(); });
    Win32StreamSocket listener(hub), sender(hub), receiver(hub);
    Events listenerEvents, senderEvents, receiverEvents;
    listener.SetEvents(&listenerEvents);
    sender.SetEvents(&senderEvents);
    receiver.SetEvents(&receiverEvents);
    listenerEvents.onAccept = [&] {
        if (!receiver.IsValid()) {
            EXPECT_TRUE(listener.Accept(receiver));
        }
    };
    ASSERT_TRUE(listener.Create(0));
    ASSERT_TRUE(listener.Listen(5));
    ASSERT_TRUE(sender.Create(0));
    ASSERT_FALSE(sender.Connect("127.0.0.1", listener.LocalPort()));
    ASSERT_TRUE(test::RunMessagesUntil([&] { return receiver.IsValid(); }, 5000));

    const std::vector<char> chunk(65536, 's');
    long long sent = 0, read = 0;
    const auto fill = [&] {
        for (int taken = 0; taken >= 0;) {
            taken = sender.Send(chunk.data(), static_cast<int>(chunk.size()));
            if (taken > 0) sent += taken;
        }
    };
    senderEvents.onSend = fill;
    receiverEvents.onReceive = [&] {
        char byte;
        if (receiver.Receive(&byte, 1) == 1) ++read;
    };
    fill();
    int ticks = 0;
    long long unreadAtTick = 0;
    timers.SetTimer(1, 10, [&] {
        ++ticks;
        unreadAtTick = sent - read;
    });
    EXPECT_TRUE(test::RunMessagesUntil([&] { return ticks >= 5; }, 10000))
        << ticks << " expiries, " << read << " of " << sent << " bytes read";
    EXPECT_GT(unreadAtTick, 0) << "the flood had ended";
    timers.KillTimer(1);
    hub.SetAfterEachMessage({});
}

}  // namespace
}  // namespace lumivo
