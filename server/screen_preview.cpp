#include "server/screen_preview.h"

#include <cstddef>
#include <vector>

#include "common/diagnostics.h"
#include "common/wire_io.h"
#include "server/frame_pump.h"

namespace lumivo {

void SendScreenPreview(CCaptureGrid& grid, CServerSession& session, const ServerConfig& config,
                       CBoxScaler& scaler) {
    if (!grid.HasFullScreenSurface()) return;
    // A failed copy leaves the last picture in the surface.
    if (!grid.CaptureFullScreen()) ReportDiagnostic("capture", "copy of the whole screen failed");
    const ViewSettings& v = grid.View();
    const size_t raw = static_cast<size_t>(v.viewWidth) * static_cast<size_t>(v.viewHeight) * 3;
    std::vector<uint8_t> picture(raw + kScreenPreviewHeaderSize);
    std::vector<uint8_t> message(raw + kScreenPreviewHeaderSize);
    (void)scaler.Scale(grid.FullScreenSurface(), grid.ScreenWidth(), grid.ScreenHeight(),
                       picture.data(), v.viewWidth, v.viewHeight);
    const int length =
        EncodeImage(config, picture.data(), v.viewWidth, v.viewHeight,
                    message.data() + kScreenPreviewHeaderSize, static_cast<int>(raw));
    if (length <= 0) return;
    PutI32(message.data(), length);
    session.SendToClient(message.data(), PTYPE_SCREENPREVIEW, length + kScreenPreviewHeaderSize);
}

}  // namespace lumivo
