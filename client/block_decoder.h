// Decoding of the PNG and JPEG images that block updates and screen previews carry, from
// memory as they came off the wire. The decoders keep the image's own row and sample order:
// the server stores its bottom-up blue-green-red rows first to last and declares the samples
// as red, green, blue, so the client copies rows and samples across unchanged and the picture
// comes out upright in its true colours. Library diagnostics are swallowed: nothing is printed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/pixel_view.h"

namespace lumivo {

// Neither side of a decoded image may exceed this, whatever the caller allows: blocks are at
// most 160 pixels wide and previews as large as the client's view.
inline constexpr int kMaxDecodedImageSide = 4096;

// A progressive JPEG costs a pass over the whole image per scan; ordinary encoders use about
// ten scans, so more than this is refused rather than decoded.
inline constexpr int kMaxJpegScans = 100;

struct DecodedImage {
    uint32_t width = 0;   // pixels per row
    uint32_t height = 0;  // rows
    // width x height x 4 bytes: rows in the order the image stores them (its first row first),
    // per pixel samples 0, 1, 2 as the codec delivers them, then alpha (the image's own for
    // 8-bit RGBA PNGs and the fourth sample of 4-component JPEGs, else 255).
    std::vector<uint8_t> pixels;
};

// Decodes a PNG stream of size bytes. Accepted: 8-bit RGB and 8-bit RGBA (interlaced or not)
// no wider than maxWidth and no higher than maxHeight (each capped at kMaxDecodedImageSide).
// Grey, palette and 16-bit images, damaged or truncated streams and anything else fail.
// On failure returns false and leaves out empty.
[[nodiscard]] bool DecodePng(const uint8_t* data, int size, DecodedImage& out,
                             int maxWidth = kMaxDecodedImageSide,
                             int maxHeight = kMaxDecodedImageSide);

// Decodes a JPEG stream of size bytes with the library's default output: a colour image gives
// its three samples per pixel, a four-component (CMYK or YCCK) image its four. Accepted: 3 or 4
// output components within the same size bounds as DecodePng. Fails on other component
// counts, on any library error, on a stream that ends early or whose image data is damaged,
// and on progressive streams of more than kMaxJpegScans scans. On failure returns false and
// leaves out empty.
[[nodiscard]] bool DecodeJpeg(const uint8_t* data, int size, DecodedImage& out,
                              int maxWidth = kMaxDecodedImageSide,
                              int maxHeight = kMaxDecodedImageSide);

// The decoders for pictures that are drawn at once: the same streams accepted and refused as by
// DecodePng and DecodeJpeg, decoded into memory the decoder keeps and reuses from picture to
// picture (and one JPEG decompressor kept as long as the decoder), as 3 bytes per pixel: samples
// 0, 1, 2 of each pixel, alpha or a fourth component dropped, rows in the order the image
// stores them. One thread at a time.
class CImageDecoder {
  public:
    CImageDecoder();
    ~CImageDecoder();
    CImageDecoder(const CImageDecoder&) = delete;
    CImageDecoder& operator=(const CImageDecoder&) = delete;

    // Decode a stream of size bytes; on success Picture() shows it, on failure it is empty.
    [[nodiscard]] bool DecodePng(const uint8_t* data, int size, int maxWidth = kMaxDecodedImageSide,
                                 int maxHeight = kMaxDecodedImageSide);
    [[nodiscard]] bool DecodeJpeg(const uint8_t* data, int size,
                                  int maxWidth = kMaxDecodedImageSide,
                                  int maxHeight = kMaxDecodedImageSide);
    // The last picture decoded (packed rows); valid until the next decode.
    [[nodiscard]] const ConstPixelView& Picture() const { return m_picture; }

    struct JpegState;

  private:
    void Keep(bool ok, uint32_t width, uint32_t height);

    std::vector<uint8_t> m_vPixels;
    std::vector<uint8_t*> m_vRows;  // libpng's row pointers into m_vPixels
    std::unique_ptr<JpegState> m_pJpeg;
    ConstPixelView m_picture;
};

}  // namespace lumivo
