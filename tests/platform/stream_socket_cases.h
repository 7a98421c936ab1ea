// The cases every stream socket implementation passes, over real loopback TCP between sockets of
// one program. A platform instantiates them with a rig:
//   Socket                       the implementation (with LocalPort())
//   NewSocket()                  a fresh socket object, as std::unique_ptr<Socket>
//   Ready()                      whether the platform could start (socket layer, windows)
//   RunUntil(done, timeoutMs)    runs the event loop until done() or the time is up
//   NestedLoop(ms)               spins a nested event loop for ms, like a modal message box
//   RawPeer                      a plain blocking socket beside the implementation:
//                                Connect(port), then Reset() ends it with a reset
//   kInvalid, kAddressInUse, kRefused, kReset   the platform's error numbers
//   ReportsResets()              whether a reset by the peer shows as kReset (Wine's FD_CLOSE
//                                says 0 for it)
//   SendsWithoutDelay(socket)    whether the socket's TCP_NODELAY option reads as set
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/stream_socket.h"
#include "tests/platform/socket_event_log.h"

namespace lumivo::test {

// Reads what is there (up to most bytes) and appends it to into; the bytes read, or the result.
inline int ReadInto(IStreamSocket& socket, std::string& into, int most = 65536) {
    std::vector<char> buffer(static_cast<size_t>(most));
    const int got = socket.Receive(buffer.data(), most);
    if (got > 0) into.append(buffer.data(), static_cast<size_t>(got));
    return got;
}

// A listener on a free loopback port, a client, and the listener's accepted end.
template <typename Rig>
class StreamSocketCases : public ::testing::Test {
  protected:
    using Socket = typename Rig::Socket;

    void SetUp() override { ASSERT_TRUE(rig.Ready()) << "the platform did not start"; }

    std::unique_ptr<Socket> NewSocket() { return rig.NewSocket(); }
    bool RunUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
        return rig.RunUntil(done, timeoutMs);
    }
    void RunFor(int ms) {
        rig.RunUntil([] { return false; }, ms);
    }

    void StartListener() {
        m_listener.SetEvents(&listenerLog);
        listenerLog.onAccept = [this] {
            if (!m_server.IsValid()) {
                EXPECT_TRUE(m_listener.Accept(m_server));
            }
        };
        ASSERT_TRUE(m_listener.Create(0));
        ASSERT_TRUE(m_listener.Listen(5));
        ASSERT_NE(0u, m_listener.LocalPort());
    }

    // Connects m_client to the m_listener through host and waits until both ends stand.
    void ConnectPair(const std::string& host = "127.0.0.1") {
        StartListener();
        m_server.SetEvents(&serverLog);
        m_client.SetEvents(&clientLog);
        ASSERT_TRUE(m_client.Create(0));
        ASSERT_FALSE(m_client.Connect(host, m_listener.LocalPort()));
        ASSERT_EQ(kSocketWouldBlock, m_client.GetLastError());
        ASSERT_TRUE(RunUntil([&] { return clientLog.connects == 1 && m_server.IsValid(); }));
        ASSERT_EQ(0, clientLog.connectError);
    }

    // Makes the m_client send bytes until the transport refuses some; the bytes taken.
    size_t FillClientSendBuffer() {
        const std::vector<char> chunk(65536, 'f');
        size_t total = 0;
        for (int i = 0; i < 4096; ++i) {
            const int taken = m_client.Send(chunk.data(), static_cast<int>(chunk.size()));
            if (taken < 0) {
                EXPECT_EQ(kSocketWouldBlock, m_client.GetLastError());
                return total;
            }
            total += static_cast<size_t>(taken);
            if (taken < static_cast<int>(chunk.size())) return total;
        }
        ADD_FAILURE() << "the send buffer never filled";
        return total;
    }

    Rig rig;
    EventLog listenerLog, clientLog, serverLog;

  private:
    std::unique_ptr<Socket> m_pListener = rig.NewSocket(), m_pClient = rig.NewSocket(),
                            m_pServer = rig.NewSocket();

  protected:
    // The three sockets of a pair: the listener, the connecting end and the accepted end.
    Socket& m_listener = *m_pListener;
    Socket& m_client = *m_pClient;
    Socket& m_server = *m_pServer;
};

TYPED_TEST_SUITE_P(StreamSocketCases);

TYPED_TEST_P(StreamSocketCases, ConnectsAcceptsAndCarriesBytesBothWaysUntilPeerCloses) {
    auto& listener = this->m_listener;
    auto& client = this->m_client;
    auto& server = this->m_server;
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        listener.Close();
        client.Close();
        server.Close();
        this->listenerLog = this->clientLog = this->serverLog = EventLog{};
        this->ConnectPair(host);
        EXPECT_EQ(1, this->listenerLog.accepts);
        EXPECT_EQ("127.0.0.1", server.PeerAddress());
        EXPECT_EQ("127.0.0.1", client.PeerAddress());
        EXPECT_EQ("", listener.PeerAddress());

        std::string atServer, atClient;
        this->serverLog.onReceive = [&] { ReadInto(server, atServer); };
        this->clientLog.onReceive = [&] { ReadInto(client, atClient); };
        EXPECT_EQ(4, client.Send("ping", 4));
        EXPECT_EQ(5, server.Send("pong!", 5));
        ASSERT_TRUE(this->RunUntil([&] { return atServer == "ping" && atClient == "pong!"; }));

        client.Close();
        ASSERT_TRUE(this->RunUntil([&] { return this->serverLog.closes == 1; }));
        EXPECT_EQ(0, this->serverLog.closeError);
        this->RunFor(50);
        EXPECT_EQ(1, this->serverLog.closes);
        EXPECT_EQ(0, this->clientLog.closes) << "Close gives no notification";
        EXPECT_EQ('X', this->serverLog.order.back());
        EXPECT_TRUE(server.IsValid()) << "the program closes its end itself";
    }
}

// Both ends of a connection send each frame at once instead of holding a small one back until
// the peer acknowledges the one before it.
TYPED_TEST_P(StreamSocketCases, ConnectingAndAcceptedSocketsSendWithoutDelay) {
    this->ConnectPair();
    EXPECT_TRUE(TypeParam::SendsWithoutDelay(this->m_client)) << "the connecting end";
    EXPECT_TRUE(TypeParam::SendsWithoutDelay(this->m_server)) << "the accepted end";
}

TYPED_TEST_P(StreamSocketCases, OnReceiveRepeatsWhileBytesRemainAndCloseComesLast) {
    this->ConnectPair();
    auto& server = this->m_server;
    std::string atServer;
    this->serverLog.onReceive = [&] { ReadInto(server, atServer, 1); };
    this->serverLog.onClose = [&] { server.Close(); };
    ASSERT_EQ(5, this->m_client.Send("abcde", 5));
    this->m_client.Close();
    ASSERT_TRUE(this->RunUntil([&] { return this->serverLog.closes == 1; }));
    this->RunFor(30);
    EXPECT_EQ("abcde", atServer);
    EXPECT_EQ("RRRRRX", this->serverLog.order) << "one read per notification, then one close";
    EXPECT_FALSE(server.IsValid());
}

TYPED_TEST_P(StreamSocketCases, PeekShowsWaitingBytesWithoutTakingThem) {
    this->ConnectPair();
    auto& server = this->m_server;
    char none[4];
    EXPECT_EQ(-1, server.Peek(none, 4));
    EXPECT_EQ(kSocketWouldBlock, server.GetLastError());
    std::string peeked, atServer;
    this->serverLog.onReceive = [&] {
        if (peeked.empty()) {
            char bytes[4] = {};
            const int got = server.Peek(bytes, 4);
            if (got > 0) peeked.assign(bytes, static_cast<size_t>(got));
        }
        ReadInto(server, atServer);
    };
    ASSERT_EQ(6, this->m_client.Send("abcdef", 6));
    ASSERT_TRUE(this->RunUntil([&] { return atServer == "abcdef"; }));
    EXPECT_FALSE(peeked.empty());
    EXPECT_EQ(0u, std::string("abcd").find(peeked)) << "the first bytes, still read after";
    this->serverLog.onReceive = nullptr;
    this->m_client.Close();
    // At the end of the stream a peek says so as a receive would.
    ASSERT_TRUE(this->RunUntil([&] { return server.Peek(none, 4) == 0; }));
}

TYPED_TEST_P(StreamSocketCases, ResetByPeerGivesOneCloseWithTheError) {
    this->StartListener();
    this->m_server.SetEvents(&this->serverLog);
    typename TypeParam::RawPeer raw;
    ASSERT_TRUE(raw.Connect(this->m_listener.LocalPort()));
    ASSERT_TRUE(this->RunUntil([&] { return this->m_server.IsValid(); }));

    raw.Reset();
    ASSERT_TRUE(this->RunUntil([&] { return this->serverLog.closes == 1; }));
    this->RunFor(30);
    EXPECT_EQ("X", this->serverLog.order);
    if (TypeParam::ReportsResets()) {
        EXPECT_EQ(TypeParam::kReset, this->serverLog.closeError);
    }
}

TYPED_TEST_P(StreamSocketCases, HandlerSpinningANestedLoopIsNotReenteredWhileOthersGoOn) {
    this->ConnectPair();
    auto& server = this->m_server;
    auto& client = this->m_client;
    std::string atServer, atClient;
    int depth = 0, deepest = 0;
    bool clientHeardDuringNestedLoop = false;
    this->serverLog.onReceive = [&] {
        deepest = std::max(deepest, ++depth);
        ReadInto(server, atServer, 1);
        if (this->serverLog.receives == 1) {
            EXPECT_EQ(4, server.Send("back", 4));
            this->rig.NestedLoop(150);
        }
        --depth;
    };
    this->clientLog.onReceive = [&] {
        ReadInto(client, atClient);
        if (depth > 0) clientHeardDuringNestedLoop = true;
    };
    ASSERT_EQ(3, client.Send("xyz", 3));
    ASSERT_TRUE(this->RunUntil([&] { return atServer == "xyz"; }));
    EXPECT_EQ(1, deepest) << "the socket's handler ran inside itself";
    EXPECT_EQ(3, this->serverLog.receives);
    EXPECT_TRUE(clientHeardDuringNestedLoop) << "other sockets are served in the nested loop";
    EXPECT_EQ("back", atClient);
}

TYPED_TEST_P(StreamSocketCases, HandlerMayCloseDestroyOrReopenItsSocket) {
    enum class Action { kClose, kDestroy, kReopenAsListener };
    for (Action action : {Action::kClose, Action::kDestroy, Action::kReopenAsListener}) {
        SCOPED_TRACE(static_cast<int>(action));
        auto lone = this->NewSocket();
        EventLog log, lateLog;
        auto owned = this->NewSocket();
        owned->SetEvents(&log);
        ASSERT_TRUE(lone->Create(0));
        ASSERT_TRUE(lone->Listen(5));
        auto peer = this->NewSocket();
        ASSERT_TRUE(peer->Create(0));
        ASSERT_FALSE(peer->Connect("127.0.0.1", lone->LocalPort()));
        ASSERT_TRUE(this->RunUntil([&] { return lone->Accept(*owned); }));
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
        ASSERT_EQ(6, peer->Send("unread", 6));
        ASSERT_TRUE(this->RunUntil([&] { return log.receives == 1; }));
        peer->Close();
        this->RunFor(50);
        EXPECT_EQ("R", log.order) << "no notification for a closed or new socket";

        if (action == Action::kReopenAsListener) {
            // The reopened socket's notifications come once the handler has returned.
            auto late = this->NewSocket();
            late->SetEvents(&lateLog);
            ASSERT_TRUE(late->Create(0));
            late->Connect("127.0.0.1", owned->LocalPort());
            EXPECT_TRUE(this->RunUntil([&] { return log.accepts >= 1 && lateLog.connects == 1; }));
        }
    }
}

TYPED_TEST_P(StreamSocketCases, ShortSendGivesOneOnSendOnceThePeerReads) {
    this->ConnectPair();
    auto& server = this->m_server;
    const size_t sent = this->FillClientSendBuffer();
    std::string atServer;
    atServer.reserve(sent + 16);
    this->serverLog.onReceive = [&] { ReadInto(server, atServer); };
    ASSERT_TRUE(
        this->RunUntil([&] { return atServer.size() == sent && this->clientLog.sends == 1; }));
    this->RunFor(50);
    EXPECT_EQ(1, this->clientLog.sends) << "OnSend comes once per short send";
    EXPECT_EQ(std::string(sent, 'f'), atServer);

    EXPECT_EQ(3, this->m_client.Send("end", 3));
    ASSERT_TRUE(this->RunUntil([&] { return atServer.size() == sent + 3; }));
    EXPECT_EQ(1, this->clientLog.sends) << "a full send arms nothing";
}

TYPED_TEST_P(StreamSocketCases, SendRefusedBeforeConnectEndsIsAnnouncedAfterOnConnect) {
    // A listener whose one-place queue is taken drops further handshakes until it accepts,
    // so the client's connect stays under way (the kernel retries it after about a second).
    auto& listener = this->m_listener;
    auto& client = this->m_client;
    listener.SetEvents(&this->listenerLog);
    ASSERT_TRUE(listener.Create(0));
    ASSERT_TRUE(listener.Listen(0));
    auto first = this->NewSocket();
    auto firstAccepted = this->NewSocket();
    ASSERT_TRUE(first->Create(0));
    first->Connect("127.0.0.1", listener.LocalPort());
    ASSERT_TRUE(this->RunUntil([&] { return this->listenerLog.accepts > 0; }));

    this->m_server.SetEvents(&this->serverLog);
    client.SetEvents(&this->clientLog);
    std::string atServer;
    this->serverLog.onReceive = [&] { ReadInto(this->m_server, atServer); };
    this->clientLog.onSend = [&] { EXPECT_EQ(5, client.Send("early", 5)); };
    ASSERT_TRUE(client.Create(0));
    ASSERT_FALSE(client.Connect("127.0.0.1", listener.LocalPort()));
    EXPECT_EQ(-1, client.Send("early", 5));
    EXPECT_EQ(kSocketWouldBlock, client.GetLastError());

    this->listenerLog.onAccept = [&] {
        EXPECT_TRUE(listener.Accept(firstAccepted->IsValid() ? this->m_server : *firstAccepted));
    };
    ASSERT_TRUE(this->RunUntil([&] { return atServer == "early"; }, 10000));
    EXPECT_EQ("CS", this->clientLog.order);
}

TYPED_TEST_P(StreamSocketCases, ConnectToClosedPortReportsTheErrorOnce) {
    auto& client = this->m_client;
    auto& log = this->clientLog;
    auto probe = this->NewSocket();
    ASSERT_TRUE(probe->Create(0));
    ASSERT_TRUE(probe->Listen(1));
    const unsigned port = probe->LocalPort();
    probe->Close();

    client.SetEvents(&log);
    ASSERT_TRUE(client.Create(0));
    if (client.Connect("127.0.0.1", port)) FAIL() << "connected to a closed port";
    if (client.GetLastError() == kSocketWouldBlock) {
        ASSERT_TRUE(this->RunUntil([&] { return log.connects == 1; }));
        EXPECT_EQ(TypeParam::kRefused, log.connectError);
    } else {
        EXPECT_EQ(TypeParam::kRefused, client.GetLastError());
    }
    this->RunFor(50);
    EXPECT_LE(log.connects, 1);
    EXPECT_EQ(log.connects, static_cast<int>(log.order.size()))
        << "nothing follows a failed connect: " << log.order;

    auto other = this->NewSocket();
    ASSERT_TRUE(other->Create(0));
    EXPECT_FALSE(other->Connect("127.0.0.1", 65536));
    EXPECT_EQ(TypeParam::kInvalid, other->GetLastError());
}

TYPED_TEST_P(StreamSocketCases, CreateFailsWithoutHoldingAnything) {
    auto& listener = this->m_listener;
    this->StartListener();
    const unsigned taken = listener.LocalPort();
    struct Case {
        unsigned port;
        int error;
    };
    for (const Case& c :
         {Case{taken, TypeParam::kAddressInUse}, Case{65536, TypeParam::kInvalid},
          Case{1073741824, TypeParam::kInvalid}, Case{taken + 65536, TypeParam::kInvalid}}) {
        SCOPED_TRACE(c.port);
        auto socket = this->NewSocket();
        EXPECT_FALSE(socket->Create(c.port));
        EXPECT_EQ(c.error, socket->GetLastError());
        EXPECT_FALSE(socket->IsValid());
    }
    // A socket already held stays as it was.
    EXPECT_FALSE(listener.Create(0));
    EXPECT_EQ(TypeParam::kInvalid, listener.GetLastError());
    EXPECT_EQ(taken, listener.LocalPort());

    // Once the listener is gone, its port can be listened on again at once.
    listener.Close();
    auto again = this->NewSocket();
    EXPECT_TRUE(again->Create(taken));
    EXPECT_TRUE(again->Listen(5));
}

TYPED_TEST_P(StreamSocketCases, AcceptIntoHeldSocketFailsAndTheConnectionWaits) {
    auto& listener = this->m_listener;
    this->StartListener();
    auto held = this->NewSocket();
    ASSERT_TRUE(held->Create(0));
    bool refused = false;
    this->listenerLog.onAccept = [&] {
        if (!refused) {
            EXPECT_FALSE(listener.Accept(*held));
            EXPECT_EQ(TypeParam::kInvalid, listener.GetLastError());
            refused = true;
            return;
        }
        EXPECT_TRUE(listener.Accept(this->m_server));
    };
    this->m_client.SetEvents(&this->clientLog);
    ASSERT_TRUE(this->m_client.Create(0));
    this->m_client.Connect("127.0.0.1", listener.LocalPort());
    ASSERT_TRUE(this->RunUntil([&] { return this->m_server.IsValid(); }));
    EXPECT_EQ(2, this->listenerLog.accepts);

    auto empty = this->NewSocket();
    EXPECT_FALSE(listener.Accept(*empty)) << "nothing pending";
    EXPECT_EQ(kSocketWouldBlock, listener.GetLastError());
}

REGISTER_TYPED_TEST_SUITE_P(
    StreamSocketCases, ConnectsAcceptsAndCarriesBytesBothWaysUntilPeerCloses,
    ConnectingAndAcceptedSocketsSendWithoutDelay, OnReceiveRepeatsWhileBytesRemainAndCloseComesLast,
    PeekShowsWaitingBytesWithoutTakingThem, ResetByPeerGivesOneCloseWithTheError,
    HandlerSpinningANestedLoopIsNotReenteredWhileOthersGoOn,
    HandlerMayCloseDestroyOrReopenItsSocket, ShortSendGivesOneOnSendOnceThePeerReads,
    SendRefusedBeforeConnectEndsIsAnnouncedAfterOnConnect, ConnectToClosedPortReportsTheErrorOnce,
    CreateFailsWithoutHoldingAnything, AcceptIntoHeldSocketFailsAndTheConnectionWaits);

}  // namespace lumivo::test
