// Encoding of pixel images into PNG or JPEG streams in a buffer the caller owns.
//
// Input pictures have the server's layout: 3 bytes per pixel in the order blue, green, red, rows
// packed and stored bottom-up. The streams carry the bytes as stored and convert nothing: the
// stream's first (top) row is the picture's bottom row, and the samples the stream declares as
// red, green, blue carry the blue, green, red bytes. The client writes rows and samples back the
// same way into its own bottom-up blue-green-red surface, so the picture arrives upright there.
//
// An encoding either fits the capacity whole or fails; nothing past the capacity is ever written.
// Library messages are swallowed: no text reaches the terminal and the process never exits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/pixel_view.h"

namespace lumivo {

// The longest image a block update can state: its image length is 16 bits.
inline constexpr int kMaxBlockImageLength = 65535;

// What a stream needs at most beyond the raw pixels (width x height x 3 bytes) of a picture whose
// raw size is below kMaxBlockImageLength (sides up to 147 pixels), whatever the pixels.
// PNG: incompressible pixels are stored as they are; on top come one filter byte per row (147),
// 5 bytes per deflate block of 16 KB and 12 per IDAT chunk of 8 KB (under 1/500 of the stream:
// 130), and the signature, header and end chunks with the zlib wrapper (51 bytes). Measured at
// most 313 bytes.
inline constexpr int kPngOverheadBound = 1024;
// JPEG codes whole units of 16 x 16 pixels (colour at half resolution), a picture's edge
// repeated to fill them, so its raw size is counted padded to whole units. The headers and
// default tables take about 620 bytes at any quality; the coded data of the worst pixels (random
// full-scale samples at quality 100) stays below the padded raw size. Measured at most 454 bytes
// over the padded raw size.
inline constexpr int kJpegOverheadBound = 1024;
inline constexpr int kJpegUnitSide = 16;

// Room that every encoding of a picture of at most width x height pixels fits: its raw size
// (for JPEG padded to whole units) plus the format's overhead bound, but never more than
// kMaxBlockImageLength, so that a stream too long for a block update fails while it is written
// instead of after. 0 for a size below 1.
[[nodiscard]] int32_t BlockImageCapacity(bool jpeg, int width, int height);

// Encodes pictures given as views (rows at any distance) and keeps what the libraries need from
// picture to picture: the JPEG compressor lives as long as the encoder, and the pieces of memory
// libpng asks for (zlib's deflate state, a few hundred kilobytes, freed after every picture) are
// kept for the next picture instead of coming fresh from the system each time. One thread at a
// time.
class CImageEncoder {
  public:
    CImageEncoder();
    ~CImageEncoder();
    CImageEncoder(const CImageEncoder&) = delete;
    CImageEncoder& operator=(const CImageEncoder&) = delete;

    // As the free EncodePng below: the stream length, or -1 when the picture is not valid, out
    // is null, the stream does not fit capacity bytes, or the library fails.
    int EncodePng(const ConstPixelView& picture, uint8_t* out, int capacity);
    // As the free EncodeJpeg below: the stream length, or 0 on every failure.
    int EncodeJpeg(const ConstPixelView& picture, uint8_t* out, int capacity, int quality);

    struct MemoryPool;
    struct JpegState;

  private:
    std::unique_ptr<MemoryPool> m_pPool;
    std::unique_ptr<JpegState> m_pJpeg;
};

// Writes an 8-bit RGB PNG (zlib level 1, no interlacing) of the picture into out. Returns the
// stream length (above 0), or -1 when pixels or out is null, a size is below 1, the stream does
// not fit capacity bytes, or the library fails.
// Packed pictures (rows of exactly width * 3 bytes); encoded by an encoder kept per thread.
int EncodePng(const uint8_t* pixels, int width, int height, uint8_t* out, int capacity);

// Writes a baseline JPEG of the picture at the given quality (0 to 100, as libjpeg scales it: 0
// counts as 1) into out. Returns the stream length, or 0 when pixels or out is null, a size is
// below 1, the stream does not fit capacity bytes, or the library fails.
int EncodeJpeg(const uint8_t* pixels, int width, int height, uint8_t* out, int capacity,
               int quality);

}  // namespace lumivo
