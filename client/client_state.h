// The state that the client's session, drawing, view and input share: the server's geometry
// from its reply, the viewed region and view size, the block version table, preview mode, the
// input tables and the settings sequence counter. One instance lives in the client's context.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/messages.h"

namespace lumivo {

// View sizes of the device, by orientation.
inline constexpr int32_t kPortraitViewWidth = 240;
inline constexpr int32_t kPortraitViewHeight = 268;
inline constexpr int32_t kLandscapeViewWidth = 320;
inline constexpr int32_t kLandscapeViewHeight = 188;
// The largest extent either view size has in each direction.
inline constexpr int32_t kMaxViewWidth = kLandscapeViewWidth;
inline constexpr int32_t kMaxViewHeight = kPortraitViewHeight;

// Geometry assumed when the view opens before any server reply, so that a back buffer and a
// block version table exist from the start.
inline constexpr int32_t kPlaceholderBlockSize = 32;
inline constexpr int32_t kPlaceholderScreenWidth = 640;
inline constexpr int32_t kPlaceholderScreenHeight = 480;

// What the last accepted ServerReply said (the placeholder before the first one).
struct ServerGeometry {
    int32_t blockSize = 0;  // 0 until a reply or the placeholder
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    int32_t imageFormat = 0;  // 0 PNG, anything else JPEG
};

struct ViewState {
    int32_t viewWidth = 0;  // the view size by orientation
    int32_t viewHeight = 0;
    int32_t regionX = 0;  // the viewed region, server pixels
    int32_t regionY = 0;
    int32_t regionWidth = 0;  // equal to the view size unless zoomed out
    int32_t regionHeight = 0;
    bool previewMode = false;       // the back buffer holds a whole-screen preview
    bool repaintPending = false;    // the back buffer changed since it was last shown
    bool viewExists = false;        // the remote view is open; blocks are drawn only then
    uint32_t lastFullShotTime = 0;  // tick wait start of the last request, 0 for none

    // Block version table, one byte per block of the server's grid: 0 when nothing valid is
    // held for the block, else the version that last drew it.
    bool hasTable = false;
    int32_t columns = 0;
    int32_t rows = 0;
    std::vector<uint8_t> blockVersions;
};

// The D-pad's one-shot flags, in their order.
enum DpadFlag : int { kDpadLeft, kDpadUp, kDpadRight, kDpadDown, kDpadFullShot, kDpadFlagCount };

struct InputState {
    MouseInput mouse;  // the last mouse record's contents
    // Key records not yet sent, in the order the keys were pressed, each with the Shift and
    // Control state of its own press.
    std::vector<KeyInput> pendingKeys;
    std::array<bool, kDpadFlagCount> dpad{};
    bool dpadControl = false;    // a D-pad arrow of this tick came with Control: zoom
    bool keyInputLatch = false;  // set by the first key handled, never cleared

    void ClearPendingKeysAndDpad() {
        pendingKeys.clear();
        dpad.fill(false);
        dpadControl = false;
    }
    // Whether a D-pad press waits for the next frame tick.
    [[nodiscard]] bool HasUnsentDpad() const {
        for (bool flag : dpad) {
            if (flag) return true;
        }
        return false;
    }
    // Whether a key record or a D-pad press waits for the next frame tick.
    [[nodiscard]] bool HasUnsentKeys() const { return !pendingKeys.empty() || HasUnsentDpad(); }
};

struct ClientState {
    ServerGeometry server;
    ViewState view;
    InputState input;
    // Counter of the ClientSettings sent: never reset, wraps from 65535 to 0.
    uint16_t settingsSequence = 0;

    // Adds 1 to the counter and returns the new value.
    uint16_t NextSettingsSequence() { return ++settingsSequence; }
    // The settings record of the current region and view size with the given sequence.
    [[nodiscard]] ClientSettings Settings(uint16_t sequence) const {
        ClientSettings s;
        s.regionX = view.regionX;
        s.regionY = view.regionY;
        s.viewWidth = view.viewWidth;
        s.viewHeight = view.viewHeight;
        s.regionWidth = view.regionWidth;
        s.regionHeight = view.regionHeight;
        s.settingsSequence = sequence;
        return s;
    }
};

// Columns and rows of the server's grid: screen size / block size + 1 each way.
[[nodiscard]] inline int32_t GridColumns(const ServerGeometry& g) {
    return g.screenWidth / g.blockSize + 1;
}
[[nodiscard]] inline int32_t GridRows(const ServerGeometry& g) {
    return g.screenHeight / g.blockSize + 1;
}

}  // namespace lumivo
