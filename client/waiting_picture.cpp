#include "client/waiting_picture.h"

#include <algorithm>
#include <cstring>

namespace lumivo {

namespace {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kAdvance = kGlyphWidth + 1;  // one blank column between characters

struct Glyph {
    char character;
    uint8_t rows[kGlyphHeight];  // top row first; bit 4 is the leftmost column
};

// The characters of the waiting text, and a few more for the same kind of message.
constexpr Glyph kGlyphs[] = {
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'a', {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}},
    {'c', {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E}},
    {'d', {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F}},
    {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}},
    {'f', {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}},
    {'g', {0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E}},
    {'h', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'i', {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E}},
    {'l', {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'n', {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'o', {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}},
    {'p', {0x00, 0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10}},
    {'r', {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}},
    {'s', {0x00, 0x00, 0x0F, 0x10, 0x0E, 0x01, 0x1E}},
    {'t', {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}},
    {'u', {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D}},
    {'v', {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
};

const Glyph* FindGlyph(char c) {
    for (const Glyph& glyph : kGlyphs) {
        if (glyph.character == c) return &glyph;
    }
    return nullptr;
}

// Sets the pixel at column x, row y counted from the top, when it lies inside the buffer.
void Ink(IBackBuffer& buffer, int32_t x, int32_t y) {
    const int32_t width = buffer.Width();
    const int32_t height = buffer.Height();
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    const int32_t memoryRow = height - 1 - y;  // rows are stored bottom-up
    uint8_t* pixel = buffer.Pixels() + (static_cast<size_t>(memoryRow) * width + x) * 3;
    std::memset(pixel, kWaitingInk, 3);
}

}  // namespace

void DrawWaitingPicture(IBackBuffer& buffer, std::string_view text) {
    uint8_t* pixels = buffer.Pixels();
    if (pixels == nullptr) return;
    const int32_t width = buffer.Width();
    const int32_t height = buffer.Height();
    std::memset(pixels, kWaitingBackground, static_cast<size_t>(width) * height * 3);

    const auto count = static_cast<int32_t>(text.size());
    const int32_t unscaled = count * kAdvance - 1;
    const int32_t scale = unscaled * 2 <= width && kGlyphHeight * 2 <= height ? 2 : 1;
    const int32_t left = (width - unscaled * scale) / 2;
    const int32_t top = (height - kGlyphHeight * scale) / 2;
    for (int32_t i = 0; i < count; ++i) {
        const Glyph* glyph = FindGlyph(text[static_cast<size_t>(i)]);
        if (glyph == nullptr) continue;
        for (int row = 0; row < kGlyphHeight; ++row) {
            for (int column = 0; column < kGlyphWidth; ++column) {
                if ((glyph->rows[row] & (0x10 >> column)) == 0) continue;
                for (int32_t dy = 0; dy < scale; ++dy) {
                    for (int32_t dx = 0; dx < scale; ++dx) {
                        Ink(buffer, left + (i * kAdvance + column) * scale + dx,
                            top + row * scale + dy);
                    }
                }
            }
        }
    }
}

}  // namespace lumivo
