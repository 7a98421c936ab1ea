#include "client/block_drawing.h"

#include <algorithm>

#include "client/block_decoder.h"
#include "common/debug_check.h"

namespace lumivo {

namespace {

bool Decode(const ServerGeometry& server, CImageDecoder& decoder, const uint8_t* data, int size,
            int maxWidth, int maxHeight) {
    if (server.imageFormat != 0) return decoder.DecodeJpeg(data, size, maxWidth, maxHeight);
    return decoder.DecodePng(data, size, maxWidth, maxHeight);
}

// Copies columns [0, width) of image rows [0, height) to the back buffer with the image's
// first row at memory row y and its first column at column x. The image is decoded whole
// before anything is drawn, so that a damaged one leaves the view as it was.
void CopyImage(const ConstPixelView& image, IBackBuffer& buffer, int32_t x, int32_t y,
               int32_t width, int32_t height) {
    LUMIVO_DCHECK(x >= 0 && y >= 0 && x + width <= buffer.Width() && y + height <= buffer.Height());
    LUMIVO_DCHECK(width <= image.width && height <= image.height);
    const PixelView target = PackedView(buffer.Pixels(), buffer.Width(), buffer.Height());
    CopyPixels(image.Part(0, 0, width, height), target.Part(x, y, width, height));
}

// The back buffer has pixels of exactly the view's size.
bool HasViewBuffer(const ViewState& view, IBackBuffer& buffer) {
    return buffer.Pixels() != nullptr && buffer.Width() == view.viewWidth &&
           buffer.Height() == view.viewHeight;
}

}  // namespace

void DrawBlock(ClientState& state, IBackBuffer& buffer, CImageDecoder& decoder,
               const BlockUpdate& block) {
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
    if (!Decode(state.server, decoder, block.image, header.imageLength, view.viewWidth,
                view.viewHeight)) {
        return;
    }
    const ConstPixelView& image = decoder.Picture();
    const int32_t width = image.width;
    const int32_t height = image.height;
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

void DrawPreview(ClientState& state, IBackBuffer& buffer, CImageDecoder& decoder,
                 const ScreenPreview& preview) {
    ViewState& view = state.view;
    if (preview.imageLength < 0 || !HasViewBuffer(view, buffer)) return;
    // The server scales the preview to the view it knows, which may still be the other
    // orientation's; what lies outside the view is clipped.
    if (!Decode(state.server, decoder, preview.image, preview.imageLength,
                std::max(view.viewWidth, kMaxViewWidth),
                std::max(view.viewHeight, kMaxViewHeight))) {
        return;
    }
    const ConstPixelView& image = decoder.Picture();
    view.previewMode = true;
    CopyImage(image, buffer, 0, 0, std::min<int32_t>(image.width, view.viewWidth),
              std::min<int32_t>(image.height, view.viewHeight));
    view.repaintPending = true;
}

}  // namespace lumivo
