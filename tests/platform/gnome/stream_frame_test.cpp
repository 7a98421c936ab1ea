#include "platform/gnome/stream_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumivo {
namespace {

// A 4-byte-per-pixel buffer whose pixel (x, y) has blue x*16+y, green 100+y, red 200+x, laid
// out in order, rows stride bytes apart (the gap filled with 0xEE).
std::vector<uint8_t> MakeBuffer(StreamPixelOrder order, int width, int height, size_t stride,
                                int salt = 0) {
    std::vector<uint8_t> bytes(stride * height, 0xEE);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t b = static_cast<uint8_t>(x * 16 + y + salt);
            const uint8_t g = static_cast<uint8_t>(100 + y + salt);
            const uint8_t r = static_cast<uint8_t>(200 + x + salt);
            uint8_t* p = &bytes[y * stride + x * 4];
            const uint8_t px[4][4] = {
                {b, g, r, 0x77}, {r, g, b, 0x77}, {0x77, r, g, b}, {0x77, b, g, r}};
            for (int i = 0; i < 4; ++i) p[i] = px[static_cast<int>(order)][i];
        }
    }
    return bytes;
}

// The blue, green, red bytes a copy of (x, y) must hold for MakeBuffer's picture.
std::vector<uint8_t> Expected(int x, int y, int salt = 0) {
    return {static_cast<uint8_t>(x * 16 + y + salt), static_cast<uint8_t>(100 + y + salt),
            static_cast<uint8_t>(200 + x + salt)};
}

std::vector<uint8_t> PixelAt(const std::vector<uint8_t>& bottomUp, int width, int height, int x,
                             int y) {
    const uint8_t* p = &bottomUp[((height - 1 - y) * width + x) * 3];
    return {p[0], p[1], p[2]};
}

TEST(StreamFrameTest, EveryByteOrderComesOutBlueGreenRedBottomUp) {
    for (const StreamPixelOrder order : {StreamPixelOrder::kBgrx, StreamPixelOrder::kRgbx,
                                         StreamPixelOrder::kXrgb, StreamPixelOrder::kXbgr}) {
        CStreamFrame frame;
        ASSERT_TRUE(frame.SetFormat(5, 3, order));
        const auto buffer = MakeBuffer(order, 5, 3, 5 * 4 + 12);
        ASSERT_TRUE(frame.TakeBuffer(buffer.data(), 5 * 4 + 12, 3, nullptr, 0));
        std::vector<uint8_t> out(5 * 3 * 3);
        ASSERT_TRUE(frame.CopyRectTo(0, 0, PackedView(out.data(), 5, 3)));
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                EXPECT_EQ(PixelAt(out, 5, 3, x, y), Expected(x, y))
                    << static_cast<int>(order) << " at " << x << "," << y;
            }
        }
    }
}

TEST(StreamFrameTest, PartsPastThePictureAreBlackAndRowsKeepTheirStride) {
    CStreamFrame frame;
    ASSERT_TRUE(frame.SetFormat(4, 3, StreamPixelOrder::kBgrx));
    const auto buffer = MakeBuffer(StreamPixelOrder::kBgrx, 4, 3, 16);
    ASSERT_TRUE(frame.TakeBuffer(buffer.data(), 16, 3, nullptr, 0));
    // A 3 x 4 rectangle from (2, -1) into rows 12 bytes apart (3 bytes between rows untouched).
    std::vector<uint8_t> out(12 * 4, 0x55);
    ASSERT_TRUE(frame.CopyRectTo(2, -1, PixelView{out.data(), 3, 4, 12}));
    for (int k = 0; k < 4; ++k) {
        const int y = 2 - k;  // row k from the bottom shows screen row -1 + (3 - k)
        for (int i = 0; i < 3; ++i) {
            const uint8_t* p = &out[k * 12 + i * 3];
            const std::vector<uint8_t> got{p[0], p[1], p[2]};
            const int x = 2 + i;
            if (x < 4 && y >= 0) {
                EXPECT_EQ(got, Expected(x, y)) << x << "," << y;
            } else {
                EXPECT_EQ(got, (std::vector<uint8_t>{0, 0, 0})) << x << "," << y;
            }
        }
        EXPECT_EQ(out[k * 12 + 9], 0x55);
    }
    // Wholly outside: all black, still a success.
    ASSERT_TRUE(frame.CopyRectTo(10, 10, PixelView{out.data(), 3, 4, 12}));
    EXPECT_EQ(out[0], 0);
}

TEST(StreamFrameTest, ReportsFollowTheBuffersDamage) {
    CStreamFrame frame;
    ScreenChanges changes;
    ASSERT_TRUE(frame.SetFormat(8, 6, StreamPixelOrder::kBgrx));
    std::vector<uint8_t> out(8 * 6 * 3);
    EXPECT_FALSE(frame.CopyRectTo(0, 0, PackedView(out.data(), 8, 6))) << "no picture yet";
    EXPECT_TRUE(frame.HasChanges());
    // The first buffer of a format counts as a change everywhere, whatever damage it lists.
    const auto first = MakeBuffer(StreamPixelOrder::kBgrx, 8, 6, 32);
    const ScreenRect small{1, 1, 1, 1};
    ASSERT_TRUE(frame.TakeBuffer(first.data(), 32, 6, &small, 1));
    frame.TakeChanges(changes);
    EXPECT_FALSE(changes.known);
    frame.TakeChanges(changes);
    EXPECT_TRUE(changes.known);
    EXPECT_TRUE(changes.rects.empty());
    EXPECT_FALSE(frame.HasChanges());

    // Damage is reported clipped to the picture, over every buffer since the last report; the
    // picture is the newest buffer.
    const auto second = MakeBuffer(StreamPixelOrder::kBgrx, 8, 6, 32, 1);
    const auto third = MakeBuffer(StreamPixelOrder::kBgrx, 8, 6, 32, 2);
    const ScreenRect damage[] = {{6, 4, 5, 5}, {20, 20, 3, 3}};
    const ScreenRect more{0, 0, 2, 1};
    ASSERT_TRUE(frame.TakeBuffer(second.data(), 32, 6, damage, 2));
    ASSERT_TRUE(frame.TakeBuffer(third.data(), 32, 6, &more, 1));
    EXPECT_TRUE(frame.Uses(third.data()));
    EXPECT_TRUE(frame.HasChanges());
    frame.TakeChanges(changes);
    EXPECT_TRUE(changes.known);
    EXPECT_EQ(changes.rects, (std::vector<ScreenRect>{{6, 4, 2, 2}, {0, 0, 2, 1}}));
    ASSERT_TRUE(frame.CopyRectTo(0, 0, PackedView(out.data(), 8, 6)));
    EXPECT_EQ(PixelAt(out, 8, 6, 5, 4), Expected(5, 4, 2));

    // A buffer that says nothing of its damage, or lists too many rectangles, changes everything.
    const std::vector<ScreenRect> many(CStreamFrame::kMaxChangeRects + 1, ScreenRect{0, 0, 1, 1});
    const struct {
        const ScreenRect* rects;
        size_t count;
    } wholeCases[] = {{nullptr, 0}, {many.data(), many.size()}};
    for (const auto& c : wholeCases) {
        ASSERT_TRUE(frame.TakeBuffer(second.data(), 32, 6, c.rects, c.count));
        frame.TakeChanges(changes);
        EXPECT_FALSE(changes.known) << c.count;
    }
    // A stream that failed: the next report is unknown.
    frame.MarkUnknown();
    frame.TakeChanges(changes);
    EXPECT_FALSE(changes.known);
}

TEST(StreamFrameTest, PictureOutlivesItsBufferAndItsFormat) {
    CStreamFrame frame;
    ASSERT_TRUE(frame.SetFormat(4, 4, StreamPixelOrder::kBgrx));
    auto buffer = MakeBuffer(StreamPixelOrder::kBgrx, 4, 4, 20);
    // A buffer with rows too short for the width is refused; one with fewer rows shows those.
    EXPECT_FALSE(frame.TakeBuffer(buffer.data(), 12, 4, nullptr, 0));
    EXPECT_FALSE(frame.HasPicture());
    ASSERT_TRUE(frame.TakeBuffer(buffer.data(), 20, 2, nullptr, 0));
    std::vector<uint8_t> out(4 * 4 * 3, 0x55);
    ASSERT_TRUE(frame.CopyRectTo(0, 0, PackedView(out.data(), 4, 4)));
    EXPECT_EQ(PixelAt(out, 4, 4, 3, 1), Expected(3, 1));
    EXPECT_EQ(PixelAt(out, 4, 4, 3, 2), (std::vector<uint8_t>{0, 0, 0}));
    // The buffer goes back to the producer, which overwrites it: the kept copy still reads.
    ASSERT_TRUE(frame.KeepCopy());
    EXPECT_FALSE(frame.Uses(buffer.data()));
    std::fill(buffer.begin(), buffer.end(), 0x99);
    // A new size: the old picture stays until the first buffer of the new one.
    ScreenChanges changes;
    frame.TakeChanges(changes);
    ASSERT_TRUE(frame.SetFormat(6, 2, StreamPixelOrder::kRgbx));
    EXPECT_EQ(frame.Width(), 4);
    ASSERT_TRUE(frame.CopyRectTo(0, 0, PackedView(out.data(), 4, 4)));
    EXPECT_EQ(PixelAt(out, 4, 4, 3, 1), Expected(3, 1));
    const auto wide = MakeBuffer(StreamPixelOrder::kRgbx, 6, 2, 24);
    ASSERT_TRUE(frame.TakeBuffer(wide.data(), 24, 2, nullptr, 0));
    EXPECT_EQ(frame.Width(), 6);
    EXPECT_EQ(frame.Height(), 2);
    frame.TakeChanges(changes);
    EXPECT_FALSE(changes.known);
    // A format that cannot be read refuses buffers.
    EXPECT_FALSE(frame.SetFormat(0, 5, StreamPixelOrder::kBgrx));
    EXPECT_FALSE(frame.TakeBuffer(wide.data(), 24, 2, nullptr, 0));
}

}  // namespace
}  // namespace lumivo
