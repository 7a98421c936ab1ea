// A client logged into the real headless server rebuilds its view from the block updates alone:
// the result equals the region of the screen picture, cut (and scaled) as the server does it.
#include <gtest/gtest.h>

#include <set>

#include "common/wire_io.h"
#include "server/box_scaler.h"
#include "tests/integration/server_fixture.h"
#include "tests/integration/wire_client.h"

namespace lumivo {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

using ServerViewTest = HeadlessServerTest;

// The region of a top-down RGB picture as the server holds it: packed, bottom-up, blue-green-red.
// The blocks carry these bytes as they stand (stream "red" is blue), so a plain decode of a block
// yields exactly this layout.
std::vector<uint8_t> RegionBottomUp(const RgbPicture& screen, const ClientSettings& s) {
    std::vector<uint8_t> out(static_cast<size_t>(s.regionWidth) * s.regionHeight * 3);
    for (int k = 0; k < s.regionHeight; ++k) {
        const int sy = s.regionY + s.regionHeight - 1 - k;
        const uint8_t* src = &screen.rgb[(static_cast<size_t>(sy) * screen.width + s.regionX) * 3];
        uint8_t* dst = &out[static_cast<size_t>(k) * s.regionWidth * 3];
        for (int i = 0; i < s.regionWidth; ++i) {
            dst[i * 3 + 0] = src[i * 3 + 2];
            dst[i * 3 + 1] = src[i * 3 + 1];
            dst[i * 3 + 2] = src[i * 3 + 0];
        }
    }
    return out;
}

std::vector<uint8_t> ExpectedView(const RgbPicture& screen, const ClientSettings& s) {
    const auto region = RegionBottomUp(screen, s);
    if (s.viewWidth == s.regionWidth && s.viewHeight == s.regionHeight) return region;
    std::vector<uint8_t> view(static_cast<size_t>(s.viewWidth) * s.viewHeight * 3);
    EXPECT_TRUE(ScaleImage(region.data(), s.regionWidth, s.regionHeight, view.data(), s.viewWidth,
                           s.viewHeight));
    return view;
}

// Reads block updates until every block that meets the view has come, placing each decoded
// image into the view by the grid formulas. Returns the assembled view.
std::vector<uint8_t> AssembleView(WireClient& client, const ServerReply& reply,
                                  const ClientSettings& s) {
    const int bs = reply.blockSize;
    const int perRow = reply.screenWidth / bs + 1;
    const int perColumn = reply.screenHeight / bs + 1;
    std::set<int> missing;
    for (int p = 0; p < perRow * perColumn; ++p) {
        const int x = (p % perRow) * bs - s.regionX;
        const int y = (p / perRow) * bs - s.regionY;
        if (x < s.viewWidth && y < s.viewHeight && x + bs > 0 && y + bs > 0) missing.insert(p);
    }
    std::vector<uint8_t> view(static_cast<size_t>(s.viewWidth) * s.viewHeight * 3, 0);
    while (!missing.empty()) {
        auto frame = client.ReadFrame(10s);
        if (!frame) {
            ADD_FAILURE() << missing.size() << " blocks never came";
            break;
        }
        if (frame->type != PTYPE_BLOCKUPDATE) continue;
        const auto header = ParseBlockUpdateHeader(frame->payload.data(),
                                                   static_cast<int32_t>(frame->payload.size()));
        EXPECT_EQ(header->settingsSequence, s.settingsSequence);
        RgbPicture block;
        if (!DecodePngBytes(frame->payload.data() + 8, header->imageLength, block)) {
            ADD_FAILURE() << "block " << header->blockIndex << " is no RGB PNG";
            continue;
        }
        const int p = header->blockIndex;
        const int x = std::max(0, (p % perRow) * bs - s.regionX);
        const int y = std::max(0, (p / perRow) * bs - s.regionY);
        EXPECT_LE(x + block.width, s.viewWidth);
        EXPECT_LE(y + block.height, s.viewHeight);
        for (int k = 0; k < block.height; ++k) {
            std::copy(&block.rgb[static_cast<size_t>(k) * block.width * 3],
                      &block.rgb[static_cast<size_t>(k + 1) * block.width * 3],
                      &view[(static_cast<size_t>(y + k) * s.viewWidth + x) * 3]);
        }
        missing.erase(p);
    }
    return view;
}

TEST_F(ServerViewTest, BlocksRebuildTheViewExactly) {
    ServerConfig config = DefaultTestConfig();
    config.blockSize = 32;
    config.maxBlocksPerFrame = 16;
    StoreConfig(config);
    auto server = StartServer();

    const ClientSettings cases[] = {
        {0, 0, 240, 160, 240, 160, 1, 0},    // pixel for pixel, from the corner
        {45, 27, 200, 150, 200, 150, 2, 0},  // an origin off the block grid
        {10, 5, 240, 160, 300, 190, 3, 0},   // shrunk
        {100, 60, 200, 130, 120, 90, 4, 0},  // stretched
    };
    for (const auto& settings : cases) {
        WireClient client;
        ASSERT_TRUE(client.Connect(port));
        ASSERT_TRUE(client.SendFrame(PTYPE_INITIALIZATION, LoginPayload(kTestPassword, settings)));
        auto replyFrame = client.ReadFrame(5s);
        ASSERT_TRUE(replyFrame);
        const auto reply = ParseServerReply(replyFrame->payload.data(), 16);
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, (ServerReply{32, screen.width, screen.height, 0}));
        EXPECT_EQ(AssembleView(client, *reply, settings), ExpectedView(screen, settings))
            << "region " << settings.regionX << "," << settings.regionY << " "
            << settings.regionWidth << "x" << settings.regionHeight << " view "
            << settings.viewWidth << "x" << settings.viewHeight;
    }
    EXPECT_EQ(server->Stop(), 0);
}

}  // namespace
}  // namespace lumivo
