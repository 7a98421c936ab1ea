// The DIB back buffer: packed bottom-up rows as the interface lays them out, at the device's
// widths and at widths whose DIB rows are padded, and what Present puts on a window.
#include <gtest/gtest.h>

#include "platform/win32/ui/dib_back_buffer.h"
#include "platform/win32/ui/win32_dialog.h"
#include "resources/server_dialogs.h"
#include "ui_test_support.h"

namespace lumivo {
namespace {

// Draws into a memory DC of the same size and returns its pixel at (x, y) from the top.
COLORREF PresentedPixel(CDibBackBuffer& buffer, int x, int y) {
    const HDC screen = GetDC(nullptr);
    const HDC target = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, buffer.Width(), buffer.Height());
    const HGDIOBJ old = SelectObject(target, bitmap);
    buffer.PresentTo(target);
    const COLORREF pixel = GetPixel(target, x, y);
    SelectObject(target, old);
    DeleteObject(bitmap);
    DeleteDC(target);
    ReleaseDC(nullptr, screen);
    return pixel;
}

TEST(DibBackBuffer, PackedBottomUpRowsAtEveryWidth) {
    CWin32Dialog window(GetModuleHandleA(nullptr), kServerAboutDialogId);
    ASSERT_TRUE(window.Create(nullptr));
    CDibBackBuffer buffer;
    EXPECT_FALSE(buffer.Create(240, 268));  // no window yet
    buffer.SetWindow(window.Handle());
    // 240 and 320 are the device's widths (rows of whole words); 5 and 201 are padded in a DIB.
    for (const auto& [width, height] : {std::pair{240, 268}, {320, 188}, {5, 3}, {201, 7}}) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(buffer.Create(width, height));
        EXPECT_EQ(buffer.Width(), width);
        EXPECT_EQ(buffer.Height(), height);
        uint8_t* pixels = buffer.Pixels();
        ASSERT_NE(pixels, nullptr);
        const size_t row = static_cast<size_t>(width) * 3;
        std::fill(pixels, pixels + row * height, uint8_t{0});
        // Memory row 0 is the bottom line: its first pixel blue; the top line's last pixel red.
        pixels[0] = 0xFF;
        uint8_t* topLast = pixels + row * (height - 1) + (width - 1) * 3;
        topLast[2] = 0xFF;
        EXPECT_EQ(PresentedPixel(buffer, 0, height - 1), RGB(0, 0, 255));
        EXPECT_EQ(PresentedPixel(buffer, width - 1, 0), RGB(255, 0, 0));
        EXPECT_EQ(PresentedPixel(buffer, 0, 0), RGB(0, 0, 0));
    }
    buffer.Free();
    EXPECT_EQ(buffer.Pixels(), nullptr);
    EXPECT_EQ(buffer.Width(), 0);
    buffer.Present();  // nothing held: harmless
    EXPECT_FALSE(buffer.Create(0, 10));
    EXPECT_FALSE(buffer.Create(1 << 14, 1 << 14));
    EXPECT_EQ(buffer.Pixels(), nullptr);
}

}  // namespace
}  // namespace lumivo
