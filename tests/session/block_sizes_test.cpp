// At every block size the settings allow, in both formats, the client shows the server's screen:
// every block of its view arrives and is drawn where it belongs, exactly for PNG and close for
// JPEG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "client/block_decoder.h"
#include "common/pixel_view.h"
#include "server/block_encoder.h"
#include "tests/session/core_pair.h"

namespace lumivo {
namespace {

using test::CorePair;

struct SizeCase {
    int32_t blockSize;
    int32_t useJpeg;
};

std::string Name(const SizeCase& c) {
    return std::to_string(c.blockSize) + (c.useJpeg != 0 ? " JPEG" : " PNG");
}

void PrintTo(const SizeCase& c, std::ostream* out) {
    *out << Name(c);
}

std::vector<SizeCase> Cases() {
    std::vector<SizeCase> cases;
    for (int32_t jpeg = 0; jpeg < 2; ++jpeg) {
        for (int32_t size = kBlockSizeRange.min; size <= 16; ++size) cases.push_back({size, jpeg});
        for (int32_t size : {24, 31, 32, 64, 96, 147, 148, kBlockSizeRange.max}) {
            cases.push_back({size, jpeg});
        }
    }
    return cases;
}

// The largest difference of a sample between the client's back buffer and what the JPEG of each
// block of the view decodes to, the blocks cut from the server's view of the screen as the grid
// cuts them (the view lies at the screen's corner, so block edges are multiples of the size).
int WorstAgainstJpegOfEachBlock(CorePair& pair, int side, int quality) {
    const std::vector<uint8_t> view = pair.ViewOfScreen();
    const ViewState& v = pair.client.State().view;
    const ConstPixelView whole = PackedView(view.data(), v.viewWidth, v.viewHeight);
    const ConstPixelView shown =
        PackedView(static_cast<const uint8_t*>(pair.buffer.Pixels()), v.viewWidth, v.viewHeight);
    CImageEncoder encoder;
    CImageDecoder decoder;
    std::vector<uint8_t> stream(1 << 20);
    int worst = 0;
    for (int y = 0; y < v.viewHeight; y += side) {
        for (int x = 0; x < v.viewWidth; x += side) {
            const int w = std::min(side, v.viewWidth - x);
            const int h = std::min(side, v.viewHeight - y);
            const int length = encoder.EncodeJpeg(whole.Part(x, y, w, h), stream.data(),
                                                  static_cast<int>(stream.size()), quality);
            if (length <= 0 || !decoder.DecodeJpeg(stream.data(), length)) return 255;
            const ConstPixelView& expected = decoder.Picture();
            for (int row = 0; row < h; ++row) {
                for (int k = 0; k < w * 3; ++k) {
                    const int e = std::abs(int{expected.Row(row)[k]} -
                                           int{shown.Part(x, y, w, h).Row(row)[k]});
                    worst = std::max(worst, e);
                }
            }
        }
    }
    return worst;
}

class BlockSizesTest : public testing::TestWithParam<SizeCase> {};

TEST_P(BlockSizesTest, TheClientShowsTheScreen) {
    constexpr int kQuality = 75;
    const SizeCase c = GetParam();
    CorePair pair(640, 480);
    test::PaintDesktop(pair.screen, 640, 480, c.blockSize);
    ServerConfig& config = pair.server.Config();
    config.blockSize = c.blockSize;
    config.useJpeg = c.useJpeg;
    config.jpegQuality = kQuality;
    config.maxBlocksPerFrame = 4096;
    pair.Connect();
    ASSERT_EQ(pair.client.State().server.blockSize, c.blockSize) << Name(c);
    // The view is 240 x 268 at the screen's corner: with blocks of 4 that is 60 x 67 blocks,
    // sent as one pass per frame once their hold-off allows.
    ASSERT_TRUE(pair.FramesUntilViewComplete(20)) << Name(c) << ": blocks missing";
    const CorePair::Difference d = pair.CompareWithScreen(c.blockSize);
    if (c.useJpeg == 0) {
        EXPECT_EQ(d.worstSample, 0) << Name(c);
    } else {
        // Each block shows its own JPEG, at its own place; a block left undrawn (black
        // against samples of 64 and more) or drawn elsewhere is off by far more than that.
        EXPECT_EQ(WorstAgainstJpegOfEachBlock(pair, c.blockSize, kQuality), 0) << Name(c);
        EXPECT_LT(d.worstBlockMean, 48.0) << Name(c);
    }
    EXPECT_TRUE(pair.messages.texts.empty()) << Name(c) << ": " << pair.Messages();
}

INSTANTIATE_TEST_SUITE_P(EveryBlockSize, BlockSizesTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<SizeCase>& param) {
                             return std::string(param.param.useJpeg != 0 ? "Jpeg" : "Png") +
                                    std::to_string(param.param.blockSize);
                         });

}  // namespace
}  // namespace lumivo
