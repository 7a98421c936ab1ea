#include "server/block_encoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>  // libjpeg's header needs FILE and size_t first
#include <cstdlib>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

#include "common/diagnostics.h"

// Both libraries report errors by a non-local jump back into the encoding function, so these
// functions hold no C++ objects with destructors between the jump's set-up and its landing.

namespace lumivo {
namespace {

constexpr int kBytesPerPixel = 3;
constexpr int kPngCompressionLevel = 1;  // fastest: blocks are small and sent at once

// The caller's buffer: its capacity and how much of it the stream has taken.
struct MemorySink {
    uint8_t* data = nullptr;
    size_t capacity = 0;
    size_t written = 0;
};

// ---- PNG ----

void PngWrite(png_structp png, png_bytep chunk, size_t length) {
    auto* sink = static_cast<MemorySink*>(png_get_io_ptr(png));
    if (length > sink->capacity - sink->written) png_error(png, "Write Error");
    std::memcpy(sink->data + sink->written, chunk, length);
    sink->written += length;
}

void PngFlush(png_structp) {}

[[noreturn]] void PngFail(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void PngIgnoreWarning(png_structp, png_const_charp) {}

}  // namespace

// libpng asks for zlib's deflate state and frees it again for every picture. The C library
// returns memory of that size to the system on each free, so every picture paid for fresh,
// zeroed pages. The encoder keeps a few freed pieces for the next picture instead; the sizes
// repeat from block to block.
struct CImageEncoder::MemoryPool {
    struct alignas(std::max_align_t) Header {
        size_t size;
    };
    struct Piece {
        size_t size;
        void* block;
    };
    static constexpr size_t kMaxPieces = 16;
    static constexpr size_t kMaxKeptBytes = size_t{2} << 20;
    Piece pieces[kMaxPieces];
    size_t count = 0;
    size_t kept = 0;

    MemoryPool() = default;
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;
    ~MemoryPool() {
        for (size_t i = 0; i < count; ++i) std::free(pieces[i].block);
    }

    static void* Allocate(png_structp png, png_alloc_size_t size) {
        auto& pool = *static_cast<MemoryPool*>(png_get_mem_ptr(png));
        for (size_t i = 0; i < pool.count; ++i) {
            if (pool.pieces[i].size == size) {
                void* p = pool.pieces[i].block;
                pool.kept -= size;
                pool.pieces[i] = pool.pieces[--pool.count];
                return static_cast<Header*>(p) + 1;
            }
        }
        if (size > SIZE_MAX - sizeof(Header)) return nullptr;
        auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + size));
        if (header == nullptr) return nullptr;
        header->size = size;
        return header + 1;
    }
    static void Release(png_structp png, png_voidp p) {
        if (p == nullptr) return;
        Header* header = static_cast<Header*>(p) - 1;
        auto& pool = *static_cast<MemoryPool*>(png_get_mem_ptr(png));
        if (pool.count < kMaxPieces && header->size <= kMaxKeptBytes - pool.kept) {
            pool.pieces[pool.count++] = {header->size, header};
            pool.kept += header->size;
        } else {
            std::free(header);
        }
    }
};

namespace {

// The rows go out in stored order (row 0 first) with their bytes unchanged.
int WritePng(png_structp png, png_infop info, const ConstPixelView& picture,
             const MemorySink& sink) {
    if (setjmp(png_jmpbuf(png))) return -1;
    png_set_compression_level(png, kPngCompressionLevel);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (int row = 0; row < picture.height; ++row) png_write_row(png, picture.Row(row));
    png_write_end(png, info);
    return static_cast<int>(sink.written);
}

// ---- JPEG ----

struct JpegErrorManager {
    jpeg_error_mgr base;  // first: libjpeg sees only this part
    std::jmp_buf landing;
};

[[noreturn]] void JpegFail(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->landing, 1);
}

void JpegIgnoreMessage(j_common_ptr) {}
void JpegIgnoreLevelMessage(j_common_ptr, int) {}

// libjpeg asks for room as soon as the buffer is full, before it knows whether more output
// follows. The first request is answered with a small scratch area; the stream fits only when the
// scratch area is still empty at the end.
struct JpegDestination {
    jpeg_destination_mgr base;  // first: libjpeg sees only this part
    MemorySink* sink;
    bool bufferFull;
    JOCTET scratch[16];
};

void JpegInitDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    dest->base.next_output_byte = dest->sink->data;
    dest->base.free_in_buffer = dest->sink->capacity;
    dest->bufferFull = false;
}

boolean JpegBufferFull(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    if (dest->bufferFull) ERREXIT(cinfo, JERR_BUFFER_SIZE);
    dest->bufferFull = true;
    dest->base.next_output_byte = dest->scratch;
    dest->base.free_in_buffer = sizeof(dest->scratch);
    return TRUE;
}

void JpegTermDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    if (!dest->bufferFull) {
        dest->sink->written = dest->sink->capacity - dest->base.free_in_buffer;
    } else if (dest->base.free_in_buffer == sizeof(dest->scratch)) {
        dest->sink->written = dest->sink->capacity;
    } else {
        ERREXIT(cinfo, JERR_BUFFER_SIZE);
    }
}

}  // namespace

// The compressor, made on the first JPEG and kept; its error and destination managers stay with
// it because libjpeg keeps pointers to them.
struct CImageEncoder::JpegState {
    jpeg_compress_struct cinfo{};
    JpegErrorManager errors{};
    JpegDestination dest{};
    bool made = false;
};

namespace {

// Makes the compressor on first use; on a library failure it is reset for the next picture.
int WriteJpeg(CImageEncoder::JpegState& state, const ConstPixelView& picture, int quality) {
    jpeg_compress_struct& cinfo = state.cinfo;
    if (setjmp(state.errors.landing)) {
        if (state.made) jpeg_abort_compress(&cinfo);
        return 0;
    }
    if (!state.made) {
        jpeg_create_compress(&cinfo);
        state.made = true;
    }
    cinfo.dest = &state.dest.base;
    cinfo.image_width = static_cast<JDIMENSION>(picture.width);
    cinfo.image_height = static_cast<JDIMENSION>(picture.height);
    cinfo.input_components = kBytesPerPixel;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg only reads the rows it is given; its prototype just lacks the const.
        JSAMPROW row = const_cast<JSAMPROW>(picture.Row(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return static_cast<int>(state.dest.sink->written);
}

bool ValidRequest(const ConstPixelView& picture, const uint8_t* out, int capacity) {
    return picture.IsValid() && out != nullptr && capacity > 0;
}

CImageEncoder& ThreadEncoder() {
    thread_local CImageEncoder encoder;
    return encoder;
}

}  // namespace

CImageEncoder::CImageEncoder()
    : m_pPool(std::make_unique<MemoryPool>()), m_pJpeg(std::make_unique<JpegState>()) {
    JpegState& j = *m_pJpeg;
    j.cinfo.err = jpeg_std_error(&j.errors.base);
    j.errors.base.error_exit = JpegFail;
    j.errors.base.output_message = JpegIgnoreMessage;
    j.errors.base.emit_message = JpegIgnoreLevelMessage;
    j.dest.base.init_destination = JpegInitDestination;
    j.dest.base.empty_output_buffer = JpegBufferFull;
    j.dest.base.term_destination = JpegTermDestination;
}

CImageEncoder::~CImageEncoder() {
    if (m_pJpeg->made) jpeg_destroy_compress(&m_pJpeg->cinfo);
}

int CImageEncoder::EncodePng(const ConstPixelView& picture, uint8_t* out, int capacity) {
    if (!ValidRequest(picture, out, capacity)) return -1;
    png_structp png =
        png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngIgnoreWarning,
                                  m_pPool.get(), MemoryPool::Allocate, MemoryPool::Release);
    if (png == nullptr) return -1;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return -1;
    }
    MemorySink sink{out, static_cast<size_t>(capacity), 0};
    png_set_write_fn(png, &sink, PngWrite, PngFlush);
    const int result = WritePng(png, info, picture, sink);
    png_destroy_write_struct(&png, &info);
    if (result < 0) {
        ReportDiagnostic("encoder", "PNG of %ix%i not made in %i bytes", picture.width,
                         picture.height, capacity);
    }
    return result;
}

int CImageEncoder::EncodeJpeg(const ConstPixelView& picture, uint8_t* out, int capacity,
                              int quality) {
    if (!ValidRequest(picture, out, capacity)) return 0;
    MemorySink sink{out, static_cast<size_t>(capacity), 0};
    m_pJpeg->dest.sink = &sink;
    const int result = WriteJpeg(*m_pJpeg, picture, quality);
    m_pJpeg->dest.sink = nullptr;
    if (result == 0) {
        ReportDiagnostic("encoder", "JPEG of %ix%i not made in %i bytes", picture.width,
                         picture.height, capacity);
    }
    return result;
}

int32_t BlockImageCapacity(bool jpeg, int width, int height) {
    if (width < 1 || height < 1) return 0;
    const auto padded = [](int side) {
        return (int64_t{side} + kJpegUnitSide - 1) / kJpegUnitSide * kJpegUnitSide;
    };
    const int64_t bound = jpeg
                              ? padded(width) * padded(height) * kBytesPerPixel + kJpegOverheadBound
                              : int64_t{width} * height * kBytesPerPixel + kPngOverheadBound;
    return static_cast<int32_t>(std::min<int64_t>(bound, kMaxBlockImageLength));
}

int EncodePng(const uint8_t* pixels, int width, int height, uint8_t* out, int capacity) {
    return ThreadEncoder().EncodePng(PackedView(pixels, width, height), out, capacity);
}

int EncodeJpeg(const uint8_t* pixels, int width, int height, uint8_t* out, int capacity,
               int quality) {
    return ThreadEncoder().EncodeJpeg(PackedView(pixels, width, height), out, capacity, quality);
}

}  // namespace lumivo
