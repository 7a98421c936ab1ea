// The real headless server with a logged-in client while strangers come and go: the client keeps
// being served without a pause, only a newcomer's successful login takes its place, and a
// newcomer that does not log in is dropped at its deadline.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "server/server_session.h"
#include "tests/integration/server_fixture.h"
#include "tests/integration/wire_client.h"

namespace lumivo {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The server runs with a shortened newcomer login time, so that the deadlines come soon.
constexpr auto kLoginTime = 3000ms;

class ServerNewcomersTest : public HeadlessServerTest {
  protected:
    ServerNewcomersTest() {
        serverEnv[CServerSession::kNewcomerLoginTestVariable] = std::to_string(kLoginTime.count());
    }
};

const ClientSettings kSmallView{0, 0, 240, 160, 240, 160, 1, 0};

bool LogIn(WireClient& client, int port, const std::string& password = kTestPassword) {
    if (!client.Connect(port)) return false;
    if (!client.SendFrame(PTYPE_INITIALIZATION, LoginPayload(password, kSmallView))) return false;
    const auto reply = client.ReadFrame(10s);
    return reply && reply->type == PTYPE_SERVERREPLY;
}

// Rewrites the screen file with a new picture every 150 ms until told to stop, so that changed
// blocks flow besides the previews. Each picture is written beside the file and renamed over it,
// so that the server never reads half a file.
class ScreenPainter {
  public:
    explicit ScreenPainter(std::string path) : m_sPath(std::move(path)) {
        m_thread = std::thread([this] { Run(); });
    }
    ~ScreenPainter() { Stop(); }
    void Stop() {
        m_bStop = true;
        if (m_thread.joinable()) m_thread.join();
    }

  private:
    void Run() {
        const std::string part = m_sPath + ".part";
        for (uint32_t seed = 100; !m_bStop; ++seed) {
            if (WritePng(part, MakeTestPicture(320, 200, seed))) {
                std::error_code ec;
                std::filesystem::rename(part, m_sPath, ec);
            }
            std::this_thread::sleep_for(150ms);
        }
    }

    std::string m_sPath;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
};

// Logs a newcomer in beside client and checks that it takes the place: client is closed and the
// newcomer gets a preview.
void ExpectReplacedByANewcomer(WireClient& client, int port) {
    WireClient newcomer;
    ASSERT_TRUE(LogIn(newcomer, port));
    EXPECT_TRUE(client.WaitForClose(5s));
    ASSERT_TRUE(newcomer.SendFrame(PTYPE_REQUESTFULLSHOT, {}));
    bool preview = false;
    while (!preview) {
        const auto frame = newcomer.ReadFrame(10s);
        ASSERT_TRUE(frame);
        preview = frame->type == PTYPE_SCREENPREVIEW;
    }
}

// Asks for previews one after another on a logged-in connection and records the longest time
// between two frames that arrive, until told to stop.
class Pinger {
  public:
    explicit Pinger(WireClient& client) : m_rClient(client) {
        m_thread = std::thread([this] { Run(); });
    }
    ~Pinger() { Stop(); }
    void Stop() {
        m_bStop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    [[nodiscard]] Clock::duration LongestGap() const { return m_longestGap; }
    [[nodiscard]] int Previews() const { return m_nPreviews; }
    [[nodiscard]] int Frames() const { return m_nFrames; }
    [[nodiscard]] bool Lost() const { return m_bLost; }

  private:
    void Run() {
        auto last = Clock::now();
        bool asked = false;
        while (!m_bStop) {
            if (!asked && !m_rClient.SendFrame(PTYPE_REQUESTFULLSHOT, {})) break;
            asked = true;
            // Waits on the socket, well beyond the bound, so that a stall is measured.
            const auto frame = m_rClient.ReadFrame(2s);
            const auto now = Clock::now();
            if (!frame) {
                m_bLost = true;
                break;
            }
            m_longestGap = std::max(m_longestGap, now - last);
            last = now;
            ++m_nFrames;
            if (frame->type == PTYPE_SCREENPREVIEW) {
                ++m_nPreviews;
                asked = false;
            }
        }
    }

    WireClient& m_rClient;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    Clock::duration m_longestGap{};
    int m_nPreviews = 0;
    int m_nFrames = 0;
    bool m_bLost = false;
};

// Stops pinger and checks that its client was served throughout: never lost, more than
// minPreviews previews, and no gap between two arriving frames above 100 ms.
void ExpectServedWithoutAPause(Pinger& pinger, int minPreviews) {
    pinger.Stop();
    EXPECT_FALSE(pinger.Lost()) << "the logged-in client lost its connection or its frames";
    EXPECT_GT(pinger.Previews(), minPreviews);
    const auto gapMs = std::chrono::duration_cast<std::chrono::milliseconds>(pinger.LongestGap());
    testing::Test::RecordProperty("longest_gap_ms", static_cast<int>(gapMs.count()));
    std::printf("longest gap between frames: %d ms over %d previews and %d frames\n",
                static_cast<int>(gapMs.count()), pinger.Previews(), pinger.Frames());
    EXPECT_LE(gapMs, 100ms);
}

TEST_F(ServerNewcomersTest, StrangersNeitherEndNorStallTheSessionAndALoginReplacesIt) {
    auto server = StartServer();
    WireClient client;
    ASSERT_TRUE(LogIn(client, port));

    Pinger pinger(client);
    for (int round = 0; round < 4; ++round) {  // four failures: below the per-address lockout
        WireClient leaver;
        ASSERT_TRUE(leaver.Connect(port));
        leaver.Close();

        WireClient guesser;
        ASSERT_TRUE(guesser.Connect(port));
        ASSERT_TRUE(guesser.SendFrame(PTYPE_INITIALIZATION, LoginPayload("guess", kSmallView)));
        const auto drop = guesser.ReadFrame(5s);
        ASSERT_TRUE(drop);
        EXPECT_EQ(drop->type, PTYPE_DROPMESSAGE);
        EXPECT_TRUE(guesser.WaitForClose(5s));

        WireClient rude;
        ASSERT_TRUE(rude.Connect(port));
        ASSERT_TRUE(rude.SendFrame(PTYPE_KEYINPUT, {65, 0, 0, 0}));  // input before a login
        EXPECT_TRUE(rude.WaitForClose(5s));
    }

    // A stranger that connects and says nothing: it is dropped at its login deadline.
    WireClient silent;
    ASSERT_TRUE(silent.Connect(port));
    const auto silentSince = Clock::now();
    EXPECT_TRUE(silent.WaitForClose(20s));
    const auto silentFor = Clock::now() - silentSince;
    EXPECT_TRUE(server->WaitForLine("Timeout detected.", 5s));
    EXPECT_GE(silentFor, kLoginTime - 100ms);
    EXPECT_LT(silentFor, kLoginTime + 4s);

    // One address holds two waiting places: its third connection makes its longest waiting
    // one give way at once, and the other two wait.
    std::vector<std::unique_ptr<WireClient>> waiting;
    for (int i = 0; i < CServerSession::kMaxNewcomersPerAddress + 1; ++i) {
        waiting.push_back(std::make_unique<WireClient>());
        ASSERT_TRUE(waiting.back()->Connect(port));
    }
    EXPECT_TRUE(waiting[0]->WaitForClose(5s));
    EXPECT_TRUE(
        server->WaitForLine("Login refused from 127.0.0.1: gave way to a newer login.", 5s));
    EXPECT_FALSE(waiting[2]->WaitForClose(200ms));
    waiting.clear();

    ExpectServedWithoutAPause(pinger, 10);

    // A newcomer that logs in takes the place: the old client is closed, the new one served.
    ExpectReplacedByANewcomer(client, port);
    EXPECT_EQ(server->Stop(), 0);
}

// A stranger that holds a frame open as long as the frame deadline allows, again and again until
// the server closes it: seven header bytes of a small frame, a pause just short of that deadline,
// then the eighth byte, which makes the length negative (such a frame is discarded and the stream
// goes on). Gives up after a bound far beyond the login time.
void TrickleHeaders(WireClient& stranger) {
    for (int round = 0; round < 10; ++round) {
        if (!stranger.SendRaw({PTYPE_KEYINPUT, 0, 0, 0, 4, 0, 0})) return;
        if (stranger.WaitForClose(2800ms)) return;
        if (!stranger.SendRaw({0x80})) return;
    }
}

// A login with a wrong password whose payload comes a byte at a time; it is refused.
void GuessByteByByte(int port) {
    WireClient guesser;
    ASSERT_TRUE(guesser.Connect(port));
    const std::vector<uint8_t> payload = LoginPayload("guess", kSmallView);
    ASSERT_TRUE(guesser.SendRaw({PTYPE_INITIALIZATION, 0, 0, 0, kInitializationSize, 0, 0, 0}));
    for (const uint8_t byte : payload) {
        std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(guesser.SendRaw({byte}));
    }
    const auto drop = guesser.ReadFrame(5s);
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->type, PTYPE_DROPMESSAGE);
    EXPECT_TRUE(guesser.WaitForClose(5s));
}

// Negative lengths, each discarded, then a login with a wrong password, which is still read and
// refused; then the stranger closes before the refusal is read.
void SendNegativeLengthsThenGuess(int port) {
    WireClient stranger;
    ASSERT_TRUE(stranger.Connect(port));
    ASSERT_TRUE(
        stranger.SendRaw({PTYPE_KEYINPUT,       0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,     // -1
                          PTYPE_INITIALIZATION, 0, 0, 0, 0,    0,    0,    0x80,     // the lowest
                          PTYPE_CLIENTSETTINGS, 0, 0, 0, 0xD4, 0xFF, 0xFF, 0xFF}));  // -44
    ASSERT_TRUE(stranger.SendFrame(PTYPE_INITIALIZATION, LoginPayload("guess", kSmallView)));
    const auto drop = stranger.ReadFrame(5s);
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->type, PTYPE_DROPMESSAGE);

    WireClient leaver;
    ASSERT_TRUE(leaver.Connect(port));
    ASSERT_TRUE(leaver.SendFrame(PTYPE_INITIALIZATION, LoginPayload("guess", kSmallView)));
    leaver.Close();
}

TEST_F(ServerNewcomersTest, TricklingStrangersLeaveTheSessionServedAndALoginReplacesIt) {
    auto server = StartServer();
    WireClient client;
    ASSERT_TRUE(LogIn(client, port));
    ScreenPainter painter(screenFile);
    Pinger pinger(client);

    // Two tricklers, out of step, so that a frame of one or the other is under way almost all
    // the time; each ends only with its login deadline.
    WireClient early;
    WireClient late;
    ASSERT_TRUE(early.Connect(port));
    std::jthread earlyTrickle([&] { TrickleHeaders(early); });
    std::this_thread::sleep_for(kLoginTime / 2);
    ASSERT_TRUE(late.Connect(port));
    std::jthread lateTrickle([&] { TrickleHeaders(late); });

    // Meanwhile, strangers that trickle a payload, send negative lengths, fail and leave.
    GuessByteByByte(port);
    SendNegativeLengthsThenGuess(port);

    earlyTrickle.join();
    lateTrickle.join();
    EXPECT_TRUE(early.WaitForClose(20s));
    EXPECT_TRUE(late.WaitForClose(20s));
    EXPECT_TRUE(server->WaitForLine("Timeout detected.", 5s));

    ExpectServedWithoutAPause(pinger, 20);
    painter.Stop();
    ExpectReplacedByANewcomer(client, port);
    EXPECT_EQ(server->Stop(), 0);
}

}  // namespace
}  // namespace lumivo
