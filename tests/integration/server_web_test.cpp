// The real headless server and a browser's connections on its one port: the page and its files
// over HTTP, the framed protocol inside WebSocket messages, and native clients beside them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "common/messages.h"
#include "server/server_session.h"
#include "tests/integration/server_fixture.h"
#include "tests/integration/web_client.h"
#include "tests/integration/wire_client.h"

namespace lumivo {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

// The server runs with a shortened newcomer login time, so that the deadlines come soon.
constexpr auto kLoginTime = 3000ms;

class ServerWebTest : public HeadlessServerTest {
  protected:
    ServerWebTest() {
        serverEnv[CServerSession::kNewcomerLoginTestVariable] = std::to_string(kLoginTime.count());
    }
};

// The picture of the fixture (320 x 200) in a view of its own size: 4 x 3 blocks of 96.
const ClientSettings kWholeView{0, 0, 320, 200, 320, 200, 1, 0};
constexpr int kBlocks = 12;

std::string SourceFile(const std::string& relative) {
    const char* root = std::getenv("LUMIVO_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/" + relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads frames until every block of the view has come once; false when they do not within
// timeout.
bool ReceiveEveryBlock(WebSocketClient& client, std::chrono::milliseconds timeout) {
    std::set<int> seen;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (static_cast<int>(seen.size()) < kBlocks) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        const auto frame = client.ReadFrame(left);
        if (!frame) return false;
        if (frame->type != PTYPE_BLOCKUPDATE) continue;
        const auto header = ParseBlockUpdateHeader(frame->payload.data(),
                                                   static_cast<int32_t>(frame->payload.size()));
        if (!header) return false;
        seen.insert(header->blockIndex);
    }
    return true;
}

TEST_F(ServerWebTest, ServesThePageAndABrowserLogsInOverAWebSocket) {
    auto server = StartServer();
    const auto page = FetchPage(port, "/", 10s);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, SourceFile("web/index.html"));
    EXPECT_NE(page->head.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(page->head.find("Content-Security-Policy: default-src 'self'"), std::string::npos);
    const auto missing = FetchPage(port, "/missing.js", 10s);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);

    WebSocketClient browser;
    ASSERT_TRUE(browser.Open(port));
    // The login cut across two messages.
    ASSERT_TRUE(browser.SendFrame(PTYPE_INITIALIZATION, LoginPayload("secret", kWholeView), 5));
    const auto reply = browser.ReadFrame(10s);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->type, PTYPE_SERVERREPLY);
    EXPECT_EQ(ParseServerReply(reply->payload.data(), 16), (ServerReply{96, 320, 200, 0}));
    EXPECT_TRUE(ReceiveEveryBlock(browser, 10s));

    uint8_t mouse[kMouseInputSize];
    BuildMouseInput({10, 20, kMouseLeft}, mouse);
    ASSERT_TRUE(browser.SendFrame(PTYPE_MOUSEINPUT, {mouse, mouse + kMouseInputSize}));
    EXPECT_TRUE(server->WaitForLine("move 10 20", 10s));
    EXPECT_TRUE(server->WaitForLine("left down", 10s));
    ASSERT_TRUE(browser.SendFrame(PTYPE_REQUESTFULLSHOT, {}));
    std::optional<WireFrame> preview;
    while ((preview = browser.ReadFrame(10s)) && preview->type != PTYPE_SCREENPREVIEW) {
    }
    EXPECT_TRUE(preview);

    browser.Wire().Close();
    EXPECT_TRUE(server->WaitForLine("Disconnected.", 10s));
    EXPECT_EQ(server->Stop(SIGTERM), 0);
}

TEST_F(ServerWebTest, BrowsersThatDoNotLogInLeaveANativeClientServedAndGoAtTheDeadline) {
    auto server = StartServer();
    WireClient native;
    ASSERT_TRUE(native.Connect(port));
    ASSERT_TRUE(native.SendFrame(PTYPE_INITIALIZATION, LoginPayload("secret", kWholeView)));
    const auto reply = native.ReadFrame(10s);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->type, PTYPE_SERVERREPLY);

    // A page fetched beside the session, a connection left open after it, and a WebSocket
    // that never logs in.
    const auto page = FetchPage(port, "/", 10s);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    WireClient idle;
    ASSERT_TRUE(idle.Connect(port));
    ASSERT_TRUE(idle.SendRaw({'G', 'E', 'T', ' ', '/'}));
    WebSocketClient silent;
    const auto connecting = std::chrono::steady_clock::now();  // before the server's accept
    ASSERT_TRUE(silent.Open(port));

    // The native client is served all the while: a preview on request.
    ASSERT_TRUE(native.SendFrame(PTYPE_REQUESTFULLSHOT, {}));
    std::optional<WireFrame> frame;
    while ((frame = native.ReadFrame(10s)) && frame->type != PTYPE_SCREENPREVIEW) {
    }
    ASSERT_TRUE(frame);

    EXPECT_TRUE(silent.Wire().WaitForClose(kLoginTime + 10s));
    // Not before its login time (less the server's tick of 1 ms).
    EXPECT_GE(std::chrono::steady_clock::now() - connecting, kLoginTime - 2ms);
    EXPECT_TRUE(idle.WaitForClose(10s));
    ASSERT_TRUE(native.SendFrame(PTYPE_REQUESTFULLSHOT, {}));
    while ((frame = native.ReadFrame(10s)) && frame->type != PTYPE_SCREENPREVIEW) {
    }
    EXPECT_TRUE(frame);
    EXPECT_EQ(server->Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace lumivo
