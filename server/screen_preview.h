// The whole-screen preview: the full screen, box-scaled to the client's view size, encoded as
// one PNG or JPEG and sent as a screen preview message.
#pragma once

#include "server/box_scaler.h"
#include "server/capture.h"
#include "server/server_config.h"
#include "server/server_session.h"

namespace lumivo {

// Captures the whole screen, scales it to the view size in force and sends it through the
// session. Nothing is sent when no full-screen surface exists or the encoded image does not
// fit in the raw size of the picture. scaler is the preview's own (screen to view), so that its
// tables are kept from one request to the next.
void SendScreenPreview(CCaptureGrid& grid, CServerSession& session, const ServerConfig& config,
                       CBoxScaler& scaler);

}  // namespace lumivo
