#include "server/server_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/diagnostics.h"
#include "common/md5.h"
#include "common/wire_io.h"
#include "platform/fake/fake_socket.h"
#include "platform/fake/fake_timers.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/websocket_bytes.h"

namespace lumivo {
namespace {

class StatusRecorder : public IStatusOutput {
  public:
    void SetStatusText(const std::string& text) override { texts.push_back(text); }
    void ShowNotice(const std::string& text) override { notices.push_back(text); }
    [[nodiscard]] std::string Last() const { return texts.empty() ? "" : texts.back(); }
    [[nodiscard]] std::string LastNotice() const { return notices.empty() ? "" : notices.back(); }
    std::vector<std::string> texts;
    std::vector<std::string> notices;
};

class FakeServices : public ISessionServices {
  public:
    bool GetScreenSize(int& width, int& height) override {
        width = screenReadable ? 1024 : 0;
        height = screenReadable ? 768 : 0;
        return screenReadable;
    }
    int32_t GetEffectiveBlockSize() override { return 96; }
    int32_t GetBlockCount() override { return blockCount; }
    void ApplyVerifyBlocks(const uint8_t* list, int32_t length) override {
        verifyLists.emplace_back(list, list + length);
    }
    void SendScreenPreview() override { ++previews; }
    void ResetMouseState() override { ++mouseResets; }
    void ReleaseHeldInput() override { ++inputReleases; }
    void InjectMouse(const MouseInput& record) override { mice.push_back(record); }
    void InjectKey(const KeyInput& record) override { keys.push_back(record); }

    bool screenReadable = true;
    int32_t blockCount = 99;  // 11 x 9 blocks of 96 on 1024 x 768
    std::vector<std::vector<uint8_t>> verifyLists;
    std::vector<MouseInput> mice;
    std::vector<KeyInput> keys;
    int previews = 0;
    int mouseResets = 0;
    int inputReleases = 0;
};

std::vector<uint8_t> Frame(int32_t type, const std::vector<uint8_t>& payload) {
    return testing_support::FrameBytes(type, payload);
}

std::vector<uint8_t> LoginPayload(const std::string& password) {
    Initialization init;
    init.digest = ComputePasswordDigest(password);
    init.settings = ClientSettings{0, 0, 240, 268, 240, 268, 1, 0};
    std::vector<uint8_t> out(kInitializationSize);
    BuildInitialization(init, out.data());
    return out;
}

// The frames a connection has received, split by their headers.
std::vector<std::pair<int32_t, std::vector<uint8_t>>> Frames(const std::vector<uint8_t>& bytes) {
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> out;
    size_t pos = 0;
    while (pos + 8 <= bytes.size()) {
        const int32_t type = GetI32(&bytes[pos]);
        const auto length = static_cast<size_t>(GetI32(&bytes[pos + 4]));
        out.emplace_back(
            type, std::vector<uint8_t>(bytes.begin() + pos + 8, bytes.begin() + pos + 8 + length));
        pos += 8 + length;
    }
    EXPECT_EQ(pos, bytes.size()) << "a frame was cut";
    return out;
}

std::vector<uint8_t> Text(const std::string& s) {
    std::vector<uint8_t> out(s.begin(), s.end());
    out.push_back(0);
    return out;
}

// The browser client's files for these tests, apart from the page the server ships.
const WebFile kTestFiles[] = {{"index.html", "<p>test</p>"}, {"app.js", "let a;"}};

class ServerSessionTest : public testing::Test {
  protected:
    ServerSessionTest() {
        config = MakeDefaultServerConfig();
        config.SetPassword("secret");
        session.StartServer();
        session.EnsureListening(config.port);
    }

    std::shared_ptr<FakeConnection> Connect(const std::string& address = "10.0.0.2") {
        auto conn = network.Dial(static_cast<unsigned>(config.port), address);
        EXPECT_NE(conn, nullptr);
        return conn;
    }
    void Send(FakeConnection& conn, int32_t type, const std::vector<uint8_t>& payload) {
        conn.Deliver(Frame(type, payload));
        network.RunPending();
    }
    std::shared_ptr<FakeConnection> LoggedInClient() {
        auto conn = Connect();
        Send(*conn, PTYPE_INITIALIZATION, LoginPayload("secret"));
        EXPECT_TRUE(session.IsLoggedIn());
        conn->ClearSent();
        return conn;
    }

    ManualClock clock{1000};
    FakeNetwork network{clock};
    FakeTimers timers{clock};
    ServerConfig config;
    StatusRecorder status;
    FakeServices services;
    CServerSession session{network, clock, timers, config, status, services, kTestFiles};
};

TEST_F(ServerSessionTest, GoodLoginRepliesWithGeometryAndFormat) {
    config.useJpeg = 1;
    auto conn = Connect();
    EXPECT_EQ(status.Last(), "Connected to client.");
    Send(*conn, PTYPE_INITIALIZATION, LoginPayload("secret"));

    EXPECT_TRUE(session.IsLoggedIn());
    EXPECT_TRUE(session.SettingsChanged());
    EXPECT_EQ(session.CurrentSettings(), (ClientSettings{0, 0, 240, 268, 240, 268, 1, 0}));
    EXPECT_EQ(services.mouseResets, 1);
    const auto frames = Frames(conn->Sent());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].first, PTYPE_SERVERREPLY);
    EXPECT_EQ(ParseServerReply(frames[0].second.data(), 16), (ServerReply{96, 1024, 768, 1}));
    EXPECT_EQ(session.SentBytes(), 24);
    EXPECT_EQ(status.Last(), "Connected to client.");  // a login shows no text
}

TEST_F(ServerSessionTest, RefusedLoginsAreToldOnlyToTheClient) {
    struct {
        const char* serverPassword;
        const char* clientPassword;
        const char* dropText;
    } cases[] = {
        {"secret", "wrong", "Invalid password."},
        {"secret", "", "Invalid password."},
        {"", "", "Server has no password set."},
        {"", "anything", "Server has no password set."},
    };
    for (const auto& c : cases) {
        config.SetPassword(c.serverPassword);
        auto conn = Connect("10.0.0." + std::to_string(&c - cases));
        Send(*conn, PTYPE_INITIALIZATION, LoginPayload(c.clientPassword));
        EXPECT_FALSE(session.IsLoggedIn()) << c.dropText;
        EXPECT_TRUE(conn->ClosedByProgram()) << c.dropText;
        const auto frames = Frames(conn->Sent());
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].first, PTYPE_DROPMESSAGE);
        EXPECT_EQ(frames[0].second, Text(c.dropText));
        EXPECT_EQ(status.Last(), "Connected to client.");
    }
}

TEST_F(ServerSessionTest, MessagesBeforeLoginDropWithTheirText) {
    struct {
        int32_t type;
        size_t length;
        const char* text;
    } cases[] = {
        {PTYPE_CLIENTSETTINGS, 28, "Bad PTYPE_CLIENTSETTINGS (28)"},
        {PTYPE_REQUESTFULLSHOT, 0, "Bad PTYPE_REQUESTFULLSHOT"},
        {PTYPE_MOUSEINPUT, 12, "Bad PTYPE_MOUSEINPUT (12)"},
        {PTYPE_KEYINPUT, 4, "Bad PTYPE_KEYINPUT (4)"},
        {PTYPE_VERIFYBLOCKS, 99, "PTYPE_VERIFYBLOCKS while not connected"},
        {PTYPE_INITIALIZATION, 43, "Bad PTYPE_INITIALIZATION (43)"},
        {PTYPE_SERVERREPLY, 16, "Unknown message type (6, 16)"},
        {-1, 2, "Unknown message type (-1, 2)"},
    };
    for (const auto& c : cases) {
        auto conn = Connect();
        Send(*conn, c.type, std::vector<uint8_t>(c.length, 0));
        EXPECT_EQ(status.Last(), c.text);
        EXPECT_TRUE(conn->ClosedByProgram()) << c.text;
        EXPECT_TRUE(conn->Sent().empty()) << c.text;
    }
    EXPECT_TRUE(services.mice.empty());
    EXPECT_EQ(services.previews, 0);
}

TEST_F(ServerSessionTest, LoggedInMessagesReachTheirHandlers) {
    auto conn = LoggedInClient();
    session.ClearSettingsChanged();

    const ClientSettings moved{100, 50, 240, 268, 480, 536, 2, 0};
    const auto settings = EncodeClientSettings(moved);
    Send(*conn, PTYPE_CLIENTSETTINGS, {settings.begin(), settings.end()});
    EXPECT_EQ(session.CurrentSettings(), moved);
    EXPECT_TRUE(session.SettingsChanged());

    Send(*conn, PTYPE_REQUESTFULLSHOT, std::vector<uint8_t>(7, 1));  // payload ignored
    EXPECT_EQ(services.previews, 1);

    uint8_t mouse[12];
    BuildMouseInput({10, 20, kMouseLeft}, mouse);
    Send(*conn, PTYPE_MOUSEINPUT, {mouse, mouse + 12});
    ASSERT_EQ(services.mice.size(), 1u);
    EXPECT_EQ(services.mice[0], (MouseInput{10, 20, kMouseLeft}));

    Send(*conn, PTYPE_KEYINPUT, {65, 0, 3, 0});
    ASSERT_EQ(services.keys.size(), 1u);
    EXPECT_EQ(services.keys[0], (KeyInput{65, 3}));

    Send(*conn, PTYPE_VERIFYBLOCKS, std::vector<uint8_t>(98, 1));  // one short: ignored
    EXPECT_TRUE(services.verifyLists.empty());
    Send(*conn, PTYPE_VERIFYBLOCKS, std::vector<uint8_t>(99, 0));
    EXPECT_EQ(services.verifyLists.size(), 1u);

    EXPECT_TRUE(session.IsLoggedIn());
    EXPECT_FALSE(conn->ClosedByProgram());
}

TEST_F(ServerSessionTest, SecondLoginRepliesAgainAndReleasesAndResetsTheMouse) {
    auto conn = LoggedInClient();
    Send(*conn, PTYPE_INITIALIZATION, LoginPayload("secret"));
    const auto frames = Frames(conn->Sent());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].first, PTYPE_SERVERREPLY);
    EXPECT_EQ(services.mouseResets, 2);
    EXPECT_EQ(services.inputReleases, 1) << "what the client held is let go before the reset";
}

TEST_F(ServerSessionTest, LoginWhoseReplyOverfillsTheQueueLeavesNobodyLoggedIn) {
    auto conn = LoggedInClient();
    conn->SetSendCapacity(0);  // the client has stopped reading
    const size_t nearlyFull = CLumivoSocket::kDefaultMaxQueuedBytes - 8 - 4;
    session.SendToClient(std::vector<uint8_t>(nearlyFull).data(), PTYPE_SCREENPREVIEW,
                         static_cast<int32_t>(nearlyFull));
    ASSERT_FALSE(conn->ClosedByProgram());
    Send(*conn, PTYPE_INITIALIZATION, LoginPayload("secret"));  // its reply goes over the bound
    EXPECT_TRUE(conn->ClosedByProgram());
    EXPECT_FALSE(session.IsLoggedIn());
}

TEST_F(ServerSessionTest, DropMessagesShowTheirTextAndDrop) {
    struct {
        std::vector<uint8_t> payload;
        const char* text;
    } cases[] = {
        {{}, "NULL drop message"},
        {Text("bye 100%"), "bye 100%"},
        {std::vector<uint8_t>(300, 'a'), "Bad drop message"},
    };
    for (const auto& c : cases) {
        auto conn = LoggedInClient();
        Send(*conn, PTYPE_DROPMESSAGE, c.payload);
        EXPECT_EQ(status.Last(), c.text);
        EXPECT_FALSE(session.IsLoggedIn());
        EXPECT_TRUE(conn->ClosedByProgram());
    }
}

// What the diagnostic channel received while it was given to the test.
class DiagnosticCapture {
  public:
    DiagnosticCapture() : m_pFile(std::tmpfile()) { SetDiagnosticsOutput(m_pFile); }
    ~DiagnosticCapture() {
        SetDiagnosticsOutput(nullptr);
        if (m_pFile) std::fclose(m_pFile);
    }
    DiagnosticCapture(const DiagnosticCapture&) = delete;
    DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;
    [[nodiscard]] std::string Text() const {
        std::string text;
        std::rewind(m_pFile);
        for (int c; (c = std::fgetc(m_pFile)) != EOF;) text += static_cast<char>(c);
        return text;
    }

  private:
    std::FILE* m_pFile;
};

TEST_F(ServerSessionTest, DropTextsFromPeersNotLoggedInNeverBecomeTheStatus) {
    // Alone or beside a logged-in client, a peer before its login cannot write the status line:
    // its words go to the diagnostic channel (control characters shown as '?').
    for (const bool beside : {false, true}) {
        SCOPED_TRACE(beside ? "beside a logged-in client" : "alone");
        DiagnosticCapture channel;
        std::shared_ptr<FakeConnection> client;
        if (beside) client = LoggedInClient();
        auto stranger = Connect("10.0.9.9");
        const std::vector<std::string> before = status.texts;
        Send(*stranger, PTYPE_DROPMESSAGE, Text("Server hacked\x1b[2J"));
        EXPECT_EQ(status.texts, before);
        EXPECT_TRUE(stranger->ClosedByProgram());
        EXPECT_EQ(session.IsLoggedIn(), beside);
        if (client) {
            EXPECT_FALSE(client->ClosedByProgram());
        }
        EXPECT_EQ(channel.Text(),
                  "lumivo: session: drop message from 10.0.9.9 before its login: "
                  "Server hacked?[2J\n");
    }
}

TEST_F(ServerSessionTest, NewcomerReplacesTheLoggedInClientOnlyByLoggingIn) {
    auto first = LoggedInClient();
    auto second = Connect("10.0.0.3");
    EXPECT_FALSE(first->ClosedByProgram());
    EXPECT_TRUE(session.IsLoggedIn());
    EXPECT_EQ(session.WaitingNewcomers(), 1);
    EXPECT_EQ(status.Last(), "Connected to client.");

    // Frames still go to the logged-in client alone.
    session.SendToClient("x", PTYPE_BLOCKUPDATE, 1);
    EXPECT_EQ(Frames(first->Sent()).size(), 1u);
    EXPECT_TRUE(second->Sent().empty());
    first->ClearSent();

    Send(*second, PTYPE_INITIALIZATION, LoginPayload("secret"));
    EXPECT_TRUE(first->ClosedByProgram());
    EXPECT_TRUE(first->Sent().empty());  // closed without a word, as a replaced client is
    EXPECT_TRUE(session.IsLoggedIn());
    EXPECT_EQ(session.WaitingNewcomers(), 0);
    EXPECT_EQ(status.Last(), "Connected to client.");
    EXPECT_EQ(services.mouseResets, 2);
    ASSERT_EQ(Frames(second->Sent()).size(), 1u);
    EXPECT_EQ(Frames(second->Sent())[0].first, PTYPE_SERVERREPLY);

    second->ClearSent();
    session.SendToClient("y", PTYPE_BLOCKUPDATE, 1);
    EXPECT_EQ(Frames(second->Sent()).size(), 1u);
    // The replacing client is served as the connection: it may now send what needs a login.
    Send(*second, PTYPE_KEYINPUT, {65, 0, 0, 0});
    EXPECT_EQ(services.keys.size(), 1u);
    second->PeerClose();
    network.RunPending();
    EXPECT_EQ(status.Last(), "Disconnected.");
    EXPECT_FALSE(session.IsLoggedIn());
}

TEST_F(ServerSessionTest, NewcomersThatFailLeaveTheSessionUntouched) {
    struct {
        const char* name;
        std::vector<uint8_t> bytes;  // what the newcomer sends; empty: it closes
        const char* status;          // the status text it leaves
        bool toldDropMessage;        // it is sent a drop message before it is closed
    } cases[] = {
        {"wrong password", Frame(PTYPE_INITIALIZATION, LoginPayload("guess")),
         "Connected to client.", true},
        {"input before login", Frame(PTYPE_MOUSEINPUT, std::vector<uint8_t>(12, 0)),
         "Bad PTYPE_MOUSEINPUT (12)", false},
        {"verify list before login", Frame(PTYPE_VERIFYBLOCKS, std::vector<uint8_t>(99, 0)),
         "PTYPE_VERIFYBLOCKS while not connected", false},
        {"drop message", Frame(PTYPE_DROPMESSAGE, Text("bye")), "Connected to client.", false},
        {"oversized length",
         {PTYPE_VERIFYBLOCKS, 0, 0, 0, 0x01, 0x00, 0x01, 0x00},
         "Oversized message (5, 65537)",
         false},
        {"payload timeout", {PTYPE_KEYINPUT, 0, 0, 0, 4, 0, 0, 0, 65}, "Timeout detected.", false},
        {"close", {}, "Connected to client.", false},
    };
    auto client = LoggedInClient();
    session.ClearSettingsChanged();
    for (const auto& c : cases) {
        auto newcomer = Connect("10.0.2.1");
        if (c.bytes.empty()) {
            newcomer->PeerClose();
        } else {
            newcomer->Deliver(c.bytes);
        }
        network.RunPending();
        clock.Advance(CLumivoSocket::kPayloadDeadlineMs);  // a frame left incomplete times out
        timers.RunDue();
        EXPECT_EQ(status.Last(), c.status) << c.name;
        EXPECT_EQ(session.WaitingNewcomers(), 0) << c.name;
        EXPECT_TRUE(newcomer->ClosedByProgram()) << c.name;  // its socket is released
        EXPECT_EQ(Frames(newcomer->Sent()).size(), c.toldDropMessage ? 1u : 0u) << c.name;

        EXPECT_TRUE(session.IsLoggedIn()) << c.name;
        EXPECT_FALSE(client->ClosedByProgram()) << c.name;
        EXPECT_FALSE(session.SettingsChanged()) << c.name;
        client->ClearSent();
        session.SendToClient("x", PTYPE_BLOCKUPDATE, 1);
        EXPECT_EQ(Frames(client->Sent()).size(), 1u) << c.name;
    }
    EXPECT_TRUE(services.mice.empty());
    EXPECT_TRUE(services.verifyLists.empty());
    EXPECT_EQ(services.mouseResets, 1);
}

TEST_F(ServerSessionTest, WhenThePlacesAreFullTheLongestWaitingNewcomerGivesWay) {
    auto client = LoggedInClient();
    std::vector<std::shared_ptr<FakeConnection>> waiting;
    for (int i = 0; i < CServerSession::kMaxNewcomers; ++i) {
        waiting.push_back(Connect("10.0.3." + std::to_string(i)));
        clock.Advance(100);
    }
    EXPECT_EQ(session.WaitingNewcomers(), CServerSession::kMaxNewcomers);
    auto extra = Connect("10.0.3.9");
    EXPECT_FALSE(extra->ClosedByProgram());
    EXPECT_TRUE(waiting[0]->ClosedByProgram());  // connected first, has said nothing since
    EXPECT_TRUE(waiting[0]->Sent().empty());     // closed without a word
    EXPECT_EQ(status.LastNotice(), "Login refused from 10.0.3.0: gave way to a newer login.");
    for (int i = 1; i < CServerSession::kMaxNewcomers; ++i) {
        EXPECT_FALSE(waiting[i]->ClosedByProgram()) << i;
    }
    EXPECT_EQ(session.WaitingNewcomers(), CServerSession::kMaxNewcomers);
    EXPECT_FALSE(client->ClosedByProgram());

    // A place that comes free is taken without anyone giving way; the newcomer may log in.
    waiting[2]->PeerClose();
    network.RunPending();
    auto next = Connect("10.0.3.10");
    EXPECT_FALSE(waiting[1]->ClosedByProgram());
    EXPECT_FALSE(waiting[3]->ClosedByProgram());
    Send(*next, PTYPE_INITIALIZATION, LoginPayload("secret"));
    EXPECT_TRUE(client->ClosedByProgram());
    EXPECT_TRUE(session.IsLoggedIn());
    EXPECT_EQ(session.WaitingNewcomers(), CServerSession::kMaxNewcomers - 1);
}

TEST_F(ServerSessionTest, SilentNewcomersRenewedInAFloodNeverKeepTheRightUserOut) {
    // Strangers keep every place filled, from many addresses or from one (which then rotates
    // its own two places and leaves the others' alone); the user connects and logs in between.
    struct Case {
        const char* name;
        std::function<std::string(int)> strangerAddress;
    } cases[] = {
        {"many addresses", [](int i) { return "203.0.113." + std::to_string(i % 200); }},
        {"one address", [](int) { return std::string("203.0.113.77"); }},
        {"the user's own address", [](int) { return std::string("10.0.0.2"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = LoggedInClient();
        std::vector<std::shared_ptr<FakeConnection>> strangers;
        int served = 0;
        for (int round = 0; round < 20; ++round) {
            for (int k = 0; k < CServerSession::kMaxNewcomers; ++k) {
                strangers.push_back(Connect(c.strangerAddress(round * 4 + k)));
                clock.Advance(10);
            }
            session.DropLateNewcomers();
            auto user = Connect("10.0.0.2");
            Send(*user, PTYPE_INITIALIZATION, LoginPayload("secret"));
            const auto frames = Frames(user->Sent());
            served += !frames.empty() && frames[0].first == PTYPE_SERVERREPLY ? 1 : 0;
            client = user;
            clock.Advance(500);
        }
        EXPECT_EQ(served, 20);
        EXPECT_LE(session.WaitingNewcomers(), CServerSession::kMaxNewcomers);
        client->PeerClose();
        network.RunPending();
        for (auto& s : strangers) s->PeerClose();
        network.RunPending();
        clock.Advance(CServerSession::kNewcomerLoginMs + 1);
        session.DropLateNewcomers();
    }
}

TEST_F(ServerSessionTest, OneAddressHoldsAtMostTwoWaitingPlaces) {
    auto client = LoggedInClient();
    auto other1 = Connect("10.0.5.1");
    auto other2 = Connect("10.0.5.2");
    std::vector<std::shared_ptr<FakeConnection>> flood;
    for (int i = 0; i < 10; ++i) {
        flood.push_back(Connect("10.0.5.9"));
        clock.Advance(50);
    }
    // The two latest of the flooding address wait; every earlier one gave way to them.
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(flood[i]->ClosedByProgram()) << i;
    EXPECT_FALSE(flood[8]->ClosedByProgram());
    EXPECT_FALSE(flood[9]->ClosedByProgram());
    EXPECT_FALSE(other1->ClosedByProgram());
    EXPECT_FALSE(other2->ClosedByProgram());
    EXPECT_EQ(session.WaitingNewcomers(), CServerSession::kMaxNewcomers);
    EXPECT_FALSE(client->ClosedByProgram());
}

TEST_F(ServerSessionTest, NewcomerThatDoesNotLogInInTimeIsDropped) {
    auto client = LoggedInClient();
    auto silent = Connect("10.0.4.1");
    clock.Advance(5000);
    auto later = Connect("10.0.4.2");
    EXPECT_EQ(session.NewcomerLoginMs(), CServerSession::kNewcomerLoginMs);  // no test setting
    clock.Advance(CServerSession::kNewcomerLoginMs - 5000);
    session.DropLateNewcomers();
    EXPECT_FALSE(silent->ClosedByProgram());  // exactly at the limit: still in time

    clock.Advance(1);
    session.DropLateNewcomers();
    EXPECT_TRUE(silent->ClosedByProgram());
    EXPECT_EQ(status.Last(), "Timeout detected.");
    EXPECT_FALSE(later->ClosedByProgram());
    EXPECT_TRUE(session.IsLoggedIn());
    EXPECT_FALSE(client->ClosedByProgram());

    // One that logs in within its time becomes the connection, which has no login deadline.
    Send(*later, PTYPE_INITIALIZATION, LoginPayload("secret"));
    clock.Advance(60000);
    session.DropLateNewcomers();
    EXPECT_FALSE(later->ClosedByProgram());
    EXPECT_TRUE(session.IsLoggedIn());
}

TEST(NewcomerLoginTestSettingTest, OnlyAShorterWholeNumberOfMillisecondsIsTaken) {
    constexpr uint32_t kFull = CServerSession::kNewcomerLoginMs;
    const struct {
        const char* value;
        uint32_t ms;
    } cases[] = {
        {nullptr, kFull}, {"", kFull},      {"3000", 3000},        {"1", 1},
        {"10000", kFull}, {"10001", kFull}, {"4294967296", kFull}, {"99999999999999999999", kFull},
        {"0", kFull},     {"-3000", kFull}, {"3000ms", kFull},     {" 3000", kFull},
        {"3e3", kFull},   {"0x100", kFull}, {"+3000", kFull},      {"000500", 500},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NewcomerLoginMsFor(c.value), c.ms) << (c.value ? c.value : "(unset)");
    }
}

TEST_F(ServerSessionTest, WithNobodyLoggedInAFramedConnectionIsReplacedByTheNext) {
    auto first = Connect();
    // Two bytes of a frame header: the connection speaks the framed protocol.
    first->Deliver({PTYPE_INITIALIZATION, 0});
    network.RunPending();
    auto second = Connect("10.0.5.1");  // replaces the first, as any newcomer with nobody in
    EXPECT_TRUE(first->ClosedByProgram());
    EXPECT_EQ(session.WaitingNewcomers(), 0);
    Send(*second, PTYPE_INITIALIZATION, LoginPayload("secret"));
    EXPECT_TRUE(session.IsLoggedIn());
}

TEST_F(ServerSessionTest, WithNobodyLoggedInAConnectionThatSaidNothingWaitsOnUnderTheLoginTime) {
    // Browsers open connections side by side and send on them a moment later.
    auto first = Connect();
    auto second = Connect("10.0.5.1");
    EXPECT_FALSE(first->ClosedByProgram());
    EXPECT_EQ(session.WaitingNewcomers(), 1);
    Send(*first, PTYPE_INITIALIZATION, LoginPayload("secret"));
    EXPECT_TRUE(session.IsLoggedIn());
    EXPECT_FALSE(second->ClosedByProgram());  // it keeps its own login time
    EXPECT_EQ(session.WaitingNewcomers(), 1);
    clock.Advance(CServerSession::kNewcomerLoginMs + 1);
    session.DropLateNewcomers();
    EXPECT_TRUE(second->ClosedByProgram());
    EXPECT_FALSE(first->ClosedByProgram());
}

TEST_F(ServerSessionTest, LoginWithoutAReadableScreenIsToldSoAndTheNextIsServed) {
    services.screenReadable = false;
    for (int i = 0; i < CServerSession::kMaxFailedLogins + 1; ++i) {
        auto conn = Connect();
        Send(*conn, PTYPE_INITIALIZATION, LoginPayload("secret"));
        EXPECT_FALSE(session.IsLoggedIn());
        EXPECT_TRUE(conn->ClosedByProgram());
        const auto frames = Frames(conn->Sent());
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].first, PTYPE_DROPMESSAGE);
        EXPECT_EQ(frames[0].second, Text("Screen not available."));
    }
    EXPECT_EQ(services.mouseResets, 0);
    EXPECT_EQ(status.Last(), "Connected to client.");

    // A wrong password is still told as such: the screen's state is no one else's business.
    auto guesser = Connect("10.0.6.1");
    Send(*guesser, PTYPE_INITIALIZATION, LoginPayload("guess"));
    EXPECT_EQ(Frames(guesser->Sent()).at(0).second, Text("Invalid password."));

    // The screen appears: the same address (never locked out by these) is served normally.
    services.screenReadable = true;
    auto conn = Connect();
    Send(*conn, PTYPE_INITIALIZATION, LoginPayload("secret"));
    EXPECT_TRUE(session.IsLoggedIn());
    const auto frames = Frames(conn->Sent());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(ParseServerReply(frames[0].second.data(), 16), (ServerReply{96, 1024, 768, 0}));
}

TEST_F(ServerSessionTest, PeerCloseSaysDisconnectedOnlyAfterLogin) {
    auto early = Connect();
    early->PeerClose();
    network.RunPending();
    EXPECT_EQ(status.Last(), "Connected to client.");
    EXPECT_FALSE(session.Connection().IsOpen());

    auto conn = LoggedInClient();
    conn->PeerClose();
    network.RunPending();
    EXPECT_EQ(status.Last(), "Disconnected.");
    EXPECT_FALSE(session.IsLoggedIn());
    EXPECT_FALSE(session.Connection().IsOpen());
}

TEST_F(ServerSessionTest, PayloadTimeoutDropsTheClient) {
    auto conn = LoggedInClient();
    conn->Deliver({PTYPE_KEYINPUT, 0, 0, 0, 4, 0, 0, 0, 65});
    network.RunPending();
    EXPECT_TRUE(session.IsLoggedIn());  // the thread goes on while the rest is awaited
    clock.Advance(CLumivoSocket::kPayloadDeadlineMs);
    timers.RunDue();
    EXPECT_EQ(status.Last(), "Timeout detected.");
    EXPECT_FALSE(session.IsLoggedIn());
    EXPECT_TRUE(conn->ClosedByProgram());
}

TEST_F(ServerSessionTest, FrameUnderWayTimesOutAt3000MsWithNothingDispatched) {
    const auto login = Frame(PTYPE_INITIALIZATION, LoginPayload("secret"));
    const struct {
        const char* name;
        bool loggedIn;
        std::vector<uint8_t> bytes;
    } kCases[] = {
        {"key record missing a byte", true, {PTYPE_KEYINPUT, 0, 0, 0, 4, 0, 0, 0, 65, 0, 0}},
        {"stranger, 7 bytes of a login header", false, {login.begin(), login.begin() + 7}},
        {"stranger, login missing its last byte", false, {login.begin(), login.end() - 1}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto conn = c.loggedIn ? LoggedInClient() : Connect();
        conn->ClearSent();
        status.texts.clear();
        conn->Deliver(c.bytes);
        network.RunPending();
        clock.Advance(CLumivoSocket::kPayloadDeadlineMs - 1);
        timers.RunDue();
        EXPECT_TRUE(status.texts.empty());
        EXPECT_FALSE(conn->ClosedByProgram());
        clock.Advance(1);
        timers.RunDue();
        EXPECT_EQ(status.texts, std::vector<std::string>{"Timeout detected."});
        EXPECT_TRUE(conn->ClosedByProgram());
        EXPECT_TRUE(conn->Sent().empty());  // no reply to a login cut short
        EXPECT_TRUE(services.keys.empty());
        EXPECT_FALSE(session.IsLoggedIn());
        EXPECT_FALSE(session.Connection().IsOpen());
        session.EnsureListening(config.port);  // as the frame pump's next tick does
    }
}

TEST_F(ServerSessionTest, OversizedLengthDropsBeforeReading) {
    auto conn = LoggedInClient();
    conn->Deliver({PTYPE_VERIFYBLOCKS, 0, 0, 0, 0x01, 0x00, 0x01, 0x00});  // 65537 bytes
    network.RunPending();
    EXPECT_EQ(status.Last(), "Oversized message (5, 65537)");
    EXPECT_FALSE(session.IsLoggedIn());
}

TEST_F(ServerSessionTest, ListenerWaitsForAFreePortAndStaysOpenWhileServing) {
    session.StopServer();
    EXPECT_FALSE(session.Listener().IsOpen());
    network.takenPorts.insert(21920);
    session.StartServer();
    session.EnsureListening(config.port);
    EXPECT_FALSE(session.Listener().IsOpen());
    EXPECT_TRUE(status.texts.empty());

    network.takenPorts.clear();
    session.EnsureListening(config.port);
    EXPECT_TRUE(session.Listener().IsOpen());
    auto conn = LoggedInClient();
    EXPECT_TRUE(session.Listener().IsOpen());

    session.StopServer();
    EXPECT_TRUE(conn->ClosedByProgram());
    EXPECT_FALSE(session.Listener().IsOpen());
    EXPECT_FALSE(session.IsLoggedIn());
    session.EnsureListening(config.port);  // stopped: no listener
    EXPECT_FALSE(session.Listener().IsOpen());
}

TEST_F(ServerSessionTest, FailedLoginsAreThrottledPerAddress) {
    for (int i = 0; i < CServerSession::kMaxFailedLogins; ++i) {
        auto conn = Connect("10.0.0.9");
        Send(*conn, PTYPE_INITIALIZATION, LoginPayload("guess"));
    }
    EXPECT_EQ(status.LastNotice(),
              "Login refused from 10.0.0.9: invalid password; locked out for 10 seconds.");
    // Locked out: even the right password is refused, unchecked, with a text that says to wait
    // and that the client shows as it gets it.
    auto locked = Connect("10.0.0.9");
    Send(*locked, PTYPE_INITIALIZATION, LoginPayload("secret"));
    EXPECT_FALSE(session.IsLoggedIn());
    const auto drop = Frames(locked->Sent()).at(0);
    const std::string waitText = "Too many failed logins; wait 10 seconds and try again.";
    EXPECT_EQ(drop.second, Text(waitText));
    const MessageToClient shown = DecodeMessageToClient(
        drop.first, static_cast<int32_t>(drop.second.size()), drop.second.data());
    ASSERT_TRUE(std::holds_alternative<DroppedMessage>(shown));
    EXPECT_EQ(std::get<DroppedMessage>(shown).text, waitText);
    EXPECT_EQ(status.LastNotice(),
              "Login refused from 10.0.0.9: locked out after 5 failed logins in a row.");

    // Another address is not affected.
    auto other = Connect("10.0.0.10");
    Send(*other, PTYPE_INITIALIZATION, LoginPayload("secret"));
    EXPECT_TRUE(session.IsLoggedIn());

    clock.Advance(CServerSession::kLoginLockoutMs + 2);
    auto later = Connect("10.0.0.9");
    Send(*later, PTYPE_INITIALIZATION, LoginPayload("secret"));
    EXPECT_TRUE(session.IsLoggedIn());
}

TEST_F(ServerSessionTest, LockoutStaysOverHoweverLongAgoItBegan) {
    // Half the clock's range later, and later still, the address is let in again.
    for (const uint32_t later : {0x80000010u, 0xFFFFF000u}) {
        const std::string address = "10.0.1." + std::to_string(later & 0xFF);
        for (int i = 0; i < CServerSession::kMaxFailedLogins; ++i) {
            auto conn = Connect(address);
            Send(*conn, PTYPE_INITIALIZATION, LoginPayload("guess"));
        }
        clock.Advance(later);
        auto conn = Connect(address);
        Send(*conn, PTYPE_INITIALIZATION, LoginPayload("secret"));
        EXPECT_TRUE(session.IsLoggedIn()) << later;
    }
}

TEST_F(ServerSessionTest, ManyFailuresFromAnywhereLetOneLoginThroughPerSecond) {
    std::vector<uint8_t> dropText;
    const auto attempt = [&](const std::string& address, const char* password) {
        auto conn = Connect(address);
        Send(*conn, PTYPE_INITIALIZATION, LoginPayload(password));
        dropText = Frames(conn->Sent()).at(0).second;
        const bool in = session.IsLoggedIn();
        conn->PeerClose();  // leaves, so that the next attempt meets nobody logged in
        network.RunPending();
        return in;
    };
    // Each address stays below its own bound; together they pass the global one.
    for (int i = 0; i < CServerSession::kGlobalFailureBurst; ++i) {
        EXPECT_FALSE(attempt("10.1.0." + std::to_string(i), "guess"));
        clock.Advance(100);
    }
    EXPECT_TRUE(attempt("10.1.1.1", "secret"));  // the first login of this second is checked
    clock.Advance(500);
    EXPECT_FALSE(attempt("10.1.1.2", "secret"));  // refused unchecked, told to wait
    EXPECT_EQ(dropText, Text("Too many failed logins; wait a moment and try again."));
    clock.Advance(501);
    EXPECT_FALSE(attempt("10.1.1.3", "guess"));  // checked: fails and keeps the bound on
    EXPECT_FALSE(attempt("10.1.1.4", "secret"));
    clock.Advance(CServerSession::kThrottledLoginIntervalMs + 1);
    EXPECT_TRUE(attempt("10.1.1.5", "secret"));

    // A minute after the latest failures the bound is off: logins are checked at once again.
    clock.Advance(CServerSession::kGlobalFailureWindowMs + 1);
    EXPECT_TRUE(attempt("10.1.1.6", "secret"));
    EXPECT_TRUE(attempt("10.1.1.7", "secret"));
}

TEST_F(ServerSessionTest, AnAddressThatLoggedInBeforeIsNotHeldByTheBoundOnAllAddresses) {
    const auto attempt = [&](const std::string& address, const char* password) {
        auto conn = Connect(address);
        Send(*conn, PTYPE_INITIALIZATION, LoginPayload(password));
        const bool in = session.IsLoggedIn();
        conn->PeerClose();
        network.RunPending();
        return in;
    };
    EXPECT_TRUE(attempt("10.2.0.1", "secret"));  // remembered from here on
    // Wrong guesses from many addresses at 100 a second, each address below its own bound;
    // the remembered address logs in between them every 100 ms, a stranger's right password
    // only once a second.
    int known = 0;
    int stranger = 0;
    for (int i = 0; i < 300; ++i) {
        EXPECT_FALSE(
            attempt("198.18." + std::to_string(i / 250) + "." + std::to_string(i % 250), "guess"));
        clock.Advance(10);
        if (i % 10 != 9) continue;
        known += attempt("10.2.0.1", "secret") ? 1 : 0;
        stranger += attempt("10.3.0." + std::to_string(i / 10), "secret") ? 1 : 0;
    }
    EXPECT_EQ(known, 30);
    EXPECT_LE(stranger, 4);  // the global bound holds for addresses never seen to log in

    // Its own lockout still holds it.
    for (int i = 0; i < CServerSession::kMaxFailedLogins; ++i) {
        EXPECT_FALSE(attempt("10.2.0.1", "guess"));
    }
    EXPECT_FALSE(attempt("10.2.0.1", "secret"));
    clock.Advance(CServerSession::kLoginLockoutMs + 1);
    EXPECT_TRUE(attempt("10.2.0.1", "secret"));
}

TEST_F(ServerSessionTest, EveryRefusedLoginIsReportedWithItsAddressAndReason) {
    const std::vector<uint8_t> sshBanner = {'S', 'S', 'H', '-', '2', '.', '0', '-'};
    struct Case {
        const char* serverPassword;
        std::function<void(FakeConnection&)> act;
        const char* notice;
    } cases[] = {
        {"secret", [&](FakeConnection& c) { Send(c, PTYPE_INITIALIZATION, LoginPayload("no")); },
         "invalid password"},
        {"", [&](FakeConnection& c) { Send(c, PTYPE_INITIALIZATION, LoginPayload("")); },
         "server has no password set"},
        {"secret",
         [&](FakeConnection& c) {
             Send(c, PTYPE_KEYINPUT, {1, 2, 3, 4});
         },
         "bad message before login"},
        {"secret",
         [&](FakeConnection& c) {
             c.Deliver(sshBanner);
             network.RunPending();
         },
         "bad message before login"},
        {"secret",
         [&](FakeConnection& c) {
             auto frame = Frame(PTYPE_INITIALIZATION, LoginPayload("secret"));
             frame.resize(20);  // the header and part of the payload
             c.Deliver(frame);
             network.RunPending();
             clock.Advance(3001);
             timers.RunDue();
         },
         "message not complete in time"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        clock.Advance(CLoginReports::kPeriodMs + 1);  // a fresh budget for each
        config.SetPassword(c.serverPassword);
        const std::string address = "192.0.2." + std::to_string(++n);
        auto conn = Connect(address);
        c.act(*conn);
        EXPECT_TRUE(conn->ClosedByProgram());
        EXPECT_EQ(status.LastNotice(),
                  "Login refused from " + address + ": " + std::string(c.notice) + ".");
    }
    EXPECT_EQ(status.notices.size(), std::size(cases));
}

TEST_F(ServerSessionTest, NewcomersRefusedBesideASessionAreReportedButTheClientsOwnFaultsAreNot) {
    auto client = LoggedInClient();
    auto late = Connect("198.51.100.4");
    clock.Advance(CServerSession::kNewcomerLoginMs + 1);
    session.DropLateNewcomers();
    EXPECT_EQ(status.LastNotice(), "Login refused from 198.51.100.4: no login within 10 seconds.");

    auto first = Connect("198.51.100.5");
    auto second = Connect("198.51.100.5");
    auto third = Connect("198.51.100.5");
    EXPECT_TRUE(first->ClosedByProgram());
    EXPECT_EQ(status.LastNotice(), "Login refused from 198.51.100.5: gave way to a newer login.");

    const size_t notices = status.notices.size();
    Send(*client, PTYPE_KEYINPUT, {1, 2});  // the logged-in client's bad message
    EXPECT_FALSE(session.IsLoggedIn());
    EXPECT_EQ(status.Last(), "Bad PTYPE_KEYINPUT (2)");
    EXPECT_EQ(status.notices.size(), notices) << "a session's end is no refused login";
}

TEST_F(ServerSessionTest, AFloodOfRefusedLoginsIsSummedUpOnTheTimerTick) {
    config.SetPassword("");  // every login is refused, none counts toward a lockout
    for (int i = 0; i < CLoginReports::kReportsPerPeriod + 35; ++i) {
        auto conn = Connect("203.0.113.9");
        Send(*conn, PTYPE_INITIALIZATION, LoginPayload(""));
    }
    EXPECT_EQ(status.notices.size(), static_cast<size_t>(CLoginReports::kReportsPerPeriod));
    clock.Advance(CLoginReports::kPeriodMs);
    session.DropLateNewcomers();  // the periodic tick
    EXPECT_EQ(status.notices.size(), static_cast<size_t>(CLoginReports::kReportsPerPeriod));
    clock.Advance(1);
    session.DropLateNewcomers();
    EXPECT_EQ(status.LastNotice(), "(35 more refused logins from 203.0.113.9 not shown.)");
}

}  // namespace
}  // namespace lumivo

namespace lumivo {
namespace {

using testing_support::ClientFrame;
using testing_support::ServerFrames;
using testing_support::UpgradeRequest;

// The frames inside the server's binary messages on a WebSocket connection (after its 101).
std::vector<std::pair<int32_t, std::vector<uint8_t>>> WebFrames(const std::vector<uint8_t>& sent) {
    const std::string text(sent.begin(), sent.end());
    const size_t head = text.find("\r\n\r\n");
    EXPECT_NE(head, std::string::npos);
    std::vector<uint8_t> stream;
    for (const auto& frame :
         ServerFrames({sent.begin() + static_cast<long>(head + 4), sent.end()})) {
        EXPECT_EQ(frame.opcode, 2);
        stream.insert(stream.end(), frame.payload.begin(), frame.payload.end());
    }
    return Frames(stream);
}

TEST_F(ServerSessionTest, ABrowserLogsInOverAWebSocket) {
    auto conn = Connect();
    const auto login = Frame(PTYPE_INITIALIZATION, LoginPayload("secret"));
    std::vector<uint8_t> wire = testing_support::Bytes(UpgradeRequest());
    for (const auto& part : {ClientFrame(2, {login.begin(), login.begin() + 5}),
                             ClientFrame(2, {login.begin() + 5, login.end()})}) {
        wire.insert(wire.end(), part.begin(), part.end());
    }
    conn->Deliver({wire.begin(), wire.end() - 20});
    network.RunPending();
    EXPECT_FALSE(session.IsLoggedIn());
    conn->Deliver({wire.end() - 20, wire.end()});
    network.RunPending();
    ASSERT_TRUE(session.IsLoggedIn());
    EXPECT_TRUE(session.ClientPacedByLink());
    const auto frames = WebFrames(conn->Sent());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].first, PTYPE_SERVERREPLY);
}

}  // namespace
}  // namespace lumivo

namespace lumivo {
namespace {

std::vector<uint8_t> PageRequest(const std::string& path) {
    return testing_support::Bytes("GET " + path + " HTTP/1.1\r\nHost: 10.0.0.1\r\n\r\n");
}

class WebSessionTest : public ServerSessionTest {
  protected:
    // A connection from address that fetched path and waits (kept alive).
    std::shared_ptr<FakeConnection> PageFetch(const std::string& address, const std::string& path) {
        clock.Advance(10);  // connections come one after another
        auto conn = Connect(address);
        conn->Deliver(PageRequest(path));
        network.RunPending();
        return conn;
    }
    std::shared_ptr<FakeConnection> Upgraded(const std::string& address) {
        clock.Advance(10);
        auto conn = Connect(address);
        conn->Deliver(testing_support::Bytes(UpgradeRequest()));
        network.RunPending();
        return conn;
    }
    void LogInOverWebSocket(FakeConnection& conn) {
        conn.Deliver(ClientFrame(2, Frame(PTYPE_INITIALIZATION, LoginPayload("secret"))));
        network.RunPending();
    }
};

TEST_F(WebSessionTest, APhoneLoadingThePageBesideASessionGivesWayWithItsIdleFetchesFirst) {
    const std::string phone = "192.168.1.20";
    auto client = LoggedInClient();
    auto socket = Upgraded(phone);
    auto index = PageFetch(phone, "/");
    // The phone's bound of 2: an idle fetch gives way, not the socket that has waited longer.
    auto script = PageFetch(phone, "/missing.js");  // 404, and the connection ends
    EXPECT_TRUE(index->ClosedByProgram());
    EXPECT_FALSE(socket->ClosedByProgram());
    auto icon = PageFetch(phone, "/index.html");
    EXPECT_TRUE(script->ClosedByProgram());
    EXPECT_FALSE(socket->ClosedByProgram());
    // A fetch with its request under way is no idle one: the longest waiting goes.
    icon->Deliver(testing_support::Bytes("GET /x HTT"));
    network.RunPending();
    auto more = PageFetch(phone, "/");
    EXPECT_TRUE(socket->ClosedByProgram());
    EXPECT_FALSE(icon->ClosedByProgram());
    EXPECT_FALSE(client->ClosedByProgram());

    auto again = Upgraded(phone);  // the idle fetch gives way
    EXPECT_TRUE(more->ClosedByProgram());
    LogInOverWebSocket(*again);
    EXPECT_TRUE(client->ClosedByProgram());
    EXPECT_TRUE(session.IsLoggedIn());
    EXPECT_TRUE(session.ClientPacedByLink());
}

TEST_F(WebSessionTest, WithNobodyLoggedInPageFetchesWaitAsNewcomersAndTheSocketLogsIn) {
    auto index = PageFetch("192.168.1.20", "/");
    auto socket = Upgraded("192.168.1.20");
    EXPECT_FALSE(index->ClosedByProgram());
    EXPECT_EQ(session.WaitingNewcomers(), 1);
    auto icon = PageFetch("192.168.1.21", "/favicon.ico");
    EXPECT_FALSE(socket->ClosedByProgram());
    LogInOverWebSocket(*socket);
    EXPECT_TRUE(session.IsLoggedIn());
    EXPECT_FALSE(index->ClosedByProgram());
    EXPECT_FALSE(icon->ClosedByProgram());  // moved aside, not dropped
}

TEST_F(WebSessionTest, AtTheLoginTimeAPageFetchGoesQuietlyAndASocketIsTimedOut) {
    auto client = LoggedInClient();
    auto index = PageFetch("192.168.1.20", "/");
    auto socket = Upgraded("192.168.1.21");
    status.texts.clear();
    clock.Advance(CServerSession::kNewcomerLoginMs + 1);
    session.DropLateNewcomers();
    EXPECT_TRUE(index->ClosedByProgram());
    EXPECT_TRUE(socket->ClosedByProgram());
    EXPECT_FALSE(client->ClosedByProgram());
    EXPECT_EQ(status.texts, std::vector<std::string>{"Timeout detected."});  // for the socket
    EXPECT_EQ(status.notices.size(), 1u);
}

TEST_F(WebSessionTest, WithNobodyLoggedInAPageFetchOnTheConnectionHasTheLoginTimeToo) {
    auto index = PageFetch("192.168.1.20", "/");
    EXPECT_EQ(session.MsUntilDue(), CServerSession::kNewcomerLoginMs + 1);
    clock.Advance(CServerSession::kNewcomerLoginMs + 1);
    session.DropLateNewcomers();
    EXPECT_TRUE(index->ClosedByProgram());
}

}  // namespace
}  // namespace lumivo
