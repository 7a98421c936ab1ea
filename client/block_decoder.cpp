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

constexpr int kBytesPerPixel = 4;  // of a DecodedImage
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

// Where a decode writes: a picture of bytesPerPixel bytes per pixel (4: samples 0 to 2 and
// alpha; 3: samples 0 to 2 only) in memory that may be reused from an earlier decode.
struct DecodeTarget {
    std::vector<uint8_t>& pixels;
    int bytesPerPixel;
    uint32_t width = 0;
    uint32_t height = 0;

    void Allocate(uint32_t w, uint32_t h) {
        width = w;
        height = h;
        pixels.resize(static_cast<size_t>(w) * h * bytesPerPixel);
    }
    [[nodiscard]] size_t RowBytes() const { return static_cast<size_t>(width) * bytesPerPixel; }
    [[nodiscard]] uint8_t* Row(uint32_t y) { return pixels.data() + y * RowBytes(); }
};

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
// rows straight into out (for 4 bytes per pixel RGB gets an opaque fourth byte from the
// library's filler; for 3 the library drops RGBA's alpha).
bool ReadPng(png_structp png, png_infop info, PngSource& source, SizeLimits limits,
             DecodeTarget& out, std::vector<png_bytep>& rows) {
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

    if (channels == 3 && out.bytesPerPixel == 4) png_set_filler(png, kOpaque, PNG_FILLER_AFTER);
    if (channels == 4 && out.bytesPerPixel == 3) png_set_strip_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * out.bytesPerPixel) {
        return false;
    }

    out.Allocate(width, height);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = out.Row(y);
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

// Copies one decoded row of components samples per pixel into out's row of bytesPerPixel.
void ExpandJpegRow(const JSAMPLE* row, int components, uint32_t width, uint8_t* dest,
                   int bytesPerPixel) {
    for (uint32_t x = 0; x < width; ++x, row += components, dest += bytesPerPixel) {
        dest[0] = row[0];
        dest[1] = row[1];
        dest[2] = row[2];
        if (bytesPerPixel == 4) dest[3] = components == 4 ? row[3] : kOpaque;
    }
}

}  // namespace

// A decompressor with its error and progress managers, which libjpeg keeps pointers to. The
// free DecodeJpeg makes one per call; a CImageDecoder keeps its own from picture to picture.
struct CImageDecoder::JpegState {
    jpeg_decompress_struct cinfo{};
    JpegErrorManager err{};
    JpegProgress progress{};
    bool made = false;

    JpegState() {
        cinfo.err = jpeg_std_error(&err.base);
        err.base.error_exit = JpegErrorExit;
        err.base.emit_message = JpegEmitMessage;
        err.base.output_message = JpegOutputMessage;
        progress.base.progress_monitor = JpegProgressMonitor;
    }
    JpegState(const JpegState&) = delete;
    JpegState& operator=(const JpegState&) = delete;
    ~JpegState() {
        if (made) jpeg_destroy_decompress(&cinfo);
    }
};

namespace {

// Rows of 3 samples land straight in out when it has 3 bytes per pixel; others go through the
// library's row and are expanded or cut.
bool ReadJpeg(CImageDecoder::JpegState& state, const uint8_t* data, size_t size, SizeLimits limits,
              DecodeTarget& out) {
    jpeg_decompress_struct& cinfo = state.cinfo;
    if (setjmp(state.err.recovery)) return false;
    if (!state.made) {
        jpeg_create_decompress(&cinfo);
        state.made = true;
    }
    cinfo.progress = &state.progress.base;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
    if (!FitsLimits(cinfo.image_width, cinfo.image_height, limits)) return false;
    jpeg_start_decompress(&cinfo);

    const int components = cinfo.output_components;
    if (components != 3 && components != 4) return false;
    if (!FitsLimits(cinfo.output_width, cinfo.output_height, limits)) return false;
    out.Allocate(cinfo.output_width, cinfo.output_height);
    const bool direct = components == out.bytesPerPixel;
    JSAMPARRAY row = nullptr;
    if (!direct) {
        row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                         out.width * components, 1);
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        uint8_t* dest = out.Row(cinfo.output_scanline);
        JSAMPROW into = dest;
        if (jpeg_read_scanlines(&cinfo, direct ? &into : row, 1) != 1) return false;
        if (!direct) ExpandJpegRow(row[0], components, out.width, dest, out.bytesPerPixel);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

// Decodes into target; false (the target's memory holding anything) on every failure.
bool DecodePngInto(const uint8_t* data, int size, int maxWidth, int maxHeight, DecodeTarget& target,
                   std::vector<png_bytep>& rows) {
    if (!data || size <= 0) return false;
    CPngReader reader;
    if (!reader.IsReady()) return false;
    PngSource source{data, static_cast<size_t>(size), 0};
    try {
        return ReadPng(reader.Png(), reader.Info(), source, EffectiveLimits(maxWidth, maxHeight),
                       target, rows);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool DecodeJpegInto(CImageDecoder::JpegState& state, const uint8_t* data, int size, int maxWidth,
                    int maxHeight, DecodeTarget& target) {
    if (!data || size <= 0) return false;
    bool ok = false;
    try {
        ok = ReadJpeg(state, data, static_cast<size_t>(size), EffectiveLimits(maxWidth, maxHeight),
                      target);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    // Back to the state before a stream, for the next one (finish did that on success).
    if (!ok && state.made) jpeg_abort_decompress(&state.cinfo);
    return ok;
}

void TakeResult(bool ok, const DecodeTarget& target, DecodedImage& out) {
    if (!ok) {
        out = DecodedImage{};
        return;
    }
    out.width = target.width;
    out.height = target.height;
}

}  // namespace

bool DecodePng(const uint8_t* data, int size, DecodedImage& out, int maxWidth, int maxHeight) {
    out = DecodedImage{};
    DecodeTarget target{out.pixels, kBytesPerPixel};
    std::vector<png_bytep> rows;
    TakeResult(DecodePngInto(data, size, maxWidth, maxHeight, target, rows), target, out);
    return !out.pixels.empty();
}

bool DecodeJpeg(const uint8_t* data, int size, DecodedImage& out, int maxWidth, int maxHeight) {
    out = DecodedImage{};
    if (!data || size <= 0) return false;
    DecodeTarget target{out.pixels, kBytesPerPixel};
    CImageDecoder::JpegState state;
    TakeResult(DecodeJpegInto(state, data, size, maxWidth, maxHeight, target), target, out);
    return !out.pixels.empty();
}

CImageDecoder::CImageDecoder() : m_pJpeg(std::make_unique<JpegState>()) {}

CImageDecoder::~CImageDecoder() = default;

bool CImageDecoder::DecodePng(const uint8_t* data, int size, int maxWidth, int maxHeight) {
    DecodeTarget target{m_vPixels, kViewBytesPerPixel};
    const bool ok = DecodePngInto(data, size, maxWidth, maxHeight, target, m_vRows);
    Keep(ok, target.width, target.height);
    return ok;
}

bool CImageDecoder::DecodeJpeg(const uint8_t* data, int size, int maxWidth, int maxHeight) {
    DecodeTarget target{m_vPixels, kViewBytesPerPixel};
    const bool ok = DecodeJpegInto(*m_pJpeg, data, size, maxWidth, maxHeight, target);
    Keep(ok, target.width, target.height);
    return ok;
}

void CImageDecoder::Keep(bool ok, uint32_t width, uint32_t height) {
    m_picture =
        ok ? ConstPixelView{m_vPixels.data(), static_cast<int>(width), static_cast<int>(height),
                            static_cast<size_t>(width) * kViewBytesPerPixel}
           : ConstPixelView{};
}

}  // namespace lumivo
