#include "platform/qt/qt_stream_socket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "tests/platform/qt_test_support.h"

namespace lumivo {
namespace {

using test::EventLog;
using test::RunFor;
using test::RunUntil;

// Reads what is there (up to 64 KiB) and appends it to into; the bytes read, or the result.
int ReadInto(IStreamSocket& socket, std::string& into, int most = 65536) {
    std::vector<char> buffer(static_cast<size_t>(most));
    const int got = socket.Receive(buffer.data(), most);
    if (got > 0) into.append(buffer.data(), static_cast<size_t>(got));
    return got;
}

// A listener on a free loopback port, a client, and the listener's accepted end.
class QtStreamSocketTest : public ::testing::Test {
protected:
    void SetUp() override { test::EnsureQtApp(); }

    void StartListener() {
        listener.SetEvents(&listenerLog);
        listenerLog.onAccept = [this] {
            if (!server.IsValid()) {
                EXPECT_TRUE(listener.Accept(server));
            }
        };
        ASSERT_TRUE(listener.Create(0));
        ASSERT_TRUE(listener.Listen(5));
        ASSERT_NE(0u, listener.LocalPort());
    }

    // Connects client to the listener through host and waits until both ends stand.
    void ConnectPair(const std::string& host = "127.0.0.1") {
        StartListener();
        server.SetEvents(&serverLog);
        client.SetEvents(&clientLog);
        ASSERT_TRUE(client.Create(0));
        ASSERT_FALSE(client.Connect(host, listener.LocalPort()));
        ASSERT_EQ(kSocketWouldBlock, client.GetLastError());
        ASSERT_TRUE(RunUntil([&] { return clientLog.connects == 1 && server.IsValid(); }));
        ASSERT_EQ(0, clientLog.connectError);
    }

    // Makes the client send bytes until the transport refuses some; the bytes taken.
    size_t FillClientSendBuffer() {
        const std::vector<char> chunk(65536, 'f');
        size_t total = 0;
        for (int i = 0; i < 4096; ++i) {
            const int taken = client.Send(chunk.data(), static_cast<int>(chunk.size()));
            if (taken < 0) {
                EXPECT_EQ(kSocketWouldBlock, client.GetLastError());
                return total;
            }
            total += static_cast<size_t>(taken);
            if (taken < static_cast<int>(chunk.size())) return total;
        }
        ADD_FAILURE() << "the send buffer never filled";
        return total;
    }

    EventLog listenerLog, clientLog, serverLog;
    QtStreamSocket listener, client, server;
};

TEST_F(QtStreamSocketTest, ConnectsAcceptsAndCarriesBytesBothWaysUntilPeerCloses) {
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        listener.Close();
        client.Close();
        server.Close();
        listenerLog = clientLog = serverLog = EventLog{};
        ConnectPair(host);
        EXPECT_EQ(1, listenerLog.accepts);
        EXPECT_EQ("127.0.0.1", server.PeerAddress());
        EXPECT_EQ("127.0.0.1", client.PeerAddress());
        EXPECT_EQ("", listener.PeerAddress());

        std::string atServer, atClient;
        serverLog.onReceive = [&] { ReadInto(server, atServer); };
        clientLog.onReceive = [&] { ReadInto(client, atClient); };
        EXPECT_EQ(4, client.Send("ping", 4));
        EXPECT_EQ(5, server.Send("pong!", 5));
        ASSERT_TRUE(RunUntil([&] { return atServer == "ping" && atClient == "pong!"; }));

        client.Close();
        ASSERT_TRUE(RunUntil([&] { return serverLog.closes == 1; }));
        EXPECT_EQ(0, serverLog.closeError);
        RunFor(50);
        EXPECT_EQ(1, serverLog.closes);
        EXPECT_EQ(0, clientLog.closes) << "Close gives no notification";
        EXPECT_EQ('X', serverLog.order.back());
        EXPECT_TRUE(server.IsValid()) << "the program closes its end itself";
    }
}

TEST_F(QtStreamSocketTest, OnReceiveRepeatsWhileBytesRemainAndCloseComesLast) {
    ConnectPair();
    std::string atServer;
    serverLog.onReceive = [&] { ReadInto(server, atServer, 1); };
    serverLog.onClose = [&] { server.Close(); };
    ASSERT_EQ(5, client.Send("abcde", 5));
    client.Close();
    ASSERT_TRUE(RunUntil([&] { return serverLog.closes == 1; }));
    RunFor(30);
    EXPECT_EQ("abcde", atServer);
    EXPECT_EQ("RRRRRX", serverLog.order) << "one read per notification, then one close";
    EXPECT_FALSE(server.IsValid());
}

TEST_F(QtStreamSocketTest, ResetByPeerGivesOneCloseWithTheError) {
    StartListener();
    server.SetEvents(&serverLog);
    const int raw = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(raw, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(listener.LocalPort()));
    ASSERT_EQ(0, ::connect(raw, reinterpret_cast<const sockaddr*>(&address), sizeof address));
    ASSERT_TRUE(RunUntil([&] { return server.IsValid(); }));

    const linger abort{1, 0};
    ASSERT_EQ(0, ::setsockopt(raw, SOL_SOCKET, SO_LINGER, &abort, sizeof abort));
    ::close(raw);
    ASSERT_TRUE(RunUntil([&] { return serverLog.closes == 1; }));
    RunFor(30);
    EXPECT_EQ("X", serverLog.order);
    EXPECT_EQ(ECONNRESET, serverLog.closeError);
}

TEST_F(QtStreamSocketTest, HandlerSpinningANestedLoopIsNotReenteredWhileOthersGoOn) {
    ConnectPair();
    std::string atServer, atClient;
    int depth = 0, deepest = 0;
    bool clientHeardDuringNestedLoop = false;
    serverLog.onReceive = [&] {
        deepest = std::max(deepest, ++depth);
        ReadInto(server, atServer, 1);
        if (serverLog.receives == 1) {
            EXPECT_EQ(4, server.Send("back", 4));
            QEventLoop nested;  // like a modal message box
            QTimer::singleShot(150, &nested, &QEventLoop::quit);
            nested.exec();
        }
        --depth;
    };
    clientLog.onReceive = [&] {
        ReadInto(client, atClient);
        if (depth > 0) clientHeardDuringNestedLoop = true;
    };
    ASSERT_EQ(3, client.Send("xyz", 3));
    ASSERT_TRUE(RunUntil([&] { return atServer == "xyz"; }));
    EXPECT_EQ(1, deepest) << "the socket's handler ran inside itself";
    EXPECT_EQ(3, serverLog.receives);
    EXPECT_TRUE(clientHeardDuringNestedLoop) << "other sockets are served in the nested loop";
    EXPECT_EQ("back", atClient);
}

TEST_F(QtStreamSocketTest, HandlerMayCloseDestroyOrReopenItsSocket) {
    enum class Action { kClose, kDestroy, kReopenAsListener };
    for (Action action : {Action::kClose, Action::kDestroy, Action::kReopenAsListener}) {
        SCOPED_TRACE(static_cast<int>(action));
        QtStreamSocket lone;
        EventLog log, lateLog;
        auto owned = std::make_unique<QtStreamSocket>();
        owned->SetEvents(&log);
        ASSERT_TRUE(lone.Create(0));
        ASSERT_TRUE(lone.Listen(5));
        QtStreamSocket peer;
        ASSERT_TRUE(peer.Create(0));
        ASSERT_FALSE(peer.Connect("127.0.0.1", lone.LocalPort()));
        ASSERT_TRUE(RunUntil([&] { return lone.Accept(*owned); }));
        log.onReceive = [&] {
            switch (action) {
                case Action::kClose:
                    owned->Close();
                    break;
                case Action::kDestroy:
                    owned.reset();
                    break;
                case Action::kReopenAsListener:
                    owned->Close();
                    ASSERT_TRUE(owned->Create(0));
                    ASSERT_TRUE(owned->Listen(5));
                    break;
            }
        };
        ASSERT_EQ(6, peer.Send("unread", 6));
        ASSERT_TRUE(RunUntil([&] { return log.receives == 1; }));
        peer.Close();
        RunFor(50);
        EXPECT_EQ("R", log.order) << "no notification for a closed or new socket";

        if (action == Action::kReopenAsListener) {
            // The reopened socket's notifiers come on once the handler has returned.
            QtStreamSocket late;
            late.SetEvents(&lateLog);
            ASSERT_TRUE(late.Create(0));
            late.Connect("127.0.0.1", owned->LocalPort());
            EXPECT_TRUE(RunUntil([&] { return log.accepts >= 1 && lateLog.connects == 1; }));
        }
    }
}

TEST_F(QtStreamSocketTest, ShortSendGivesOneOnSendOnceThePeerReads) {
    ConnectPair();
    const size_t sent = FillClientSendBuffer();
    std::string atServer;
    atServer.reserve(sent + 16);
    serverLog.onReceive = [&] { ReadInto(server, atServer); };
    ASSERT_TRUE(RunUntil([&] { return atServer.size() == sent && clientLog.sends == 1; }));
    RunFor(50);
    EXPECT_EQ(1, clientLog.sends) << "OnSend comes once per short send";
    EXPECT_EQ(std::string(sent, 'f'), atServer);

    EXPECT_EQ(3, client.Send("end", 3));
    ASSERT_TRUE(RunUntil([&] { return atServer.size() == sent + 3; }));
    EXPECT_EQ(1, clientLog.sends) << "a full send arms nothing";
}

TEST_F(QtStreamSocketTest, SendRefusedBeforeConnectEndsIsAnnouncedAfterOnConnect) {
    // A listener whose one-place queue is taken drops further handshakes until it accepts,
    // so the client's connect stays under way (the kernel retries it after about a second).
    listener.SetEvents(&listenerLog);
    ASSERT_TRUE(listener.Create(0));
    ASSERT_TRUE(listener.Listen(0));
    QtStreamSocket first, firstAccepted;
    ASSERT_TRUE(first.Create(0));
    first.Connect("127.0.0.1", listener.LocalPort());
    ASSERT_TRUE(RunUntil([&] { return listenerLog.accepts > 0; }));

    server.SetEvents(&serverLog);
    client.SetEvents(&clientLog);
    std::string atServer;
    serverLog.onReceive = [&] { ReadInto(server, atServer); };
    clientLog.onSend = [&] { EXPECT_EQ(5, client.Send("early", 5)); };
    ASSERT_TRUE(client.Create(0));
    ASSERT_FALSE(client.Connect("127.0.0.1", listener.LocalPort()));
    EXPECT_EQ(-1, client.Send("early", 5));
    EXPECT_EQ(kSocketWouldBlock, client.GetLastError());

    listenerLog.onAccept = [&] {
        EXPECT_TRUE(listener.Accept(firstAccepted.IsValid() ? server : firstAccepted));
    };
    ASSERT_TRUE(RunUntil([&] { return atServer == "early"; }, 10000));
    EXPECT_EQ("CS", clientLog.order);
}

TEST_F(QtStreamSocketTest, ConnectToClosedPortReportsTheErrorOnce) {
    QtStreamSocket probe;
    ASSERT_TRUE(probe.Create(0));
    ASSERT_TRUE(probe.Listen(1));
    const unsigned port = probe.LocalPort();
    probe.Close();

    client.SetEvents(&clientLog);
    ASSERT_TRUE(client.Create(0));
    if (client.Connect("127.0.0.1", port)) FAIL() << "connected to a closed port";
    if (client.GetLastError() == kSocketWouldBlock) {
        ASSERT_TRUE(RunUntil([&] { return clientLog.connects == 1; }));
        EXPECT_EQ(ECONNREFUSED, clientLog.connectError);
    } else {
        EXPECT_EQ(ECONNREFUSED, client.GetLastError());
    }
    RunFor(50);
    EXPECT_LE(clientLog.connects, 1);
    EXPECT_EQ(clientLog.connects, static_cast<int>(clientLog.order.size()))
        << "nothing follows a failed connect: " << clientLog.order;

    QtStreamSocket other;
    ASSERT_TRUE(other.Create(0));
    EXPECT_FALSE(other.Connect("127.0.0.1", 65536));
    EXPECT_EQ(EINVAL, other.GetLastError());
}

TEST_F(QtStreamSocketTest, CreateFailsWithoutHoldingAnything) {
    StartListener();
    const unsigned taken = listener.LocalPort();
    struct Case {
        unsigned port;
        int error;
    };
    for (const Case& c : {Case{taken, EADDRINUSE}, Case{65536, EINVAL}, Case{1073741824, EINVAL},
                          Case{taken + 65536, EINVAL}}) {
        SCOPED_TRACE(c.port);
        QtStreamSocket socket;
        EXPECT_FALSE(socket.Create(c.port));
        EXPECT_EQ(c.error, socket.GetLastError());
        EXPECT_FALSE(socket.IsValid());
    }
    // A socket already held stays as it was.
    EXPECT_FALSE(listener.Create(0));
    EXPECT_EQ(EINVAL, listener.GetLastError());
    EXPECT_EQ(taken, listener.LocalPort());

    // Once the listener is gone, its port can be listened on again at once.
    listener.Close();
    QtStreamSocket again;
    EXPECT_TRUE(again.Create(taken));
    EXPECT_TRUE(again.Listen(5));
}

TEST_F(QtStreamSocketTest, AcceptIntoHeldSocketFailsAndTheConnectionWaits) {
    StartListener();
    QtStreamSocket held;
    ASSERT_TRUE(held.Create(0));
    bool refused = false;
    listenerLog.onAccept = [&] {
        if (!refused) {
            EXPECT_FALSE(listener.Accept(held));
            EXPECT_EQ(EINVAL, listener.GetLastError());
            refused = true;
            return;
        }
        EXPECT_TRUE(listener.Accept(server));
    };
    client.SetEvents(&clientLog);
    ASSERT_TRUE(client.Create(0));
    client.Connect("127.0.0.1", listener.LocalPort());
    ASSERT_TRUE(RunUntil([&] { return server.IsValid(); }));
    EXPECT_EQ(2, listenerLog.accepts);

    QtStreamSocket empty;
    EXPECT_FALSE(listener.Accept(empty)) << "nothing pending";
    EXPECT_EQ(kSocketWouldBlock, listener.GetLastError());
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
    child.start("/proc/self/exe", {"--gtest_filter=QtStreamSocketTest.*:QtTimersTest.*"});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(0, child.exitCode()) << child.readAll().toStdString();
}

}  // namespace
}  // namespace lumivo
