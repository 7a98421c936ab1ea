#include "server/block_encoder.h"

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

// libpng asks for zlib's deflate state (a few hundred kilobytes) and frees it again for every
// block. The C library returns memory of that size to the system on each free, so every block
// paid for fresh, zeroed pages. The encoder keeps a few freed pieces for the next block instead;
// the sizes repeat from block to block. The program encodes on one thread only.
class RecycledMemory {
  public:
    static void* Allocate(png_structp, png_alloc_size_t size) {
        Pool& pool = Instance();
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
    static void Release(png_structp, png_voidp p) {
        if (p == nullptr) return;
        Header* header = static_cast<Header*>(p) - 1;
        Pool& pool = Instance();
        if (pool.count < kMaxPieces && header->size <= kMaxKeptBytes - pool.kept) {
            pool.pieces[pool.count++] = {header->size, header};
            pool.kept += header->size;
        } else {
            std::free(header);
        }
    }

  private:
    struct alignas(std::max_align_t) Header {
        size_t size;
    };
    struct Piece {
        size_t size;
        void* block;
    };
    static constexpr size_t kMaxPieces = 16;
    static constexpr size_t kMaxKeptBytes = size_t{2} << 20;
    struct Pool {
        Piece pieces[kMaxPieces];
        size_t count = 0;
        size_t kept = 0;
        ~Pool() {
            for (size_t i = 0; i < count; ++i) std::free(pieces[i].block);
        }
    };
    static Pool& Instance() {
        static Pool pool;
        return pool;
    }
};

// The rows go out in stored order (bottom row first) with their bytes unchanged.
int WritePng(png_structp png, png_infop info, const uint8_t* pixels, int width, int height,
             const MemorySink& sink) {
    if (setjmp(png_jmpbuf(png))) return -1;
    png_set_compression_level(png, kPngCompressionLevel);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    const size_t rowBytes = static_cast<size_t>(width) * kBytesPerPixel;
    for (int row = 0; row < height; ++row) {
        png_write_row(png, pixels + static_cast<size_t>(row) * rowBytes);
    }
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

int WriteJpeg(jpeg_compress_struct& cinfo, JpegErrorManager& errors, JpegDestination& dest,
              const uint8_t* pixels, int width, int height, int quality) {
    if (setjmp(errors.landing)) return 0;
    jpeg_create_compress(&cinfo);
    cinfo.dest = &dest.base;
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = kBytesPerPixel;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t rowBytes = static_cast<size_t>(width) * kBytesPerPixel;
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg only reads the rows it is given; its prototype just lacks the const.
        JSAMPROW row = const_cast<JSAMPROW>(pixels + cinfo.next_scanline * rowBytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return static_cast<int>(dest.sink->written);
}

bool ValidRequest(const uint8_t* pixels, int width, int height, const uint8_t* out, int capacity) {
    return pixels != nullptr && out != nullptr && width > 0 && height > 0 && capacity > 0;
}

}  // namespace

int EncodePng(const uint8_t* pixels, int width, int height, uint8_t* out, int capacity) {
    if (!ValidRequest(pixels, width, height, out, capacity)) return -1;
    png_structp png =
        png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngIgnoreWarning,
                                  nullptr, RecycledMemory::Allocate, RecycledMemory::Release);
    if (png == nullptr) return -1;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return -1;
    }
    MemorySink sink{out, static_cast<size_t>(capacity), 0};
    png_set_write_fn(png, &sink, PngWrite, PngFlush);
    const int result = WritePng(png, info, pixels, width, height, sink);
    png_destroy_write_struct(&png, &info);
    if (result < 0)
        ReportDiagnostic("encoder", "PNG of %ix%i not made in %i bytes", width, height, capacity);
    return result;
}

int EncodeJpeg(const uint8_t* pixels, int width, int height, uint8_t* out, int capacity,
               int quality) {
    if (!ValidRequest(pixels, width, height, out, capacity)) return 0;
    MemorySink sink{out, static_cast<size_t>(capacity), 0};
    jpeg_compress_struct cinfo{};
    JpegErrorManager errors{};
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = JpegFail;
    errors.base.output_message = JpegIgnoreMessage;
    errors.base.emit_message = JpegIgnoreLevelMessage;
    JpegDestination dest{};
    dest.base.init_destination = JpegInitDestination;
    dest.base.empty_output_buffer = JpegBufferFull;
    dest.base.term_destination = JpegTermDestination;
    dest.sink = &sink;
    const int result = WriteJpeg(cinfo, errors, dest, pixels, width, height, quality);
    jpeg_destroy_compress(&cinfo);
    if (result == 0)
        ReportDiagnostic("encoder", "JPEG of %ix%i not made in %i bytes", width, height, capacity);
    return result;
}

}  // namespace lumivo
