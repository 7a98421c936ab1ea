#include "common/lumivo_socket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/debug_check.h"
#include "common/messages.h"
#include "common/wire_io.h"
#include "platform/fake/fake_socket.h"
#include "platform/fake/fake_timers.h"

namespace lumivo {
namespace {

std::vector<uint8_t> Frame(int32_t type, int32_t length, std::vector<uint8_t> payload = {}) {
    std::vector<uint8_t> out(8);
    PutI32(out.data(), type);
    PutI32(out.data() + 4, length);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

struct Received {
    int32_t type;
    int32_t length;
    std::vector<uint8_t> payload;
    bool nullPayload;
};

class RecordingHandler : public ILumivoSocketHandler {
  public:
    void OnMessage(CLumivoSocket&, int32_t type, int32_t length, const uint8_t* payload) override {
        messages.push_back(
            {type, length,
             payload ? std::vector<uint8_t>(payload, payload + length) : std::vector<uint8_t>{},
             payload == nullptr});
    }
    void OnClose(CLumivoSocket& socket, int) override {
        ++closes;
        socket.CloseSocket();
    }
    void OnTimeout(CLumivoSocket&) override { ++timeouts; }
    void OnConnected(CLumivoSocket&, int error) override { connected.push_back(error); }
    void OnStreamFault(CLumivoSocket& socket, const std::string& text) override {
        faults.push_back(text);
        socket.CloseSocket();
    }
    std::vector<Received> messages;
    std::vector<std::string> faults;
    std::vector<int> connected;
    int closes = 0;
    int timeouts = 0;
};

class LumivoSocketTest : public testing::Test {
  protected:
    LumivoSocketTest() {
        auto raw = network.NewSocket();
        fake = static_cast<FakeSocket*>(raw.get());
        socket = std::make_unique<CLumivoSocket>(std::move(raw), clock, timers, kTimerId);
        socket->SetHandler(&handler);
        network.connectResult = 0;
        EXPECT_TRUE(socket->OpenSocket(0));
        EXPECT_TRUE(socket->BeginConnect("127.0.0.1", 21920));
        peer = fake->Connection();
    }
    // Lets ms pass one millisecond at a time, the way the event loop would: scheduled bytes
    // arrive and are notified, due timers run.
    void Elapse(uint32_t ms) {
        for (uint32_t i = 0; i < ms; ++i) {
            clock.Advance(1);
            network.RunPending();
            timers.RunDue();
        }
    }
    static constexpr int kTimerId = 7;
    ManualClock clock{5000};
    FakeNetwork network{clock};
    FakeTimers timers{clock};
    FakeSocket* fake = nullptr;
    std::unique_ptr<CLumivoSocket> socket;
    std::shared_ptr<FakeConnection> peer;
    RecordingHandler handler;
};

TEST_F(LumivoSocketTest, SendsOneFrameAndCountsHeaderPlusPayload) {
    socket->SendMsg(nullptr, PTYPE_REQUESTFULLSHOT, 0);
    socket->SendMsg("Invalid password.", PTYPE_DROPMESSAGE, -1);
    std::vector<uint8_t> expected = Frame(PTYPE_REQUESTFULLSHOT, 0);
    const std::string text = "Invalid password.";
    auto drop = Frame(PTYPE_DROPMESSAGE, 18, std::vector<uint8_t>(text.begin(), text.end()));
    drop.push_back(0);
    expected.insert(expected.end(), drop.begin(), drop.end());
    EXPECT_EQ(peer->Sent(), expected);
    EXPECT_EQ(socket->TakeSentBytes(), 8 + 26);
    EXPECT_EQ(socket->TakeSentBytes(), 0);  // taken: the count starts again
}

TEST_F(LumivoSocketTest, DispatchesOneFramePerNotificationInOrder) {
    auto bytes = Frame(PTYPE_MOUSEINPUT, 3, {1, 2, 3});
    auto second = Frame(PTYPE_REQUESTFULLSHOT, 0);
    bytes.insert(bytes.end(), second.begin(), second.end());
    peer->Deliver(bytes);

    socket->OnReceive(0);
    ASSERT_EQ(handler.messages.size(), 1u);
    EXPECT_EQ(handler.messages[0].type, PTYPE_MOUSEINPUT);
    EXPECT_EQ(handler.messages[0].payload, (std::vector<uint8_t>{1, 2, 3}));

    socket->OnReceive(0);
    ASSERT_EQ(handler.messages.size(), 2u);
    EXPECT_EQ(handler.messages[1].type, PTYPE_REQUESTFULLSHOT);
    EXPECT_TRUE(handler.messages[1].nullPayload);
    EXPECT_EQ(peer->Readable(), 0u);
}

TEST_F(LumivoSocketTest, ReassemblesAPayloadArrivingInPiecesWithinTheDeadline) {
    peer->Deliver(Frame(PTYPE_KEYINPUT, 4, {0x41}));
    peer->DeliverAt(clock.GetTickCount() + 1000, {0x00, 0x01});
    peer->DeliverAt(clock.GetTickCount() + 2999, {0x00});
    socket->OnReceive(0);
    EXPECT_TRUE(handler.messages.empty());
    Elapse(2999);
    ASSERT_EQ(handler.messages.size(), 1u);
    EXPECT_EQ(handler.messages[0].payload, (std::vector<uint8_t>{0x41, 0x00, 0x01, 0x00}));
    EXPECT_TRUE(socket->IsOpen());
}

TEST_F(LumivoSocketTest, HeaderInPiecesIsCompletedLikeAPayload) {
    const auto frame = Frame(PTYPE_KEYINPUT, 4, {1, 2, 3, 4});
    peer->Deliver({frame.begin(), frame.begin() + 3});
    peer->DeliverAt(clock.GetTickCount() + 10, {frame.begin() + 3, frame.end()});
    socket->OnReceive(0);
    Elapse(10);
    ASSERT_EQ(handler.messages.size(), 1u);
    EXPECT_EQ(handler.messages[0].length, 4);
}

TEST_F(LumivoSocketTest, IncompletePayloadPastTheDeadlineTimesOutAndCloses) {
    peer->Deliver(Frame(PTYPE_KEYINPUT, 4, {1, 2}));
    // The last bytes arrive one millisecond after the deadline: too late.
    peer->DeliverAt(clock.GetTickCount() + 3001, {3, 4});
    const uint32_t start = clock.GetTickCount();
    socket->OnReceive(0);
    Elapse(3001);
    EXPECT_EQ(handler.timeouts, 1);
    EXPECT_TRUE(handler.messages.empty());
    EXPECT_FALSE(socket->IsOpen());
    EXPECT_TRUE(peer->ClosedByProgram());
    EXPECT_GE(clock.GetTickCount() - start, 3000u);
}

TEST_F(LumivoSocketTest, PeerClosingMidPayloadEndsTheWaitAtOnce) {
    peer->Deliver(Frame(PTYPE_KEYINPUT, 4, {1}));
    peer->PeerClose();
    const uint32_t start = clock.GetTickCount();
    socket->OnReceive(0);
    EXPECT_EQ(handler.closes, 1);
    EXPECT_EQ(handler.timeouts, 0);
    EXPECT_TRUE(handler.messages.empty());
    EXPECT_EQ(clock.GetTickCount(), start);
}

TEST_F(LumivoSocketTest, NegativeLengthsAreSwallowedAndTheStreamGoesOn) {
    // Headers with a negative length before a key frame: whole ones in runs (one cut by the
    // bound on a notification's run), or one arriving in pieces; notifications until the frame.
    const size_t bound = CLumivoSocket::kMaxDiscardedHeadersPerReceive;
    struct Case {
        const char* name;
        size_t wholeHeaders;
        size_t firstPiece;  // bytes of a further header that come before the rest
        int notifications;
    } cases[] = {
        {"one", 1, 0, 1},
        {"a run as long as the bound", bound, 0, 2},
        {"a run longer than the bound", bound + 88, 0, 2},
        {"one in pieces", 0, 5, 3},
    };
    const auto frame = Frame(PTYPE_KEYINPUT, 1, {9});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handler.messages.clear();
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < c.wholeHeaders; ++i) {
            const auto header = Frame(static_cast<int32_t>(i), -1 - static_cast<int32_t>(i));
            bytes.insert(bytes.end(), header.begin(), header.end());
        }
        const auto piece = Frame(PTYPE_MOUSEINPUT, INT32_MIN);
        bytes.insert(bytes.end(), piece.begin(), piece.begin() + c.firstPiece);
        peer->Deliver(bytes);
        int notified = 0;
        if (c.firstPiece > 0) {
            socket->OnReceive(0);
            ++notified;
            EXPECT_TRUE(socket->IsFrameUnderWay());
            peer->Deliver({piece.begin() + c.firstPiece, piece.end()});
        }
        peer->Deliver(frame);
        while (handler.messages.empty() && notified < 10) {
            socket->OnReceive(0);
            ++notified;
        }
        EXPECT_EQ(notified, c.notifications);
        ASSERT_EQ(handler.messages.size(), 1u);
        EXPECT_EQ(handler.messages[0].payload, (std::vector<uint8_t>{9}));
        EXPECT_EQ(peer->Readable(), 0u);
        EXPECT_FALSE(socket->IsFrameUnderWay());
        EXPECT_TRUE(handler.faults.empty());
        EXPECT_TRUE(socket->IsOpen());
    }
}

TEST_F(LumivoSocketTest, LengthAboveTheBoundIsAStreamFaultBeforeAnyRead) {
    socket->SetMaxPayload(100);
    peer->Deliver(Frame(PTYPE_VERIFYBLOCKS, 101, std::vector<uint8_t>(101, 0)));
    socket->OnReceive(0);
    ASSERT_EQ(handler.faults.size(), 1u);
    EXPECT_EQ(handler.faults[0], "Oversized message (5, 101)");
    EXPECT_TRUE(handler.messages.empty());
    EXPECT_EQ(peer->Readable(), 101u);  // the payload was never read
}

TEST_F(LumivoSocketTest, NothingToReadIsIgnored) {
    socket->OnReceive(0);
    EXPECT_TRUE(handler.messages.empty());
    EXPECT_EQ(handler.closes, 0);
    EXPECT_TRUE(socket->IsOpen());
}

TEST_F(LumivoSocketTest, FramesTheTransportCannotTakeAreQueuedInOrderAndNeverCut) {
    peer->SetSendCapacity(5);
    socket->SendMsg("abcdef", PTYPE_DROPMESSAGE, 6);
    socket->SendMsg("xy", PTYPE_DROPMESSAGE, 2);
    EXPECT_EQ(peer->Sent().size(), 5u);
    EXPECT_EQ(socket->QueuedBytes(), 14u + 10u - 5u);
    peer->OpenSendWindow(3);
    EXPECT_EQ(peer->Sent().size(), 8u);
    peer->OpenSendWindow(1000);
    std::vector<uint8_t> expected = Frame(PTYPE_DROPMESSAGE, 6, {'a', 'b', 'c', 'd', 'e', 'f'});
    const auto second = Frame(PTYPE_DROPMESSAGE, 2, {'x', 'y'});
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(peer->Sent(), expected);
    EXPECT_EQ(socket->QueuedBytes(), 0u);
}

TEST_F(LumivoSocketTest, QueueAboveItsBoundIsAStreamFault) {
    socket->SetMaxQueuedBytes(100);
    peer->SetSendCapacity(0);
    std::vector<uint8_t> big(60, 1);
    socket->SendMsg(big.data(), PTYPE_BLOCKUPDATE, 60);
    EXPECT_TRUE(handler.faults.empty());
    socket->SendMsg(big.data(), PTYPE_BLOCKUPDATE, 60);
    ASSERT_EQ(handler.faults.size(), 1u);
    EXPECT_FALSE(socket->IsOpen());
    EXPECT_EQ(socket->QueuedBytes(), 0u);
}

TEST_F(LumivoSocketTest, QueueTheTransportTakesNothingOfForTheStallTimeIsAStreamFault) {
    const uint32_t stall = CLumivoSocket::kSendStallMs;
    peer->SetSendCapacity(0);
    const std::vector<uint8_t> block(60, 1);
    socket->SendMsg(block.data(), PTYPE_BLOCKUPDATE, 60);
    Elapse(stall - 1);
    socket->SendMsg(block.data(), PTYPE_BLOCKUPDATE, 60);
    // The transport takes a little: the wait starts again.
    peer->OpenSendWindow(10);
    EXPECT_EQ(peer->Sent().size(), 10u);
    Elapse(stall - 1);
    socket->SendMsg(block.data(), PTYPE_BLOCKUPDATE, 60);
    EXPECT_TRUE(handler.faults.empty());
    EXPECT_TRUE(socket->IsOpen());
    Elapse(1);
    socket->SendMsg(block.data(), PTYPE_BLOCKUPDATE, 60);
    ASSERT_EQ(handler.faults.size(), 1u);
    EXPECT_EQ(handler.faults[0], "Send queue stalled (262 bytes for 8 s)");
    EXPECT_FALSE(socket->IsOpen());

    // A queue that empties never stalls, however long the time between two frames.
    ASSERT_TRUE(socket->OpenSocket(0));
    ASSERT_TRUE(socket->BeginConnect("127.0.0.1", 21920));
    peer = fake->Connection();
    for (int i = 0; i < 3; ++i) {
        Elapse(stall + 1);
        socket->SendMsg(block.data(), PTYPE_BLOCKUPDATE, 60);
    }
    EXPECT_EQ(handler.faults.size(), 1u);
    EXPECT_EQ(peer->Sent().size(), 3 * 68u);
}

TEST_F(LumivoSocketTest, OpenAndCloseFollowTheOpenFlag) {
    EXPECT_FALSE(socket->OpenSocket(0));  // already open
    socket->CloseSocket();
    EXPECT_FALSE(socket->IsOpen());
    EXPECT_FALSE(socket->BeginConnect("127.0.0.1", 1));
    socket->CloseSocket();                        // harmless twice
    socket->SendMsg("x", PTYPE_DROPMESSAGE, -1);  // counted, but nothing to send it on
    EXPECT_EQ(socket->SentBytes(), 10);
    EXPECT_TRUE(socket->OpenSocket(0));
}

TEST_F(LumivoSocketTest, HeaderAndPayloadByteByByteAcrossNotificationsMakeOneFrame) {
    const auto frame = Frame(PTYPE_MOUSEINPUT, 5, {1, 2, 3, 4, 5});
    for (size_t i = 0; i < frame.size(); ++i) {
        EXPECT_TRUE(handler.messages.empty()) << "dispatched before byte " << i;
        const uint32_t before = clock.GetTickCount();
        peer->Deliver({frame[i]});
        network.RunPending();
        EXPECT_EQ(clock.GetTickCount(), before) << "the notification waited";
        EXPECT_EQ(peer->Readable(), 0u);
        if (i + 1 < frame.size()) {
            EXPECT_TRUE(timers.IsRunning(kTimerId));
            EXPECT_EQ(timers.Period(kTimerId), CLumivoSocket::kPayloadDeadlineMs);
        }
        Elapse(200);  // 13 bytes 200 ms apart: well within 3000 ms of the first
    }
    ASSERT_EQ(handler.messages.size(), 1u);
    EXPECT_EQ(handler.messages[0].type, PTYPE_MOUSEINPUT);
    EXPECT_EQ(handler.messages[0].payload, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(timers.IsRunning(kTimerId));
    EXPECT_FALSE(socket->IsFrameUnderWay());

    // The next frame starts afresh, with a deadline of its own.
    peer->Deliver(Frame(PTYPE_KEYINPUT, 2, {7}));
    network.RunPending();
    Elapse(2999);
    peer->Deliver({8});
    network.RunPending();
    ASSERT_EQ(handler.messages.size(), 2u);
    EXPECT_EQ(handler.messages[1].payload, (std::vector<uint8_t>{7, 8}));
    EXPECT_EQ(handler.timeouts, 0);
}

TEST_F(LumivoSocketTest, DeadlineEndsTheConnectionAt3000MsAndDispatchesNothing) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } kCases[] = {
        {"7 header bytes", {PTYPE_KEYINPUT, 0, 0, 0, 4, 0, 0}},
        {"header without payload", Frame(PTYPE_KEYINPUT, 4)},
        {"part of the payload", Frame(PTYPE_KEYINPUT, 4, {1, 2, 3})},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        handler = RecordingHandler{};
        if (!socket->IsOpen()) {
            ASSERT_TRUE(socket->OpenSocket(0));
            ASSERT_TRUE(socket->BeginConnect("127.0.0.1", 21920));
            peer = fake->Connection();
        }
        peer->Deliver(c.bytes);
        network.RunPending();
        EXPECT_TRUE(socket->IsFrameUnderWay());
        // A timer that fires early changes nothing.
        clock.Advance(1500);
        timers.Fire(kTimerId);
        Elapse(1499);
        EXPECT_EQ(handler.timeouts, 0);
        EXPECT_TRUE(socket->IsOpen());
        Elapse(1);  // 3000 ms after the first byte
        EXPECT_EQ(handler.timeouts, 1);
        EXPECT_TRUE(handler.messages.empty());
        EXPECT_FALSE(socket->IsOpen());
        EXPECT_TRUE(peer->ClosedByProgram());
        EXPECT_FALSE(timers.IsRunning(kTimerId));
    }
}

TEST_F(LumivoSocketTest, DeadlineCoversTheWholeFrameFromItsFirstByte) {
    const auto frame = Frame(PTYPE_KEYINPUT, 4, {1, 2, 3, 4});
    peer->Deliver({frame.begin(), frame.begin() + 7});
    network.RunPending();
    Elapse(2000);
    peer->Deliver({frame.begin() + 7, frame.begin() + 10});  // header done, payload begun
    network.RunPending();
    Elapse(999);
    EXPECT_EQ(handler.timeouts, 0);
    Elapse(1);
    EXPECT_EQ(handler.timeouts, 1);
    EXPECT_TRUE(handler.messages.empty());
}

TEST_F(LumivoSocketTest, ClosingForgetsTheFrameUnderWayAndStopsItsDeadline) {
    peer->Deliver(Frame(PTYPE_KEYINPUT, 4, {1}));
    network.RunPending();
    ASSERT_TRUE(timers.IsRunning(kTimerId));
    socket->CloseSocket();
    EXPECT_FALSE(timers.IsRunning(kTimerId));
    EXPECT_FALSE(socket->IsFrameUnderWay());

    ASSERT_TRUE(socket->OpenSocket(0));
    ASSERT_TRUE(socket->BeginConnect("127.0.0.1", 21920));
    peer = fake->Connection();
    peer->Deliver(Frame(PTYPE_MOUSEINPUT, 1, {9}));
    network.RunPending();
    ASSERT_EQ(handler.messages.size(), 1u);
    EXPECT_EQ(handler.messages[0].payload, std::vector<uint8_t>{9});
    Elapse(3000);
    EXPECT_EQ(handler.timeouts, 0);
}

TEST_F(LumivoSocketTest, AConnectUnderWayIsPendingUntilItsNotification) {
    socket->CloseSocket();
    network.connectResult = kSocketWouldBlock;
    ASSERT_TRUE(socket->OpenSocket(0));
    EXPECT_FALSE(socket->BeginConnect("192.0.2.1", 21920));
    EXPECT_EQ(socket->GetLastError(), kSocketWouldBlock);
    EXPECT_TRUE(socket->IsConnectPending());
    network.CompleteConnect(*fake, 0);
    EXPECT_FALSE(socket->IsConnectPending());
    EXPECT_EQ(handler.connected, std::vector<int>{0});
    fake->Events()->OnConnect(0);  // a second notification is not passed on
    EXPECT_EQ(handler.connected.size(), 1u);

    // Closing ends a connect under way: its late notification is not passed on either.
    socket->CloseSocket();
    ASSERT_TRUE(socket->OpenSocket(0));
    EXPECT_FALSE(socket->BeginConnect("192.0.2.1", 21920));
    socket->CloseSocket();
    EXPECT_FALSE(socket->IsConnectPending());
    fake->Events()->OnConnect(0);
    EXPECT_EQ(handler.connected.size(), 1u);
}

TEST_F(LumivoSocketTest, AdoptAcceptedOpensOnlyAClosedSocketWithAConnectionWaiting) {
    CLumivoSocket listener(network.NewSocket(), clock, timers, kTimerId + 1);
    CLumivoSocket accepted(network.NewSocket(), clock, timers, kTimerId + 2);
    accepted.SetHandler(&handler);
    ASSERT_TRUE(listener.OpenSocket(21920));
    ASSERT_TRUE(listener.Listen(5));
    EXPECT_FALSE(accepted.AdoptAccepted(listener)) << "nobody is waiting";
    EXPECT_FALSE(accepted.IsOpen());

    auto first = network.Dial(21920, "10.0.0.9");
    ASSERT_TRUE(accepted.AdoptAccepted(listener));
    EXPECT_TRUE(accepted.IsOpen());
    EXPECT_EQ(accepted.PeerAddress(), "10.0.0.9");
    network.Dial(21920);
    EXPECT_FALSE(accepted.AdoptAccepted(listener)) << "already open";
    EXPECT_EQ(accepted.PeerAddress(), "10.0.0.9");

    accepted.CloseSocket();
    network.acceptSucceeds = false;
    EXPECT_FALSE(accepted.AdoptAccepted(listener));
    EXPECT_FALSE(accepted.IsOpen());
}

#if LUMIVO_DCHECK_IS_ON
// A handler that receives again from inside its own notification breaks the one-at-a-time rule.
class NestingHandler final : public RecordingHandler {
  public:
    void OnMessage(CLumivoSocket& socket, int32_t, int32_t, const uint8_t*) override {
        socket.OnReceive(0);
    }
};

TEST_F(LumivoSocketTest, ANestedReceiveNotificationStopsTheDebugBuild) {
    NestingHandler nesting;
    socket->SetHandler(&nesting);
    auto bytes = Frame(PTYPE_REQUESTFULLSHOT, 0);
    bytes.insert(bytes.end(), bytes.begin(), bytes.end());
    peer->Deliver(bytes);
    EXPECT_DEATH(socket->OnReceive(0), "LUMIVO_DCHECK failed: !m_bInReceive");
}
#endif

}  // namespace
}  // namespace lumivo
