#include "client/block_decoder.h"

// The libraries report errors by jumping back to a recovery point. Every function that sets
// one keeps no automatic objects with destructors and touches no local after the jump; the
// objects that own memory live in its caller.
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>
#include <new>

#include <jpeglib.h>
#include <png.h>
// After jpeglib.h, whose configuration decides which message codes exist.
#include <jerror.h>

namespace lumivo {

namespace {

constexpr int kBytesPerPixel = 4;
constexpr png_byte kOpaque = 255;
// Ancillary chunks are never used here; these keep hostile text or profile chunks small.
constexpr png_uint_32 kMaxPngAncillaryChunks = 64;
constexpr png_alloc_size_t kMaxPngChunkBytes = 256 * 1024;

struct SizeLimits {
    uint32_t width;
    uint32_t height;
};

SizeLimits EffectiveLimits(int maxWidth, int maxHeight) {
    const auto cap = [](int v) {
        return static_cast<uint32_t>(v < 0                      ? 0
                                     : v > kMaxDecodedImageSide ? kMaxDecodedImageSide
                                                                : v);
    };
    return {cap(maxWidth), cap(maxHeight)};
}

bool FitsLimits(uint32_t width, uint32_t height, SizeLimits limits) {
    return width >= 1 && height >= 1 && width <= limits.width && height <= limits.height;
}

void AllocatePixels(DecodedImage& out, uint32_t width, uint32_t height) {
    out.width = width;
    out.height = height;
    out.pixels.assign(static_cast<size_t>(width) * height * kBytesPerPixel, 0);
}

// ---- PNG ----

struct PngSource {
    const uint8_t* data;
    size_t size;
    size_t position;
};

void PngRead(png_structp png, png_bytep dest, size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->size - source->position) png_error(png, "Read Error");
    std::memcpy(dest, source->data + source->position, length);
    source->position += length;
}

[[noreturn]] void PngError(png_structp png, png_const_charp /*message*/) {
    png_longjmp(png, 1);
}

void PngWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// Owns the read and info structures for one decode.
class CPngReader {
  public:
    CPngReader() {
        m_pPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
        if (m_pPng) m_pInfo = png_create_info_struct(m_pPng);
    }
    CPngReader(const CPngReader&) = delete;
    CPngReader& operator=(const CPngReader&) = delete;
    ~CPngReader() {
        if (m_pPng) png_destroy_read_struct(&m_pPng, m_pInfo ? &m_pInfo : nullptr, nullptr);
    }
    [[nodiscard]] bool IsReady() const { return m_pPng && m_pInfo; }
    [[nodiscard]] png_structp Png() const { return m_pPng; }
    [[nodiscard]] png_infop Info() const { return m_pInfo; }

  private:
    png_structp m_pPng = nullptr;
    png_infop m_pInfo = nullptr;
};

// Reads the header, refuses what is not 8-bit RGB or RGBA within the limits, then reads the
// rows straight into out (RGB gets an opaque fourth byte from the library's filler).
bool ReadPng(png_structp png, png_infop info, PngSource& source, SizeLimits limits,
             DecodedImage& out, std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &source, PngRead);
    png_set_user_limits(png, limits.width, limits.height);
    png_set_chunk_cache_max(png, kMaxPngAncillaryChunks);
    png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
    png_set_sig_bytes(png, 0);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int channels = png_get_channels(png, info);
    if (png_get_bit_depth(png, info) != 8 || (channels != 3 && channels != 4)) return false;
    if (!FitsLimits(width, height, limits)) return false;

    if (channels == 3) png_set_filler(png, kOpaque, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * kBytesPerPixel) return false;

    AllocatePixels(out, width, height);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        rows[y] = out.pixels.data() + static_cast<size_t>(y) * width * kBytesPerPixel;
    }
    png_read_image(png, rows.data());
    png_read_end(png, info);
    return true;
}

// ---- JPEG ----

struct JpegErrorManager {
    jpeg_error_mgr base;  // first, so that the library's pointer to it is a pointer to this
    jmp_buf recovery;
};

struct JpegProgress {
    jpeg_progress_mgr base;  // first, as above
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->recovery, 1);
}

void JpegOutputMessage(j_common_ptr /*cinfo*/) {}

// Warnings that mean the scan data is cut short or damaged end the decode: the rest of the
// picture would be made up by the library, and a block shown that way would stay wrong until
// it changes. A stream that merely lacks its end marker is complete: the source supplies the
// marker and the picture is shown. Other warnings and trace messages are ignored.
void JpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    cinfo->err->num_warnings++;
    switch (cinfo->err->msg_code) {
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_MUST_RESYNC:
#if JPEG_LIB_VERSION >= 70 || defined(D_ARITH_CODING_SUPPORTED)
        case JWRN_ARITH_BAD_CODE:
#endif
            JpegErrorExit(cinfo);
        default:
            break;
    }
}

void JpegProgressMonitor(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans) {
        JpegErrorExit(cinfo);
    }
}

// Copies one decoded row of components samples per pixel into out's row.
void ExpandJpegRow(const JSAMPLE* row, int components, uint32_t width, uint8_t* dest) {
    for (uint32_t x = 0; x < width; ++x, row += components, dest += kBytesPerPixel) {
        dest[0] = row[0];
        dest[1] = row[1];
        dest[2] = row[2];
        dest[3] = components == 4 ? row[3] : kOpaque;
    }
}

bool ReadJpeg(jpeg_decompress_struct& cinfo, JpegErrorManager& err, JpegProgress& progress,
              const uint8_t* data, size_t size, SizeLimits limits, DecodedImage& out) {
    if (setjmp(err.recovery)) return false;
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &progress.base;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
    if (!FitsLimits(cinfo.image_width, cinfo.image_height, limits)) return false;
    jpeg_start_decompress(&cinfo);

    const int components = cinfo.output_components;
    if (components != 3 && components != 4) return false;
    if (!FitsLimits(cinfo.output_width, cinfo.output_height, limits)) return false;
    AllocatePixels(out, cinfo.output_width, cinfo.output_height);
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                out.width * components, 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        uint8_t* dest = out.pixels.data() +
                        static_cast<size_t>(cinfo.output_scanline) * out.width * kBytesPerPixel;
        if (jpeg_read_scanlines(&cinfo, row, 1) != 1) return false;
        ExpandJpegRow(row[0], components, out.width, dest);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

}  // namespace

bool DecodePng(const uint8_t* data, int size, DecodedImage& out, int maxWidth, int maxHeight) {
    out = DecodedImage{};
    if (!data || size <= 0) return false;
    bool ok = false;
    {
        CPngReader reader;
        if (!reader.IsReady()) return false;
        PngSource source{data, static_cast<size_t>(size), 0};
        std::vector<png_bytep> rows;
        try {
            ok = ReadPng(reader.Png(), reader.Info(), source, EffectiveLimits(maxWidth, maxHeight),
                         out, rows);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (!ok) out = DecodedImage{};
    return ok;
}

bool DecodeJpeg(const uint8_t* data, int size, DecodedImage& out, int maxWidth, int maxHeight) {
    out = DecodedImage{};
    if (!data || size <= 0) return false;
    jpeg_decompress_struct cinfo{};
    JpegErrorManager err{};
    JpegProgress progress{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = JpegErrorExit;
    err.base.emit_message = JpegEmitMessage;
    err.base.output_message = JpegOutputMessage;
    progress.base.progress_monitor = JpegProgressMonitor;
    bool ok = false;
    try {
        ok = ReadJpeg(cinfo, err, progress, data, static_cast<size_t>(size),
                      EffectiveLimits(maxWidth, maxHeight), out);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    jpeg_destroy_decompress(&cinfo);
    if (!ok) out = DecodedImage{};
    return ok;
}

}  // namespace lumivo
