// Block encoding speed and size: PNG and JPEG (quality 10 and 75) on desktop-like content at the
// block sizes clients use, against a plain copy of the same bytes as the reference.
//
// Content: synthetic text, flat window areas and a photo-like picture, plus a real desktop
// screenshot when one is available: $LUMIVO_BENCH_SCREEN, or bench-data/fullscreenpreview.jpg
// under the current directory or its parent (scripts/fetch-bench-screen puts it in build/).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "server/block_encoder.h"

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // bottom-up blue-green-red
};

Picture Blank(int w, int h, uint8_t value) {
    return {w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3, value)};
}

void Fill(Picture& p, int x0, int y0, int w, int h, uint8_t b, uint8_t g, uint8_t r) {
    for (int y = std::max(0, y0); y < std::min(p.height, y0 + h); ++y) {
        for (int x = std::max(0, x0); x < std::min(p.width, x0 + w); ++x) {
            uint8_t* q = &p.pixels[(static_cast<size_t>(y) * p.width + x) * 3];
            q[0] = b, q[1] = g, q[2] = r;
        }
    }
}

// Dark glyph-like strokes in 8 x 16 character cells on white, lines of words with gaps.
Picture TextPicture() {
    Picture p = Blank(512, 512, 255);
    std::mt19937 rng(1);
    for (int line = 0; line < 512 / 16; ++line) {
        int x = 4;
        while (x < 500) {
            const int word = 2 + static_cast<int>(rng() % 8);
            for (int c = 0; c < word && x < 500; ++c, x += 8) {
                for (int s = 0; s < 3; ++s) {  // a few strokes per glyph
                    const bool vertical = rng() % 2;
                    const int sx = x + static_cast<int>(rng() % 5),
                              sy = line * 16 + 3 + static_cast<int>(rng() % 8);
                    Fill(p, sx, sy, vertical ? 1 : 4, vertical ? 7 : 1, 30, 30, 30);
                }
            }
            x += 8;
        }
    }
    return p;
}

// Window chrome: uniform panels, title bars, borders and a few buttons.
Picture FlatPicture() {
    Picture p = Blank(512, 512, 0xEF);
    Fill(p, 0, 480, 512, 32, 0x80, 0x50, 0x30);  // title bar
    Fill(p, 0, 0, 512, 24, 0x40, 0x40, 0x40);    // task bar
    for (int k = 0; k < 6; ++k) {
        Fill(p, 20 + k * 80, 400, 64, 24, 0xD0, 0xD0, 0xD0);
        Fill(p, 20 + k * 80, 400, 64, 1, 0x90, 0x90, 0x90);
    }
    Fill(p, 100, 60, 300, 300, 0xFF, 0xFF, 0xFF);
    Fill(p, 100, 60, 300, 1, 0x60, 0x60, 0x60);
    Fill(p, 100, 60, 1, 300, 0x60, 0x60, 0x60);
    return p;
}

// Smooth gradients with fine noise, like a photograph or wallpaper.
Picture PhotoPicture() {
    Picture p = Blank(512, 512, 0);
    std::mt19937 rng(2);
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
            uint8_t* q = &p.pixels[(static_cast<size_t>(y) * 512 + x) * 3];
            const int n = static_cast<int>(rng() % 24) - 12;
            q[0] = static_cast<uint8_t>(std::clamp(60 + x / 3 + n, 0, 255));
            q[1] = static_cast<uint8_t>(std::clamp(40 + y / 3 + (x * y) % 37 + n, 0, 255));
            q[2] = static_cast<uint8_t>(std::clamp(200 - (x + y) / 6 + n, 0, 255));
        }
    }
    return p;
}

bool LoadJpeg(const std::string& path, Picture& out) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    out.pixels.resize(static_cast<size_t>(out.width) * out.height * 3);
    std::vector<uint8_t> row(static_cast<size_t>(out.width) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW r = row.data();
        const int top = static_cast<int>(cinfo.output_scanline);
        jpeg_read_scanlines(&cinfo, &r, 1);
        uint8_t* dst = &out.pixels[static_cast<size_t>(out.height - 1 - top) * out.width * 3];
        for (int x = 0; x < out.width; ++x) {  // upright RGB to bottom-up BGR
            dst[x * 3 + 0] = row[x * 3 + 2];
            dst[x * 3 + 1] = row[x * 3 + 1];
            dst[x * 3 + 2] = row[x * 3 + 0];
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return true;
}

const Picture* Screenshot() {
    static const std::unique_ptr<Picture> shot = [] {
        auto p = std::make_unique<Picture>();
        std::vector<std::string> paths;
        if (const char* env = std::getenv("LUMIVO_BENCH_SCREEN")) paths.push_back(env);
        paths.push_back("bench-data/fullscreenpreview.jpg");
        paths.push_back("../bench-data/fullscreenpreview.jpg");
        paths.push_back("build/bench-data/fullscreenpreview.jpg");
        for (const auto& path : paths) {
            if (LoadJpeg(path, *p)) {
                std::fprintf(stderr, "screen content: %s (%d x %d)\n", path.c_str(), p->width,
                             p->height);
                return p;
            }
        }
        std::fprintf(stderr, "screen content: none found, synthetic content only\n");
        return std::unique_ptr<Picture>();
    }();
    return shot.get();
}

// Every whole block of the picture, cut out as packed bottom-up pictures.
std::vector<std::vector<uint8_t>> CutBlocks(const Picture& p, int size) {
    std::vector<std::vector<uint8_t>> blocks;
    for (int by = 0; by + size <= p.height; by += size) {
        for (int bx = 0; bx + size <= p.width; bx += size) {
            std::vector<uint8_t> block(static_cast<size_t>(size) * size * 3);
            for (int y = 0; y < size; ++y) {
                std::memcpy(&block[static_cast<size_t>(y) * size * 3],
                            &p.pixels[(static_cast<size_t>(by + y) * p.width + bx) * 3],
                            static_cast<size_t>(size) * 3);
            }
            blocks.push_back(std::move(block));
        }
    }
    return blocks;
}

enum Content { kText, kFlat, kPhoto, kScreen };
enum Format { kCopy, kPng, kJpeg10, kJpeg75 };

const Picture* ContentPicture(Content c) {
    static const Picture text = TextPicture(), flat = FlatPicture(), photo = PhotoPicture();
    switch (c) {
        case kText:
            return &text;
        case kFlat:
            return &flat;
        case kPhoto:
            return &photo;
        case kScreen:
            return Screenshot();
    }
    return nullptr;
}

void BM_Encode(benchmark::State& state, Content content, Format format) {
    const Picture* picture = ContentPicture(content);
    if (picture == nullptr) {
        state.SkipWithError("no screenshot; run scripts/fetch-bench-screen");
        return;
    }
    const int size = static_cast<int>(state.range(0));
    const auto blocks = CutBlocks(*picture, size);
    const int raw = size * size * 3;
    // Room for any result, so that sizes above the raw size are measured too.
    std::vector<uint8_t> out(static_cast<size_t>(raw) * 2 + 4096);
    const int capacity = static_cast<int>(out.size());
    size_t next = 0, totalBytes = 0, fitting = 0, count = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& block = blocks[next];
        next = next + 1 == blocks.size() ? 0 : next + 1;
        int length = 0;
        switch (format) {
            case kCopy:
                std::memcpy(out.data(), block.data(), block.size());
                length = raw;
                break;
            case kPng:
                length = lumivo::EncodePng(block.data(), size, size, out.data(), capacity);
                break;
            case kJpeg10:
                length = lumivo::EncodeJpeg(block.data(), size, size, out.data(), capacity, 10);
                break;
            case kJpeg75:
                length = lumivo::EncodeJpeg(block.data(), size, size, out.data(), capacity, 75);
                break;
        }
        benchmark::DoNotOptimize(out.data());
        totalBytes += static_cast<size_t>(std::max(length, 0));
        fitting += length > 0 && length <= raw;
        ++count;
    }
    state.SetItemsProcessed(static_cast<int64_t>(count));
    state.counters["bytes_per_block"] = static_cast<double>(totalBytes) / count;
    state.counters["raw_bytes"] = raw;
    state.counters["fits_raw"] = static_cast<double>(fitting) / count;
}

void Register() {
    const std::pair<Content, const char*> contents[] = {
        {kText, "text"}, {kFlat, "flat"}, {kPhoto, "photo"}, {kScreen, "screen"}};
    const std::pair<Format, const char*> formats[] = {
        {kCopy, "memcpy"}, {kPng, "png"}, {kJpeg10, "jpeg_q10"}, {kJpeg75, "jpeg_q75"}};
    for (auto [content, contentName] : contents) {
        for (auto [format, formatName] : formats) {
            const std::string name = std::string("BM_Encode/") + contentName + "/" + formatName;
            benchmark::RegisterBenchmark(name.c_str(), BM_Encode, content, format)
                ->Arg(32)
                ->Arg(64)
                ->Arg(96)
                ->Arg(128);
        }
    }
}

const int kRegistered = (Register(), 0);

}  // namespace
