// The server's heartbeat, run by a 5 ms timer: reports the bytes sent once a second to its
// observer (the window's data-rate box), lets the session re-open its listener, and once per
// frame interval, while a client is logged in, captures the region, finds the changed
// blocks and sends due blocks in ascending block index from where the last pass stopped.
//
// A frame's work follows the screen's change report: with nothing changed in the region it
// copies, scales and compares nothing; with a part changed it copies those rectangles, rescales
// the view rows that sample them and compares only there. At least once a second, and whenever
// the screen does not know, it takes the whole region, so a missed report costs at most a second.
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
    // Period of the timer that runs the pump, in milliseconds.
    static constexpr uint32_t kTickMs = 5;
    // Data-rate refresh period, in milliseconds.
    static constexpr uint32_t kDataRatePeriodMs = 1000;
    // Longest time between two frames that take the whole region whatever the screen reports.
    static constexpr uint32_t kWholePassPeriodMs = 1000;

    // Every reference must outlive the pump.
    CFramePump(CCaptureGrid& grid, CServerSession& session, const ServerConfig& config,
               ITickClock& clock, IPumpObserver& observer);

    // One timer tick: data rate, listener, and a frame when the interval passed.
    void FramePumpTimerProc();
    // One frame: resets the pump while nobody is logged in; otherwise takes over new client
    // settings (rebuilding the surfaces), captures, scales, detects changes and runs a pass.
    void FrameStep();
    // Sends due blocks whose hold-off has passed, from the scan position to the end of the
    // grid, stopping after maxBlocksPerFrame + 1 blocks and remembering where.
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
    uint32_t m_nNextFrameTime = 0;                 // 0: passed
    uint32_t m_nNextDataRateTime = 0;              // 0: passed
    uint32_t m_nWholePassStart = 0;                // tick of the last whole frame, 0: none yet
    std::vector<std::pair<int, int>> m_vRowBands;  // view rows to rescale, [first, end)
};

}  // namespace lumivo
