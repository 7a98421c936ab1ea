#include "server/png_file_screen.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace lumivo {
namespace {

constexpr int kBytesPerPixel = 3;
// deflate expands at most about 1032 : 1; a picture claiming more raw data than its file could
// carry is refused before its pixels are allocated.
constexpr uintmax_t kMaxInflateRatio = 1040;
constexpr uintmax_t kInflateSlack = 4096;

// libpng's error text, kept for the status line; filled before the non-local return.
struct ReadErrors {
    char message[160] = {};
};

[[noreturn]] void PngReadFail(png_structp png, png_const_charp message) {
    auto* errors = static_cast<ReadErrors*>(png_get_error_ptr(png));
    std::snprintf(errors->message, sizeof(errors->message), "%s", message ? message : "error");
    png_longjmp(png, 1);
}

void PngReadWarning(png_structp, png_const_charp) {}

struct PngHeader {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int channels = 0;
};

// Reads the header and sets the transforms to 8-bit blue-green-red. False on a libpng error.
bool ReadHeader(png_structp png, png_infop info, std::FILE* file, PngHeader& header) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_user_limits(png, CPngFileScreen::kMaxSide, CPngFileScreen::kMaxSide);
    png_read_info(png, info);
    header.width = png_get_image_width(png, info);
    header.height = png_get_image_height(png, info);
    header.bitDepth = png_get_bit_depth(png, info);
    header.channels = png_get_channels(png, info);
    png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, transparency to alpha
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(header.width) * kBytesPerPixel) {
        png_error(png, "unexpected pixel format");
    }
    return true;
}

bool ReadRows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

struct Picture {
    int width = 0;
    int height = 0;
    std::unique_ptr<uint8_t[]> pixels;
};

// Decodes the file into a top-down blue-green-red picture; on failure reason says why.
bool DecodePngFile(const std::string& path, uintmax_t fileSize, Picture& picture,
                   std::string& reason) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        reason = std::generic_category().message(errno);
        return false;
    }
    unsigned char signature[8] = {};
    if (std::fread(signature, 1, sizeof(signature), file) != sizeof(signature) ||
        png_sig_cmp(signature, 0, sizeof(signature)) != 0) {
        std::fclose(file);
        reason = "not a PNG file";
        return false;
    }
    ReadErrors errors;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, PngReadFail, PngReadWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = info != nullptr;
    if (!ok) reason = "out of memory";
    if (ok) png_set_sig_bytes(png, sizeof(signature));
    PngHeader header;
    if (ok && !(ok = ReadHeader(png, info, file, header))) reason = errors.message;
    if (ok && int64_t{header.width} * header.height > CPngFileScreen::kMaxPixels) {
        ok = false;
        reason = "picture too large (" + std::to_string(header.width) + " x " +
                 std::to_string(header.height) + "; at most " +
                 std::to_string(CPngFileScreen::kMaxPixels) + " pixels)";
    }
    if (ok) {
        const uintmax_t storedRow =
            (static_cast<uintmax_t>(header.width) * header.channels * header.bitDepth + 7) / 8 + 1;
        if (storedRow * header.height > fileSize * kMaxInflateRatio + kInflateSlack) {
            ok = false;
            reason = "image data missing (file too short for its size)";
        }
    }
    const size_t rowBytes = static_cast<size_t>(header.width) * kBytesPerPixel;
    std::vector<png_bytep> rows;
    if (ok) {
        picture.pixels.reset(new (std::nothrow) uint8_t[rowBytes * header.height]);
        if (!picture.pixels) {
            ok = false;
            reason = "out of memory";
        }
    }
    if (ok) {
        rows.resize(header.height);
        for (png_uint_32 y = 0; y < header.height; ++y) rows[y] = &picture.pixels[rowBytes * y];
        if (!(ok = ReadRows(png, info, rows.data()))) reason = errors.message;
    }
    png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
    std::fclose(file);
    if (!ok) {
        picture.pixels.reset();
        return false;
    }
    picture.width = static_cast<int>(header.width);
    picture.height = static_cast<int>(header.height);
    return true;
}

}  // namespace

CPngFileScreen::CPngFileScreen(std::string path, StatusCallback status, ITickClock* clock)
    : m_sPath(std::move(path)),
      m_fnStatus(std::move(status)),
      m_pClock(clock),
      m_nClockStart(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count()) {}

bool CPngFileScreen::GetScreenSize(int& width, int& height) {
    CheckIfDue();
    if (!m_pPixels) return false;
    width = m_nWidth;
    height = m_nHeight;
    return true;
}

bool CPngFileScreen::CopyRect(int x, int y, int width, int height, uint8_t* dst) {
    return CopyRectTo(x, y, PixelView{dst, width, height, static_cast<size_t>(width) * 3});
}

bool CPngFileScreen::CopyRectTo(int x, int y, const PixelView& dst) {
    const int width = dst.width;
    const int height = dst.height;
    CheckIfDue();
    if (!m_pPixels || dst.pixels == nullptr || width < 0 || height < 0) return false;
    const size_t outRowBytes = static_cast<size_t>(width) * kBytesPerPixel;
    // Columns of the rectangle that lie on the picture, in 64 bits so no sum can overflow.
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t right = std::min<int64_t>(int64_t{x} + width, m_nWidth);
    for (int k = 0; k < height; ++k) {
        uint8_t* out = dst.Row(k);
        const int64_t sy = int64_t{y} + height - 1 - k;  // row k of the copy counts from the bottom
        if (sy < 0 || sy >= m_nHeight || left >= right) {
            std::memset(out, 0, outRowBytes);
            continue;
        }
        const size_t before = static_cast<size_t>(left - x) * kBytesPerPixel;
        const size_t inside = static_cast<size_t>(right - left) * kBytesPerPixel;
        std::memset(out, 0, before);
        std::memcpy(out + before,
                    &m_pPixels[(static_cast<size_t>(sy) * m_nWidth + left) * kBytesPerPixel],
                    inside);
        std::memset(out + before + inside, 0, outRowBytes - before - inside);
    }
    return true;
}

void CPngFileScreen::TakeChanges(ScreenChanges& changes) {
    CheckIfDue();
    changes.rects.clear();
    changes.known = m_pPixels != nullptr;
    if (changes.known && m_bReloaded) changes.rects.push_back({0, 0, m_nWidth, m_nHeight});
    m_bReloaded = false;
}

uint32_t CPngFileScreen::MsUntilChangeReport() {
    if (m_bReloaded || !m_pPixels || !m_bChecked) return 0;
    const uint32_t since = Now() - m_nLastCheck;
    return since >= kCheckIntervalMs ? 0 : kCheckIntervalMs - since;
}

bool CPngFileScreen::CheckNow() {
    m_bChecked = true;
    m_nLastCheck = Now();
    std::error_code error;
    const std::filesystem::path path(m_sPath);
    FileStamp stamp;
    stamp.size = std::filesystem::file_size(path, error);
    if (!error) {
        stamp.modified = std::filesystem::last_write_time(path, error).time_since_epoch().count();
    }
    if (error) {
        m_bHaveStamp = false;  // whatever appears next is new
        ReportFailure(error.message());
        return m_pPixels != nullptr;
    }
    if (!m_bHaveStamp || !(stamp == m_stamp)) Load(stamp);
    return m_pPixels != nullptr;
}

void CPngFileScreen::CheckIfDue() {
    if (m_bChecked && Now() - m_nLastCheck < kCheckIntervalMs) return;
    CheckNow();
}

void CPngFileScreen::Load(const FileStamp& stamp) {
    m_bHaveStamp = true;
    m_stamp = stamp;
    Picture picture;
    std::string reason;
    if (!DecodePngFile(m_sPath, stamp.size, picture, reason)) {
        ReportFailure(reason);
        return;
    }
    m_nWidth = picture.width;
    m_nHeight = picture.height;
    m_pPixels = std::move(picture.pixels);
    m_bReloaded = true;
    m_sLastFailure.clear();
    if (m_fnStatus) {
        m_fnStatus("Screen file " + m_sPath + " loaded (" + std::to_string(m_nWidth) + " x " +
                   std::to_string(m_nHeight) + ").");
    }
}

void CPngFileScreen::ReportFailure(const std::string& reason) {
    std::string text = "Cannot read screen file " + m_sPath + ": " + reason;
    if (text.empty() || text.back() != '.') text += '.';
    if (text == m_sLastFailure) return;
    m_sLastFailure = text;
    if (m_fnStatus) m_fnStatus(text);
}

uint32_t CPngFileScreen::Now() {
    if (m_pClock != nullptr) return m_pClock->GetTickCount();
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    return static_cast<uint32_t>(now - m_nClockStart);
}

}  // namespace lumivo
