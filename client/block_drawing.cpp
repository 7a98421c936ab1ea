#include "client/block_drawing.h"

#include <algorithm>

#include "client/block_decoder.h"
#include "common/debug_check.h"

namespace lumivo {

namespace {

bool Decode(const ServerGeometry& server, const uint8_t* data, int size, DecodedImage& image,
            int maxWidth, int maxHeight) {
    if (server.imageFormat != 0) return DecodeJpeg(data, size, image, maxWidth, maxHeight);
    return DecodePng(data, size, image, maxWidth, maxHeight);
}

// Copies columns [0, width) of image rows [0, height) to the back buffer with the image's
// first row at memory row y and its first column at column x.
void CopyImage(const DecodedImage& image, IBackBuffer& buffer, int32_t x, int32_t y, int32_t width,
               int32_t height) {
    LUMIVO_DCHECK(x >= 0 && y >= 0 && x + width <= buffer.Width() && y + height <= buffer.Height());
    LUMIVO_DCHECK(width <= static_cast<int32_t>(image.width) &&
                  height <= static_cast<int32_t>(image.height));
    uint8_t* pixels = buffer.Pixels();
    const size_t stride = static_cast<size_t>(buffer.Width()) * 3;
    for (int32_t i = 0; i < height; ++i) {
        const uint8_t* src = image.pixels.data() + static_cast<size_t>(i) * image.width * 4;
        uint8_t* dst = pixels + static_cast<size_t>(y + i) * stride + static_cast<size_t>(x) * 3;
        for (int32_t j = 0; j < width; ++j, src += 4, dst += 3) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
    }
}

// The back buffer has pixels of exactly the view's size.
bool HasViewBuffer(const ViewState& view, IBackBuffer& buffer) {
    return buffer.Pixels() != nullptr && buffer.Width() == view.viewWidth &&
           buffer.Height() == view.viewHeight;
}

}  // namespace

void DrawBlock(ClientState& state, IBackBuffer& buffer, const BlockUpdate& block) {
    const BlockUpdateHeader& header = block.header;
    ViewState& view = state.view;
    if (!view.hasTable) return;
    const int32_t index = header.blockIndex;
    if (index >= static_cast<int32_t>(view.blockVersions.size())) return;
    if (header.settingsSequence != state.settingsSequence) {
        view.blockVersions[index] = 0;  // made for older settings; the verify list asks again
        return;
    }
    if (!HasViewBuffer(view, buffer) || !view.viewExists || view.previewMode) return;

    // An image larger than the view can never fit, so it is not decoded at all.
    DecodedImage image;
    if (!Decode(state.server, block.image, header.imageLength, image, view.viewWidth,
                view.viewHeight)) {
        return;
    }
    const int32_t width = static_cast<int32_t>(image.width);
    const int32_t height = static_cast<int32_t>(image.height);
    const int32_t blockSize = state.server.blockSize;
    int32_t x = (index % view.columns) * blockSize - view.regionX;
    int32_t y = (index / view.columns) * blockSize - view.regionY;
    // A block cut by the view's left or lower edge arrives narrowed to its inner part.
    if (x < 0 && width < blockSize) x += blockSize - width;
    if (y < 0 && height < blockSize) y += blockSize - height;
    if (x < 0 || x + width > view.viewWidth || y < 0 || y + height > view.viewHeight) return;

    view.blockVersions[index] = header.blockVersion;
    CopyImage(image, buffer, x, y, width, height);
    view.repaintPending = true;
}

void DrawPreview(ClientState& state, IBackBuffer& buffer, const ScreenPreview& preview) {
    ViewState& view = state.view;
    if (preview.imageLength < 0 || !HasViewBuffer(view, buffer)) return;
    // The server scales the preview to the view it knows, which may still be the other
    // orientation's; what lies outside the view is clipped.
    DecodedImage image;
    if (!Decode(state.server, preview.image, preview.imageLength, image,
                std::max(view.viewWidth, kMaxViewWidth),
                std::max(view.viewHeight, kMaxViewHeight))) {
        return;
    }
    view.previewMode = true;
    CopyImage(image, buffer, 0, 0,
              std::min<int32_t>(static_cast<int32_t>(image.width), view.viewWidth),
              std::min<int32_t>(static_cast<int32_t>(image.height), view.viewHeight));
    view.repaintPending = true;
}

}  // namespace lumivo
