#include "client/stylus_input.h"

#include "client/lumivo_client.h"

namespace lumivo {

namespace {

bool IsInsideView(const ViewState& view, int32_t x, int32_t y) {
    return x >= 0 && x <= view.viewWidth && y >= 0 && y <= view.viewHeight;
}

// Control and Shift held make the tap a right button.
int32_t ButtonBit(uint32_t keyFlags) {
    const uint32_t both = kMkControl | kMkShift;
    return (keyFlags & both) == both ? kMouseRight : kMouseLeft;
}

void MapToServer(CLumivoClient& client, int32_t x, int32_t y) {
    ClientState& state = client.State();
    const RegionPoint p = ViewToRegion(state.view, x, y);
    state.input.mouse.x = state.view.regionX + p.x;
    state.input.mouse.y = state.view.regionY + p.y;
}

void SendMouseState(CLumivoClient& client) {
    uint8_t payload[kMouseInputSize];
    BuildMouseInput(client.State().input.mouse, payload);
    client.Session().SendToServer(payload, PTYPE_MOUSEINPUT, kMouseInputSize);
}

}  // namespace

RegionPoint ViewToRegion(const ViewState& view, int32_t x, int32_t y) {
    if (view.regionWidth == view.viewWidth && view.regionHeight == view.viewHeight) {
        return {x, y};
    }
    const float scaleX = static_cast<float>(view.regionWidth) / static_cast<float>(view.viewWidth);
    const float scaleY =
        static_cast<float>(view.regionHeight) / static_cast<float>(view.viewHeight);
    return {static_cast<int32_t>(scaleX * static_cast<float>(x)),
            static_cast<int32_t>(scaleY * static_cast<float>(y))};
}

bool StylusDown(CLumivoClient& client, uint32_t keyFlags, int32_t x, int32_t y) {
    const ViewState& view = client.State().view;
    if (!IsInsideView(view, x, y) || view.previewMode || !client.Session().IsLoggedIn()) {
        return false;
    }
    MapToServer(client, x, y);
    client.State().input.mouse.buttons |= ButtonBit(keyFlags);
    SendMouseState(client);
    return true;
}

bool StylusUp(CLumivoClient& client, uint32_t keyFlags, int32_t x, int32_t y) {
    const ViewState& view = client.State().view;
    if (!IsInsideView(view, x, y)) return false;
    if (view.previewMode) {
        client.View().PreviewTap(x, y);
        return true;
    }
    if (!client.Session().IsLoggedIn()) return false;
    MapToServer(client, x, y);
    client.State().input.mouse.buttons &= ~ButtonBit(keyFlags);
    SendMouseState(client);
    return true;
}

bool StylusMove(CLumivoClient& client, uint32_t keyFlags, int32_t x, int32_t y) {
    const ViewState& view = client.State().view;
    if (!IsInsideView(view, x, y) || view.previewMode || !client.Session().IsLoggedIn()) {
        return false;
    }
    MapToServer(client, x, y);
    int32_t& buttons = client.State().input.mouse.buttons;
    if (keyFlags & kMkLButton) {
        buttons |= ButtonBit(keyFlags);
    } else {
        buttons &= ~ButtonBit(keyFlags);
    }
    // The stylus never reports a right button, so a right press ends at the first move.
    if (keyFlags & kMkRButton) {
        buttons |= kMouseRight;
    } else {
        buttons &= ~kMouseRight;
    }
    SendMouseState(client);
    return true;
}

}  // namespace lumivo
