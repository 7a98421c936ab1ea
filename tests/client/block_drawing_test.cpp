#include "client/block_drawing.h"

#include <gtest/gtest.h>

#include "client_test_support.h"

namespace lumivo::test {
namespace {

// Whether the back buffer holds image at column x, memory row y (image row i at row y + i).
::testing::AssertionResult HoldsImage(const CMemoryBackBuffer& buffer, const TestImage& image,
                                      int x, int y) {
    for (int i = 0; i < image.height; ++i) {
        for (int j = 0; j < image.width; ++j) {
            const uint8_t* got = buffer.PixelAt(x + j, y + i);
            const uint8_t* want = image.At(j, i);
            if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) {
                return ::testing::AssertionFailure()
                       << "pixel (" << j << ", " << i << ") of the image differs";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

bool BufferIsBlack(const CMemoryBackBuffer& buffer) {
    for (uint8_t b : buffer.Bytes()) {
        if (b != 0) return false;
    }
    return true;
}

class DrawBlockTest : public ::testing::Test {
  protected:
    void SetUp() override { h.LogIn(32, 1024, 768); }  // 33 x 25 blocks, view 240 x 268
    void SendBlock(uint16_t index, uint8_t version, const TestImage& image) {
        h.ServerSends(
            PTYPE_BLOCKUPDATE,
            BlockUpdatePayload(index, version, h.State().settingsSequence, EncodePng(image)));
    }
    uint16_t Index(int column, int row) { return static_cast<uint16_t>(row * 33 + column); }
    ClientHarness h;
};

TEST_F(DrawBlockTest, PlacesBlocksByTheGridAtEveryEdge) {
    struct Case {
        int regionX, regionY;
        int column, row;
        int width, height;
        bool drawn;
        int x, y;  // where it lands when drawn
    };
    const Case cases[] = {
        {16, 16, 0, 0, 16, 16, true, 0, 0},    // cut by the left and lower edges
        {0, 0, 0, 0, 32, 32, true, 0, 0},      // bottom-left corner
        {0, 0, 7, 0, 32, 32, false, 0, 0},     // x 224 + 32 > 240
        {0, 0, 7, 0, 16, 32, true, 224, 0},    // right edge met exactly
        {0, 0, 0, 8, 32, 12, true, 0, 256},    // top edge met exactly (256 + 12 = 268)
        {0, 0, 0, 8, 32, 32, false, 0, 0},     // over the top edge
        {8, 0, 0, 0, 32, 32, false, 0, 0},     // x = -8 with a whole block: left out
        {8, 0, 0, 0, 24, 32, true, 0, 0},      // narrowed: -8 + 8 = 0
        {100, 50, 3, 1, 32, 32, false, 0, 0},  // x = -4, y = -18 with a whole block
        {96, 32, 3, 1, 32, 32, true, 0, 0},    // exactly at the region's corner
        {0, 0, 32, 24, 32, 32, false, 0, 0},   // far outside the view
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.regionX << "," << c.regionY << " block " << c.column
                                        << "," << c.row << " " << c.width << "x" << c.height);
        h.View().regionX = c.regionX;
        h.View().regionY = c.regionY;
        h.client.View().RecreateBackBuffer();
        std::fill(h.View().blockVersions.begin(), h.View().blockVersions.end(), 3);
        const TestImage image = PatternImage(c.width, c.height, c.column * 7 + c.row);
        SendBlock(Index(c.column, c.row), 9, image);
        const bool drawn = c.drawn;
        EXPECT_EQ(h.View().blockVersions[Index(c.column, c.row)], drawn ? 9 : 3);
        EXPECT_EQ(h.View().repaintPending, drawn);
        if (drawn) {
            EXPECT_TRUE(HoldsImage(h.buffer, image, c.x, c.y));
        } else {
            EXPECT_TRUE(BufferIsBlack(h.buffer));
        }
        h.View().repaintPending = false;
    }
}

TEST_F(DrawBlockTest, IndicesOutsideTheGridAreNeverWritten) {
    const size_t blocks = h.View().blockVersions.size();
    for (uint16_t index :
         {static_cast<uint16_t>(blocks), static_cast<uint16_t>(blocks + 1), uint16_t{65535}}) {
        SendBlock(index, 9, PatternImage(32, 32, 1));
        h.ServerSends(PTYPE_BLOCKUPDATE, BlockUpdatePayload(index, 9, 12345, {}));
    }
    EXPECT_EQ(h.View().blockVersions.size(), blocks);
    EXPECT_EQ(h.View().blockVersions, std::vector<uint8_t>(blocks, 0));
    EXPECT_TRUE(BufferIsBlack(h.buffer));
    EXPECT_TRUE(h.messages.texts.empty());
}

TEST_F(DrawBlockTest, StaleSequenceClearsTheEntryAndDrawsNothing) {
    SendBlock(Index(1, 1), 4, PatternImage(32, 32, 2));
    ASSERT_EQ(h.View().blockVersions[Index(1, 1)], 4);
    h.View().repaintPending = false;
    const TestImage other = PatternImage(32, 32, 90);
    for (uint16_t sequence : {static_cast<uint16_t>(h.State().settingsSequence - 1),
                              static_cast<uint16_t>(h.State().settingsSequence + 1)}) {
        h.ServerSends(PTYPE_BLOCKUPDATE,
                      BlockUpdatePayload(Index(1, 1), 5, sequence, EncodePng(other)));
        EXPECT_EQ(h.View().blockVersions[Index(1, 1)], 0);
        EXPECT_FALSE(h.View().repaintPending);
        EXPECT_TRUE(HoldsImage(h.buffer, PatternImage(32, 32, 2), 32, 32));
    }
}

TEST_F(DrawBlockTest, PreviewModeAndClosedViewLeaveEverythingAlone) {
    h.View().previewMode = true;
    SendBlock(0, 4, PatternImage(32, 32, 2));
    EXPECT_EQ(h.View().blockVersions[0], 0);
    EXPECT_TRUE(BufferIsBlack(h.buffer));
    h.View().previewMode = false;
    h.View().viewExists = false;
    SendBlock(0, 4, PatternImage(32, 32, 2));
    EXPECT_EQ(h.View().blockVersions[0], 0);
    EXPECT_TRUE(BufferIsBlack(h.buffer));
}

TEST_F(DrawBlockTest, RefusedImagesDoNotSpoilTheNextOne) {
    const std::vector<std::vector<uint8_t>> refused = {
        EncodePngRaw(32, 32, PNG_COLOR_TYPE_GRAY, 8, {1, 2, 3}),
        EncodePngRaw(32, 32, PNG_COLOR_TYPE_PALETTE, 8, {1, 2, 3}),
        EncodePngRaw(32, 32, PNG_COLOR_TYPE_RGB, 16, {1, 2, 3}),
        [] {
            auto png = EncodePng(PatternImage(32, 32, 4));
            png.resize(png.size() / 2);  // truncated
            return png;
        }(),
        {},
        std::vector<uint8_t>(100, 0xff),
        EncodePng(PatternImage(241, 1, 0)),  // wider than the view: never fits
    };
    for (const auto& image : refused) {
        h.ServerSends(PTYPE_BLOCKUPDATE,
                      BlockUpdatePayload(0, 6, h.State().settingsSequence, image));
        EXPECT_EQ(h.View().blockVersions[0], 0);
        EXPECT_TRUE(BufferIsBlack(h.buffer));
    }
    const TestImage good = PatternImage(32, 32, 11);
    SendBlock(0, 6, good);
    EXPECT_EQ(h.View().blockVersions[0], 6);
    EXPECT_TRUE(HoldsImage(h.buffer, good, 0, 0));
    EXPECT_TRUE(h.messages.texts.empty());
}

TEST(DrawBlockJpeg, JpegServerBlocksDecodeWithTheJpegDecoder) {
    ClientHarness h;
    h.LogIn(32, 1024, 768, 1);
    // A flat block survives the lossy coding closely.
    TestImage flat{32, 32, std::vector<uint8_t>(32 * 32 * 3)};
    for (size_t i = 0; i < flat.samples.size(); i += 3) {
        flat.samples[i] = 200, flat.samples[i + 1] = 100, flat.samples[i + 2] = 30;
    }
    h.ServerSends(PTYPE_BLOCKUPDATE,
                  BlockUpdatePayload(1, 2, h.State().settingsSequence, EncodeJpeg(flat, 95)));
    EXPECT_EQ(h.View().blockVersions[1], 2);
    const uint8_t* p = h.buffer.PixelAt(40, 10);
    EXPECT_NEAR(p[0], 200, 4);
    EXPECT_NEAR(p[1], 100, 4);
    EXPECT_NEAR(p[2], 30, 4);
    // A PNG is no JPEG.
    h.ServerSends(PTYPE_BLOCKUPDATE, BlockUpdatePayload(2, 2, h.State().settingsSequence,
                                                        EncodePng(PatternImage(32, 32, 1))));
    EXPECT_EQ(h.View().blockVersions[2], 0);
}

TEST(DrawBlockNoBuffer, TableGoesOnWithoutABackBuffer) {
    ClientHarness h;
    h.buffer.allowCreate = false;
    h.LogIn();
    ASSERT_EQ(h.buffer.Pixels(), nullptr);
    h.ServerSends(PTYPE_BLOCKUPDATE, BlockUpdatePayload(0, 3, h.State().settingsSequence,
                                                        EncodePng(PatternImage(32, 32, 1))));
    h.ServerSends(PTYPE_SCREENPREVIEW, PreviewPayload(EncodePng(PatternImage(240, 268, 1))));
    EXPECT_EQ(h.View().blockVersions[0], 0);
    EXPECT_FALSE(h.View().previewMode);
    h.ClearSent();
    h.VerifyTick();
    EXPECT_EQ(h.SentOfType(PTYPE_VERIFYBLOCKS).size(), 1u);
    EXPECT_FALSE(h.client.View().OnPaint());
}

TEST(DrawPreview, FirstRowLandsAtTheBottomAndPreviewModeGoesOn) {
    ClientHarness h;
    h.LogIn();
    h.View().blockVersions[3] = 8;
    const TestImage image = PatternImage(240, 268, 17);
    h.ServerSends(PTYPE_SCREENPREVIEW, PreviewPayload(EncodePng(image)));
    EXPECT_TRUE(h.View().previewMode);
    EXPECT_TRUE(h.View().repaintPending);
    EXPECT_TRUE(HoldsImage(h.buffer, image, 0, 0));
    EXPECT_EQ(h.View().blockVersions[3], 8) << "a preview leaves the table alone";
    // Blocks are ignored until the tap.
    h.ServerSends(PTYPE_BLOCKUPDATE, BlockUpdatePayload(0, 3, h.State().settingsSequence,
                                                        EncodePng(PatternImage(32, 32, 1))));
    EXPECT_TRUE(HoldsImage(h.buffer, image, 0, 0));
}

TEST(DrawPreview, PreviewOfTheOtherOrientationIsClipped) {
    ClientHarness h;
    h.LogIn();  // portrait 240 x 268
    const TestImage image = PatternImage(320, 188, 5);
    h.ServerSends(PTYPE_SCREENPREVIEW, PreviewPayload(EncodePng(image)));
    ASSERT_TRUE(h.View().previewMode);
    TestImage inside{240, 188, {}};
    for (int i = 0; i < 188; ++i) {
        inside.samples.insert(inside.samples.end(), image.At(0, i), image.At(240, i));
    }
    EXPECT_TRUE(HoldsImage(h.buffer, inside, 0, 0));
}

TEST(DrawPreview, UndecodablePreviewIsIgnored) {
    ClientHarness h;
    h.LogIn();
    for (const auto& image : {std::vector<uint8_t>{}, std::vector<uint8_t>(50, 7),
                              EncodePng(PatternImage(5000, 1, 0))}) {
        h.ServerSends(PTYPE_SCREENPREVIEW, PreviewPayload(image));
        EXPECT_FALSE(h.View().previewMode);
        EXPECT_TRUE(BufferIsBlack(h.buffer));
    }
}

}  // namespace
}  // namespace lumivo::test
