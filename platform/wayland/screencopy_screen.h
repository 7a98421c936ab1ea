// The output of a wlroots compositor as the server's screen source, copied through the screen
// copy protocol into shared memory, with the compositor's damage as change reports.
//
// Copies are asynchronous: one copy request is under way at a time, and the latest finished copy
// is what CopyRect reads. Each copy after the first asks the compositor to answer only once
// something changed, and the answer lists the boxes that changed since the previous copy, so a
// still screen costs nothing on either side. A new request goes out when the changes are taken,
// so the compositor copies at most once per pass of the caller (nothing while nobody asks).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/screen_source.h"
#include "platform/wayland/wayland_connection.h"

struct zwlr_screencopy_frame_v1;

namespace lumivo {

class CShmBuffer;
struct ScreencopyListeners;

class CScreencopyScreen final : public IScreenSource {
  public:
    // A copy with more changed boxes than this is reported as "unknown": cheaper to treat as a
    // change everywhere.
    static constexpr size_t kMaxRects = 1024;

    // connection must outlive this object. Waits (up to the connection's answer bound) for the
    // first copy of the output; Problem() tells when there is none.
    explicit CScreencopyScreen(CWaylandConnection& connection);
    ~CScreencopyScreen() override;
    CScreencopyScreen(const CScreencopyScreen&) = delete;
    CScreencopyScreen& operator=(const CScreencopyScreen&) = delete;

    // Empty when the screen can be served; otherwise why not, as a status text.
    [[nodiscard]] const std::string& Problem() const { return m_sProblem; }
    // Copies finished and copies the compositor refused so far (for tests and diagnostics).
    [[nodiscard]] int CopiesFinished() const { return m_nFinished; }
    [[nodiscard]] int CopiesFailed() const { return m_nFailed; }

    // The output's current mode; false while there is no output.
    bool GetScreenSize(int& width, int& height) override;
    // Copies from the latest finished copy of the output (converted from its pixel format);
    // parts outside it come out black. False when there is no copy or the connection is gone.
    bool CopyRect(int x, int y, int width, int height, uint8_t* dst) override;
    bool CopyRectTo(int x, int y, const PixelView& dst) override;
    // The boxes the copies finished since the previous call report; "unknown" for the first
    // call, after a failed copy, a copy of another size, a copy with more than kMaxRects boxes,
    // and while the connection is gone. Sends the next copy request when none is under way.
    void TakeChanges(ScreenChanges& changes) override;
    // 0 when a copy finished (or failed) since the changes were last taken; kWaitsForWake while
    // a request is under way (the wake runs when its answer is read). Reads what the connection
    // holds, without waiting, and sends a request when none is under way.
    uint32_t MsUntilChangeReport() override;
    void SetChangeWake(std::function<void()> wake) override { m_fnWake = std::move(wake); }

  private:
    friend struct ScreencopyListeners;
    // Asks for the next copy (withDamage: once something changed) unless one is under way.
    void Request(bool withDamage);
    void OnBuffer(uint32_t format, int width, int height, int stride);
    void OnBufferDone();
    void OnFlags(uint32_t flags) { m_nFrameFlags = flags; }
    void OnDamage(int x, int y, int width, int height);
    void OnReady();
    void OnFailed(const char* why);
    void EndFrame();
    // Reads what the connection holds without running the wake.
    void ProcessQuietly();

    CWaylandConnection& m_rConnection;
    std::string m_sProblem;
    zwlr_screencopy_frame_v1* m_pFrame = nullptr;  // the request under way
    bool m_bFrameWithDamage = false;
    bool m_bOffered = false;  // the request's shared-memory buffer description came
    uint32_t m_nOfferedFormat = 0;
    int m_nOfferedWidth = 0;
    int m_nOfferedHeight = 0;
    int m_nOfferedStride = 0;
    uint32_t m_nFrameFlags = 0;
    std::vector<ScreenRect> m_vFrameDamage;
    std::unique_ptr<CShmBuffer> m_pCurrent;  // the latest finished copy
    std::unique_ptr<CShmBuffer> m_pSpare;    // the buffer the next copy goes into
    bool m_bCurrentInverted = false;         // the latest copy's rows run bottom-up
    std::vector<ScreenRect> m_vPending;      // boxes not yet taken
    bool m_bUnknown = true;                  // what changed since the last report is unknown
    bool m_bAnswered = false;                // a copy finished or failed since the last report
    bool m_bWakeDue = false;
    bool m_bQuiet = false;
    int m_nFinished = 0;
    int m_nFailed = 0;
    int m_nFailedInRow = 0;
    std::function<void()> m_fnWake;
};

}  // namespace lumivo
