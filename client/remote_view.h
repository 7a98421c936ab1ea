// The remote view: the back buffer and block version table it owns, the view-size rule, the
// viewed region with its scrolling, zooming and preview mode, painting, and the view's two
// timers (frame tick, 33 ms; verify tick, 1500 ms). The window itself is the platform's.
#pragma once

#include <cstdint>

#include "platform/remote_view_window.h"

namespace lumivo {

class CLumivoClient;

class CRemoteView {
  public:
    static constexpr int kVerifyTimerId = 1;
    static constexpr uint32_t kVerifyPeriodMs = 1500;
    static constexpr int kFrameTimerId = 2;
    static constexpr uint32_t kFramePeriodMs = 33;
    // Least time between two preview requests.
    static constexpr uint32_t kFullShotIntervalMs = 3000;
    // Server pixels one D-pad step scrolls, and the unit of a zoom step.
    static constexpr int32_t kScrollStep = 8;
    // The command that connects with the stored address and port.
    static constexpr int kConnectCommand = 1004;

    explicit CRemoteView(CLumivoClient& client);

    // The view opens in window: input state reset, window remembered, placeholder geometry
    // when no reply has come yet, view-size steps, region at (0, 0), back buffer recreated and,
    // until the server's reply, showing the waiting picture; both timers started.
    void OnInitDialog(IRemoteViewWindow& window);
    // The view's modal run has returned: its timers stop and the window is forgotten. The
    // back buffer stays until the next recreation or FreeBackBuffer.
    void OnViewEnded();
    // Ends the view as its OK button does (nothing when it is not open).
    void EndView();
    // WM_SIZE: the view-size steps (follow the screen's orientation); before the reply the
    // new back buffer shows the waiting picture.
    void OnSize();
    // WM_PAINT: shows the back buffer when it has pixels and the client is logged in or the
    // waiting picture is held; false when the platform's default painting is to run instead.
    bool OnPaint();
    // WM_COMMAND: kConnectCommand connects with the stored port and address.
    void OnCommand(int id);

    // Releases the back buffer and the block version table.
    void FreeBackBuffer();
    // New all-zero block version table for the server's grid, preview mode off, and a new
    // back buffer of the view size once a window is remembered.
    void RecreateBackBuffer();
    // Moves the view to a new region: clears the table and sends the new settings.
    void ApplyViewChange(int32_t regionX, int32_t regionY, int32_t regionWidth,
                         int32_t regionHeight);
    // Timer 2: repaint, D-pad zoom and scroll, preview request, pending keys.
    void FrameTick();
    // Timer 1: the session's verify step while logged in.
    void VerifyTick();
    // A stylus release at (tx, ty) inside the view while preview mode is on: leaves preview
    // mode and, when logged in, makes the tapped point of the preview the region's corner.
    void PreviewTap(int32_t tx, int32_t ty);

    [[nodiscard]] bool IsOpen() const { return m_pWindow != nullptr; }

  private:
    struct Region {
        int32_t x, y, width, height;
    };
    // The region after the D-pad flags of this tick (zoom when a D-pad arrow came with Control,
    // else scroll).
    Region RegionAfterDpad();
    void ZoomOut(Region& r, int32_t startWidth) const;
    void ZoomIn(Region& r, int32_t startWidth) const;
    void Scroll(Region& r);
    // Before the server's reply: the back buffer shows the waiting picture (nothing of an
    // earlier session), presented on the next frame tick and on every paint.
    void ShowWaitingUntilReply();

    CLumivoClient& m_rClient;
    IRemoteViewWindow* m_pWindow = nullptr;
    bool m_bWaitingShown = false;  // the back buffer holds the waiting picture
};

}  // namespace lumivo
