// The server's heartbeat, run by a timer that fires only when something is due (MsUntilDue):
// reports the bytes sent once a second to its observer (the window's data-rate box), lets the
// session re-open its listener, and, while a client is logged in, at most once per frame
// interval captures the region, finds the changed blocks and sends due blocks in ascending block
// index from where the last pass stopped.
//
// A frame's work follows the screen's change report: with nothing changed in the region it
// copies, scales and compares nothing; with a part changed it copies those rectangles, rescales
// the view rows that sample them and compares only there. Whenever the screen does not know it
// takes the whole region. Once a second it also compares one of kCheckStrips strips of the
// region, whatever the screen reports, a different one each time, so that a missed report costs
// at most kCheckStrips seconds at a small fraction of a whole frame's work.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/tick_clock.h"
#include "server/block_encoder.h"
#include "server/box_scaler.h"
#include "server/capture.h"
#include "server/pump_observer.h"
#include "server/server_config.h"
#include "server/server_session.h"

namespace lumivo {

// Encodes a packed bottom-up blue-green-red picture into out as JPEG (useJpeg, at jpegQuality)
// or PNG: the stream's length, or 0 or less when it does not fit capacity or fails.
[[nodiscard]] int EncodeImage(const ServerConfig& config, const uint8_t* pixels, int width,
                              int height, uint8_t* out, int capacity);
// The same for a picture with rows at any distance, with the encoder given.
[[nodiscard]] int EncodeImage(CImageEncoder& encoder, const ServerConfig& config,
                              const ConstPixelView& picture, uint8_t* out, int capacity);

// What the client and the status output are told when memory for a view runs out.
[[nodiscard]] std::string ViewOutOfMemoryText(int viewWidth, int viewHeight);

class CFramePump {
  public:
    // MsUntilDue when nothing is due.
    static constexpr uint32_t kNothingDue = UINT32_MAX;
    // Data-rate refresh period, in milliseconds.
    static constexpr uint32_t kDataRatePeriodMs = 1000;
    // Period of the check of a strip nobody reported, and the number of strips of the region.
    static constexpr uint32_t kWholePassPeriodMs = 1000;
    static constexpr int kCheckStrips = 16;
    // Bytes a client paced by its link may have waiting to be taken before a pass stops
    // sending: with more, it does not keep up, and the rest waits for the next frame.
    static constexpr size_t kLinkBacklogBytes = size_t{256} << 10;

    // Every reference must outlive the pump.
    CFramePump(CCaptureGrid& grid, CServerSession& session, const ServerConfig& config,
               ITickClock& clock, IPumpObserver& observer);

    // One timer tick: data rate, listener, and a frame when the interval has passed.
    void FramePumpTimerProc();
    // Milliseconds from now until the pump has work (0: now), kNothingDue when it has none
    // until something wakes it (a change report, a socket event). Work is the data-rate
    // refresh while the observer shows it, and, not before the frame interval after the previous
    // frame has passed: a frame while one is pending (the first after a login, setup or new
    // settings, blocks left to send, a change report waiting, the strip check), or the one frame
    // that resets the pump after a logout. A block in its hold-off is due at its end.
    [[nodiscard]] uint32_t MsUntilDue();
    // Blocks became due outside a frame (the client asked to verify them).
    void NoteBlocksDue() { m_bBlocksPending = true; }
    // One frame: resets the pump while nobody is logged in; otherwise takes over new client
    // settings (rebuilding the surfaces), captures, scales, detects changes and runs a pass.
    void FrameStep();
    // Sends due blocks whose hold-off has passed, from the scan position to the end of the
    // grid, stopping after maxBlocksPerFrame + 1 blocks and remembering where. A client paced by
    // its link (ClientPacedByLink) has no block budget: the pass stops before a block while
    // kLinkBacklogBytes or more wait for its transport.
    void SendPass();
    // Cuts, encodes and sends block p; false when it has no pixels in the view or its image
    // does not fit (the encoder capacity, or the 16-bit image length).
    bool SendBlock(int32_t p);
    // Frame counter -1 and surfaces not ready: the next frame sets the surfaces up again.
    void ResetFramePump();

    [[nodiscard]] int32_t FrameCounter() const { return m_nFrame; }
    [[nodiscard]] bool SurfacesReady() const { return m_bSurfacesReady; }
    [[nodiscard]] int32_t ScanPosition() const { return m_nScanPosition; }

  private:
    void RefreshDataRate(uint32_t now);
    [[nodiscard]] uint32_t MsUntilFrame(uint32_t now);
    // Adds the next strip of the region to the frame's changes.
    void AddCheckStrip();
    // Captures, scales and compares what the screen's report names, or everything.
    // Sets the view up; when memory for it runs out, ends the client's session and is false.
    bool SetUpView();
    void UpdateView();
    void UpdateChangedRects();

    CCaptureGrid& m_rGrid;
    CServerSession& m_rSession;
    const ServerConfig& m_rConfig;
    ITickClock& m_rClock;
    IPumpObserver& m_rObserver;
    CImageEncoder m_encoder;  // keeps the libraries' state from block to block
    CBoxScaler m_scaler;      // region to view; keeps its tables while the geometry repeats
    int32_t m_nFrame = -1;
    bool m_bSurfacesReady = false;
    int32_t m_nScanPosition = 0;
    uint32_t m_nNextFrameTime = 0;     // 0: passed
    uint32_t m_nNextDataRateTime = 0;  // 0: passed
    uint32_t m_nWholePassStart = 0;    // tick of the last check, 0: none yet
    int m_nCheckStrip = 0;             // the strip the next check compares
    bool m_bBlocksPending = false;     // due blocks wait for the next frame
    uint32_t m_nHoldoffEnd = 0;        // tick when the first block held off may go, 0: none
    std::vector<std::pair<int, int>> m_vRowBands;  // view rows to rescale, [first, end)
};

}  // namespace lumivo
