#include "tests/integration/png_fixture.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace lumivo::testing_support {

RgbPicture MakeTestPicture(int width, int height, uint32_t seed) {
    RgbPicture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
    uint32_t state = seed;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            uint8_t* px = &p.rgb[(static_cast<size_t>(y) * width + x) * 3];
            px[0] = static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
            px[1] = static_cast<uint8_t>(((x / 7 + y / 5) % 2) ? 220 : 30);
            px[2] = static_cast<uint8_t>((y * 3 + (state >> 28)) & 0xFF);
        }
    }
    return p;
}

bool WritePng(const std::string& path, const RgbPicture& picture) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y) {
        png_write_row(png, &picture.rgb[static_cast<size_t>(y) * picture.width * 3]);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

namespace {

// Reads an 8-bit RGB PNG through an already set-up read structure.
bool ReadRgbRows(png_structp png, png_infop info, RgbPicture& picture) {
    png_read_info(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8) {
        return false;
    }
    picture.width = static_cast<int>(png_get_image_width(png, info));
    picture.height = static_cast<int>(png_get_image_height(png, info));
    picture.rgb.assign(static_cast<size_t>(picture.width) * picture.height * 3, 0);
    for (int y = 0; y < picture.height; ++y) {
        png_read_row(png, &picture.rgb[static_cast<size_t>(y) * picture.width * 3], nullptr);
    }
    return true;
}

struct MemoryStream {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* stream = static_cast<MemoryStream*>(png_get_io_ptr(png));
    if (stream->size - stream->pos < count) png_error(png, "truncated");
    std::copy(stream->data + stream->pos, stream->data + stream->pos + count, out);
    stream->pos += count;
}

}  // namespace

bool ReadPng(const std::string& path, RgbPicture& picture) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    if (!setjmp(png_jmpbuf(png))) {
        png_init_io(png, file.get());
        ok = ReadRgbRows(png, info, picture);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

bool DecodePngBytes(const uint8_t* data, size_t size, RgbPicture& picture) {
    MemoryStream stream{data, size, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    if (!setjmp(png_jmpbuf(png))) {
        png_set_read_fn(png, &stream, &ReadFromMemory);
        ok = ReadRgbRows(png, info, picture);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

int ChangedPixels(const RgbPicture& a, const RgbPicture& b, int x0, int y0, int x1, int y1) {
    int changed = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const size_t k = (static_cast<size_t>(y) * a.width + x) * 3;
            changed += (a.rgb[k] != b.rgb[k] || a.rgb[k + 1] != b.rgb[k + 1] ||
                        a.rgb[k + 2] != b.rgb[k + 2])
                           ? 1
                           : 0;
        }
    }
    return changed;
}

}  // namespace lumivo::testing_support
