// Drawing what the server sends into the back buffer: one block of the grid at its place in
// the view, or a whole-screen preview. Both decode the image with the format of the server's
// reply and copy samples 0, 1, 2 of image row i into memory row y + i of the back buffer, so
// the server's bottom-up blue-green-red rows arrive unchanged.
#pragma once

#include <cstdint>

#include "client/block_decoder.h"
#include "client/client_state.h"
#include "common/messages.h"
#include "platform/back_buffer.h"

namespace lumivo {

// A decoded PTYPE_BLOCKUPDATE (its payload length was the image length plus 8). Ignored without a
// table or for an index outside the grid; a stale settings sequence clears the block's table
// entry; otherwise, when the view is open with a back buffer and not in preview mode, the
// decoded image is placed by the grid and drawn only when it fits the view entirely, and the
// table takes the block's version.
// The decoder keeps its memory for the next image.
void DrawBlock(ClientState& state, IBackBuffer& buffer, CImageDecoder& decoder,
               const BlockUpdate& block);

// A decoded PTYPE_SCREENPREVIEW (its payload length was the image length plus 4). When the back
// buffer
// has pixels and the image decodes, preview mode goes on and the image is copied from the
// bottom-left corner, clipped to the view.
void DrawPreview(ClientState& state, IBackBuffer& buffer, CImageDecoder& decoder,
                 const ScreenPreview& preview);

}  // namespace lumivo
