// The real headless server with a logged-in client while strangers come and go: the client keeps
// being served without a pause, only a newcomer's successful login takes its place, and a
// newcomer that does not log in is dropped at its deadline.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "server/server_session.h"
#include "tests/integration/server_fixture.h"
#include "tests/integration/wire_client.h"

namespace lumivo {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using ServerNewcomersTest = HeadlessServerTest;

const ClientSettings kSmallView{0, 0, 240, 160, 240, 160, 1, 0};

bool LogIn(WireClient& client, int port, const std::string& password = kTestPassword) {
    if (!client.Connect(port)) return false;
    if (!client.SendFrame(PTYPE_INITIALIZATION, LoginPayload(password, kSmallView))) return false;
    const auto reply = client.ReadFrame(10s);
    return reply && reply->type == PTYPE_SERVERREPLY;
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
    bool m_bLost = false;
};

TEST_F(ServerNewcomersTest, StrangersNeitherEndNorStallTheSessionAndALoginReplacesIt) {
    auto server = StartServer();
    WireClient client;
    ASSERT_TRUE(LogIn(client, port));

    Pinger pinger(client);
    // A stranger that connects and says nothing: it is dropped at its login deadline.
    WireClient silent;
    ASSERT_TRUE(silent.Connect(port));
    const auto silentSince = Clock::now();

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

    // With the silent one, three more fill the places; the next is closed at accept.
    std::vector<std::unique_ptr<WireClient>> waiting;
    for (int i = 1; i < CServerSession::kMaxNewcomers; ++i) {
        waiting.push_back(std::make_unique<WireClient>());
        ASSERT_TRUE(waiting.back()->Connect(port));
    }
    WireClient turnedAway;
    ASSERT_TRUE(turnedAway.Connect(port));
    EXPECT_TRUE(turnedAway.WaitForClose(5s));
    waiting.clear();

    EXPECT_TRUE(silent.WaitForClose(20s));
    const auto silentFor = Clock::now() - silentSince;
    EXPECT_TRUE(server->WaitForLine("Timeout detected.", 5s));
    EXPECT_GE(silentFor, 9900ms);
    EXPECT_LT(silentFor, 14s);

    pinger.Stop();
    EXPECT_FALSE(pinger.Lost()) << "the logged-in client lost its connection or its frames";
    EXPECT_GT(pinger.Previews(), 10);
    const auto gapMs = std::chrono::duration_cast<std::chrono::milliseconds>(pinger.LongestGap());
    RecordProperty("longest_gap_ms", static_cast<int>(gapMs.count()));
    std::printf("longest gap between frames: %d ms over %d previews\n",
                static_cast<int>(gapMs.count()), pinger.Previews());
    EXPECT_LE(gapMs, 100ms);

    // A newcomer that logs in takes the place: the old client is closed, the new one served.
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
    EXPECT_EQ(server->Stop(), 0);
}

}  // namespace
}  // namespace lumivo
