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
