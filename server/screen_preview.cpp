#include "server/screen_preview.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "common/diagnostics.h"
#include "common/wire_io.h"
#include "server/frame_pump.h"

namespace lumivo {

namespace {

// Encodes the whole screen at the view's size into message after its length field: the
// stream's length, or 0 or less.
int EncodePreview(CCaptureGrid& grid, const ServerConfig& config, CBoxScaler& scaler,
                  std::vector<uint8_t>& message) {
    const ViewSettings& v = grid.View();
    const size_t raw = static_cast<size_t>(v.viewWidth) * static_cast<size_t>(v.viewHeight) * 3;
    // An image above the raw picture or the largest preview would not be taken by the client.
    const size_t capacity =
        std::min(raw, static_cast<size_t>(kMaxServerToClientPayload - kScreenPreviewHeaderSize));
    message.assign(capacity + kScreenPreviewHeaderSize, 0);
    std::vector<uint8_t> picture(raw);
    (void)scaler.Scale(grid.FullScreenSurface(), grid.ScreenWidth(), grid.ScreenHeight(),
                       picture.data(), v.viewWidth, v.viewHeight);
    return EncodeImage(config, picture.data(), v.viewWidth, v.viewHeight,
                       message.data() + kScreenPreviewHeaderSize, static_cast<int>(capacity));
}

}  // namespace

void SendScreenPreview(CCaptureGrid& grid, CServerSession& session, const ServerConfig& config,
                       CBoxScaler& scaler) {
    if (!grid.HasFullScreenSurface()) return;
    std::vector<uint8_t> message;
    int length = 0;
    // Memory for a preview that cannot be had ends the client's session, not the server.
    try {
        // A failed copy leaves the last picture in the surface.
        if (!grid.CaptureFullScreen()) {
            ReportDiagnostic("capture", "copy of the whole screen failed");
        }
        length = EncodePreview(grid, config, scaler, message);
    } catch (const std::bad_alloc&) {
        const ViewSettings& v = grid.View();
        session.EndSessionWithText(ViewOutOfMemoryText(v.viewWidth, v.viewHeight));
        return;
    }
    if (length <= 0) return;
    PutI32(message.data(), length);
    session.SendToClient(message.data(), PTYPE_SCREENPREVIEW, length + kScreenPreviewHeaderSize);
}

}  // namespace lumivo
