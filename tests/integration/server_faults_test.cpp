// The real headless server under load and against misbehaving clients: many replacements,
// tricklers, clients that stop reading, garbage, hostile settings and password guessing. It must
// keep serving, never cut a frame, and keep its descriptors and memory flat.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>

#include "common/wire_io.h"
#include "tests/integration/server_fixture.h"
#include "tests/integration/wire_client.h"

namespace lumivo {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

using ServerFaultsTest = HeadlessServerTest;

const ClientSettings kSmallView{0, 0, 240, 160, 240, 160, 1, 0};

// Logs in and returns the reply, or nothing.
std::optional<WireFrame> LogIn(WireClient& client, int port,
                               const ClientSettings& settings = kSmallView) {
    if (!client.Connect(port)) return std::nullopt;
    if (!client.SendFrame(PTYPE_INITIALIZATION, LoginPayload(kTestPassword, settings))) {
        return std::nullopt;
    }
    auto reply = client.ReadFrame(5s);
    if (!reply || reply->type != PTYPE_SERVERREPLY) return std::nullopt;
    return reply;
}

// Checks that the server still takes a new client: a fresh login gets its reply.
void ExpectServing(int port) {
    WireClient probe;
    EXPECT_TRUE(LogIn(probe, port)) << "the server no longer serves";
}

TEST_F(ServerFaultsTest, ThousandReplacementsKeepDescriptorsAndMemoryFlat) {
    auto server = StartServer();
    constexpr int kCycles = 1000;
    constexpr int kWarmUp = 50;
    auto previous = std::make_unique<WireClient>();
    ASSERT_TRUE(LogIn(*previous, port));
    int fdsAfterWarmUp = 0;
    long rssAfterWarmUp = 0;
    for (int i = 1; i <= kCycles; ++i) {
        auto next = std::make_unique<WireClient>();
        ASSERT_TRUE(LogIn(*next, port)) << "cycle " << i;
        // The newcomer took the old client's place: the old connection is closed.
        ASSERT_TRUE(previous->WaitForClose(5s)) << "cycle " << i;
        previous = std::move(next);
        if (i == kWarmUp) {
            fdsAfterWarmUp = CountOpenFds(server->Pid());
            rssAfterWarmUp = ResidentKilobytes(server->Pid());
        }
    }
    const int fds = CountOpenFds(server->Pid());
    const long rss = ResidentKilobytes(server->Pid());
    RecordProperty("fds_after_warmup", fdsAfterWarmUp);
    RecordProperty("fds_at_end", fds);
    RecordProperty("rss_kb_after_warmup", static_cast<int>(rssAfterWarmUp));
    RecordProperty("rss_kb_at_end", static_cast<int>(rss));
    std::printf("descriptors %d -> %d, resident memory %ld kB -> %ld kB over %d cycles\n",
                fdsAfterWarmUp, fds, rssAfterWarmUp, rss, kCycles - kWarmUp);
    EXPECT_EQ(fds, fdsAfterWarmUp);
#ifdef __SANITIZE_ADDRESS__
    const long allowedGrowthKb = 64 * 1024;  // the sanitizer's quarantine holds freed memory
#else
    const long allowedGrowthKb = 2 * 1024;
#endif
    EXPECT_LT(rss - rssAfterWarmUp, allowedGrowthKb);
    EXPECT_EQ(server->Stop(), 0);
}

TEST_F(ServerFaultsTest, TricklerIsDroppedAtTheDeadlineAndOthersAreServedAfter) {
    auto server = StartServer();
    WireClient trickler;
    ASSERT_TRUE(LogIn(trickler, port));
    const auto start = std::chrono::steady_clock::now();
    // A key record announced with 4 bytes, of which one comes now and one every second.
    ASSERT_TRUE(trickler.SendRaw({PTYPE_KEYINPUT, 0, 0, 0, 4, 0, 0, 0, 65}));
    for (int i = 0; i < 2; ++i) {
        std::this_thread::sleep_for(1s);
        trickler.SendRaw({0});
    }
    EXPECT_TRUE(server->WaitForLine("Timeout detected.", 10s));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 2900ms);
    EXPECT_LT(waited, 6s);
    EXPECT_TRUE(trickler.WaitForClose(5s));
    ExpectServing(port);
    EXPECT_EQ(server->Stop(), 0);
}

TEST_F(ServerFaultsTest, StrangerMidFrameDoesNotHoldTheServerFromSigterm) {
    // A login announced whole: 7 bytes of its header, or its header and 2 payload bytes.
    const std::vector<uint8_t> header{PTYPE_INITIALIZATION, 0, 0, 0, kInitializationSize, 0, 0, 0};
    const std::vector<uint8_t> sevenBytes(header.begin(), header.end() - 1);
    std::vector<uint8_t> partPayload = header;
    partPayload.insert(partPayload.end(), {1, 2});
    for (const std::vector<uint8_t>& stall : {sevenBytes, partPayload}) {
        SCOPED_TRACE(stall.size());
        auto server = StartServer();
        WireClient stranger;
        ASSERT_TRUE(stranger.Connect(port));
        ASSERT_TRUE(server->WaitForLine("Connected to client.", 5s));
        ASSERT_TRUE(stranger.SendRaw(stall));
        // Time for the bytes to reach the server and be read; a reader that waited for the rest
        // of the frame would now hold the thread for almost 3 s.
        std::this_thread::sleep_for(200ms);
        const auto start = std::chrono::steady_clock::now();
        ::kill(server->Pid(), SIGTERM);
        // The shutdown closes the connection first; then the process ends.
        EXPECT_TRUE(stranger.WaitForClose(2s));
        const auto answered = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(server->Wait(10s), 0);
        const auto exited = std::chrono::steady_clock::now() - start;
        std::printf("SIGTERM: connection closed after %lld ms, exit after %lld ms\n",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(answered).count()),
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(exited).count()));
        EXPECT_LT(answered, 100ms);
        EXPECT_LT(exited, 1500ms);
    }
}

TEST_F(ServerFaultsTest, DropTextOfAStrangerNeverReachesTheStatusOutput) {
    auto server = StartServer();
    WireClient stranger;
    ASSERT_TRUE(stranger.Connect(port));
    const std::string forged = "forged\nListening.\r\x1b[2J\tmove 1 1\x7f\xc3\xa9";
    std::vector<uint8_t> text(forged.begin(), forged.end());
    text.push_back(0);
    ASSERT_TRUE(stranger.SendFrame(PTYPE_DROPMESSAGE, text));
    EXPECT_TRUE(stranger.WaitForClose(5s));
    EXPECT_EQ(server->Stop(), 0);
    // Nothing of the text became a status line, or a line of its own.
    const auto& lines = server->Lines();
    for (const std::string& line : lines) EXPECT_EQ(line.find("forged"), std::string::npos);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Listening."), 1) << "only the start-up line";
    for (const std::string& line : lines) {
        for (const char c : line) {
            const auto u = static_cast<unsigned char>(c);
            EXPECT_TRUE(u >= 0x20 && u < 0x7f) << "byte " << static_cast<int>(u) << " in " << line;
        }
    }
}

TEST_F(ServerFaultsTest, ClientThatStopsReadingIsDroppedAndReadersGetWholeFrames) {
    // A large, hardly compressible screen, so that every preview is megabytes.
    RgbPicture noisy{1024, 768, std::vector<uint8_t>(1024 * 768 * 3)};
    std::mt19937 random(5);
    for (auto& b : noisy.rgb) b = static_cast<uint8_t>(random() & 0x3F);
    ASSERT_TRUE(WritePng(screenFile, noisy));
    auto server = StartServer();
    const ClientSettings wholeScreen{0, 0, 1024, 768, 1024, 768, 1, 0};

    // A client that keeps reading sees every frame whole: lengths agree, images start right.
    WireClient reader;
    ASSERT_TRUE(LogIn(reader, port, wholeScreen));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(reader.SendFrame(PTYPE_REQUESTFULLSHOT, {}));
    int previews = 0;
    while (previews < 5) {
        auto frame = reader.ReadFrame(20s);
        ASSERT_TRUE(frame) << "after " << previews << " previews";
        if (frame->type == PTYPE_SCREENPREVIEW) {
            ASSERT_GE(frame->payload.size(), 12u);
            EXPECT_EQ(GetI32(frame->payload.data()) + 4u, frame->payload.size());
            EXPECT_EQ(frame->payload[5], 'P');  // the PNG signature follows the length
            ++previews;
        } else {
            ASSERT_EQ(frame->type, PTYPE_BLOCKUPDATE);
            EXPECT_EQ(GetU16(frame->payload.data() + 4) + 8u, frame->payload.size());
        }
    }
    reader.Close();

    // A client that asks and never reads fills the queue and is dropped.
    WireClient sink;
    ASSERT_TRUE(LogIn(sink, port, wholeScreen));
    for (int i = 0; i < 200; ++i) {
        if (!sink.SendFrame(PTYPE_REQUESTFULLSHOT, {})) break;
    }
    std::string line;
    // Full or stalled, whichever comes first.
    EXPECT_TRUE(server->WaitForLineStartingWith("Send queue ", 120s, &line));
    ExpectServing(port);
    EXPECT_EQ(server->Stop(), 0);
}

TEST_F(ServerFaultsTest, GarbageAndOversizedLengthsNeverStopTheServer) {
    auto server = StartServer();
    std::mt19937 random(11);
    for (int round = 0; round < 20; ++round) {
        WireClient client;
        ASSERT_TRUE(client.Connect(port));
        if (round % 2) {
            ASSERT_TRUE(LogIn(client, port));
        }
        std::vector<uint8_t> garbage(1 + random() % 4096);
        for (auto& b : garbage) b = static_cast<uint8_t>(random());
        client.SendRaw(garbage);
        client.Close();
    }
    WireClient oversized;
    ASSERT_TRUE(LogIn(oversized, port));
    ASSERT_TRUE(oversized.SendRaw({PTYPE_VERIFYBLOCKS, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}));
    EXPECT_TRUE(server->WaitForLine("Oversized message (5, 2147483647)", 5s));
    EXPECT_TRUE(oversized.WaitForClose(5s));
    ExpectServing(port);
    EXPECT_EQ(server->Stop(), 0);
}

TEST_F(ServerFaultsTest, HostileSettingsAreServedWithoutHarm) {
    auto server = StartServer();
    const ClientSettings cases[] = {
        {0, 0, 0, 0, 0, 0, 2, 0},
        {-500, -500, -1, -1, -7, -7, 3, 0},
        {0, 0, 100000, 100000, 100000, 100000, 4, 0},
        {319, 199, 4000, 3000, 1, 1, 5, 0},
        {2147483647, -2147483647, 1, 2147483647, 2147483647, 1, 6, 0},
    };
    WireClient client;
    ASSERT_TRUE(LogIn(client, port, cases[0]));
    for (const auto& settings : cases) {
        const auto bytes = EncodeClientSettings(settings);
        ASSERT_TRUE(client.SendFrame(PTYPE_CLIENTSETTINGS, {bytes.begin(), bytes.end()}));
        ASSERT_TRUE(client.SendFrame(PTYPE_VERIFYBLOCKS, std::vector<uint8_t>(12, 0)));
        ASSERT_TRUE(client.SendFrame(PTYPE_REQUESTFULLSHOT, {}));
        uint8_t mouse[kMouseInputSize];
        BuildMouseInput({settings.regionX, settings.regionY, 3}, mouse);
        ASSERT_TRUE(client.SendFrame(PTYPE_MOUSEINPUT, {mouse, mouse + kMouseInputSize}));
        // Whatever comes back within a moment must be well framed; the client stays connected.
        const auto until = std::chrono::steady_clock::now() + 300ms;
        while (std::chrono::steady_clock::now() < until) {
            auto frame = client.ReadFrame(100ms);
            if (!frame) continue;
            EXPECT_TRUE(frame->type == PTYPE_BLOCKUPDATE || frame->type == PTYPE_SCREENPREVIEW);
        }
    }
    // Still logged in: the newest settings get a preview of the whole screen.
    ASSERT_TRUE(client.SendFrame(PTYPE_REQUESTFULLSHOT, {}));
    bool preview = false;
    for (int i = 0; i < 1000 && !preview; ++i) {
        auto frame = client.ReadFrame(5s);
        ASSERT_TRUE(frame);
        preview = frame->type == PTYPE_SCREENPREVIEW;
    }
    EXPECT_TRUE(preview);
    EXPECT_EQ(server->Stop(), 0);
}

TEST_F(ServerFaultsTest, RepeatedWrongPasswordsAreThrottledAndReported) {
    auto server = StartServer();
    for (int i = 0; i < 5; ++i) {
        WireClient guesser;
        ASSERT_TRUE(guesser.Connect(port));
        ASSERT_TRUE(guesser.SendFrame(PTYPE_INITIALIZATION, LoginPayload("guess", kSmallView)));
        auto drop = guesser.ReadFrame(5s);
        ASSERT_TRUE(drop);
        EXPECT_EQ(drop->type, PTYPE_DROPMESSAGE);
    }
    WireClient rightful;
    ASSERT_TRUE(rightful.Connect(port));
    ASSERT_TRUE(rightful.SendFrame(PTYPE_INITIALIZATION, LoginPayload(kTestPassword, kSmallView)));
    auto answer = rightful.ReadFrame(5s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, PTYPE_DROPMESSAGE);
    const std::string waitText = "Too many failed logins; wait 10 seconds and try again.";
    EXPECT_EQ(std::string(answer->payload.begin(), answer->payload.end()),
              std::string(waitText.c_str(), waitText.size() + 1));
    // Each refusal is a line of the server's output, with the peer's address and the reason.
    EXPECT_TRUE(server->WaitForLine("Login refused from 127.0.0.1: invalid password.", 5s));
    EXPECT_TRUE(server->WaitForLine(
        "Login refused from 127.0.0.1: invalid password; locked out for 10 seconds.", 5s));
    EXPECT_TRUE(server->WaitForLine(
        "Login refused from 127.0.0.1: locked out after 5 failed logins in a row.", 5s));
    EXPECT_EQ(server->Stop(), 0);
}

}  // namespace
}  // namespace lumivo
