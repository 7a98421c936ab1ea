#include "server/frame_pump.h"

#include <algorithm>
#include <cstdint>

#include "common/debug_check.h"
#include "common/diagnostics.h"
#include "server/block_encoder.h"

namespace lumivo {

namespace {

// The largest image length a block update can state (16 bits).
constexpr int kMaxBlockImageLength = 65535;

// A tick time ms after now. A stored time of 0 means "passed", so a sum that wraps to exactly
// 0 is moved one tick on rather than ending the wait at once.
uint32_t TickAfter(uint32_t now, uint32_t ms) {
    const uint32_t when = now + ms;
    return when == 0 ? 1 : when;
}

// Whether tick count now has reached the stored time (0: passed long ago).
bool TickReached(uint32_t now, uint32_t stored) {
    return stored == 0 || static_cast<int32_t>(now - stored) >= 0;
}

// Milliseconds from now until the stored time (0 when reached).
uint32_t MsUntil(uint32_t now, uint32_t stored) {
    return TickReached(now, stored) ? 0 : stored - now;
}

}  // namespace

std::string ViewOutOfMemoryText(int viewWidth, int viewHeight) {
    return "Not enough memory for a view of " + std::to_string(viewWidth) + " x " +
           std::to_string(viewHeight) + "; session ended.";
}

int EncodeImage(const ServerConfig& config, const uint8_t* pixels, int width, int height,
                uint8_t* out, int capacity) {
    if (config.useJpeg) {
        return EncodeJpeg(pixels, width, height, out, capacity, config.jpegQuality);
    }
    return EncodePng(pixels, width, height, out, capacity);
}

int EncodeImage(CImageEncoder& encoder, const ServerConfig& config, const ConstPixelView& picture,
                uint8_t* out, int capacity) {
    if (config.useJpeg) return encoder.EncodeJpeg(picture, out, capacity, config.jpegQuality);
    return encoder.EncodePng(picture, out, capacity);
}

CFramePump::CFramePump(CCaptureGrid& grid, CServerSession& session, const ServerConfig& config,
                       ITickClock& clock, IPumpObserver& observer)
    : m_rGrid(grid),
      m_rSession(session),
      m_rConfig(config),
      m_rClock(clock),
      m_rObserver(observer) {}

void CFramePump::ResetFramePump() {
    m_nFrame = -1;
    m_bSurfacesReady = false;
}

void CFramePump::FramePumpTimerProc() {
    const uint32_t now = m_rClock.GetTickCount();
    RefreshDataRate(now);
    m_rSession.EnsureListening(m_rConfig.port);
    m_rSession.DropLateNewcomers();
    if (TickReached(now, m_nNextFrameTime)) {
        FrameStep();
        m_nNextFrameTime = TickAfter(now, static_cast<uint32_t>(m_rConfig.frameInterval));
    }
}

uint32_t CFramePump::MsUntilDue() {
    const uint32_t now = m_rClock.GetTickCount();
    const uint32_t frame = MsUntilFrame(now);
    if (!m_rObserver.ShowsDataRate()) return frame;
    // The refresh runs once the time has passed, one millisecond after it.
    const bool passed = TickPassed(now, m_nNextDataRateTime);
    return std::min(frame, passed ? 0 : MsUntil(now, m_nNextDataRateTime) + 1);
}

uint32_t CFramePump::MsUntilFrame(uint32_t now) {
    const uint32_t frameWait = MsUntil(now, m_nNextFrameTime);
    if (!m_rSession.IsLoggedIn()) {
        const bool reset = m_nFrame != -1 || m_bSurfacesReady || m_rSession.SettingsChanged();
        return reset ? frameWait : kNothingDue;
    }
    if (m_nFrame == -1 || !m_bSurfacesReady || m_rSession.SettingsChanged() || m_bBlocksPending) {
        return frameWait;
    }
    uint32_t wait = m_rGrid.Screen().MsUntilChangeReport();
    if (m_nHoldoffEnd != 0) wait = std::min(wait, MsUntil(now, m_nHoldoffEnd));
    if (m_rGrid.HasCaptureSurface()) {
        wait = std::min(wait, MsUntil(now, m_nWholePassStart == 0
                                               ? 0
                                               : TickAfter(m_nWholePassStart, kWholePassPeriodMs)));
    }
    return wait == kNothingDue ? kNothingDue : std::max(wait, frameWait);
}

void CFramePump::RefreshDataRate(uint32_t now) {
    if (!TickPassed(now, m_nNextDataRateTime)) return;
    m_rObserver.OnDataRate(m_rSession.TakeSentBytes());
    m_nNextDataRateTime = TickAfter(now, kDataRatePeriodMs);
}

void CFramePump::FrameStep() {
    if (!m_rSession.IsLoggedIn()) {
        m_bSurfacesReady = false;
        m_rSession.ClearSettingsChanged();
        m_nFrame = -1;
        m_bBlocksPending = false;
        m_nHoldoffEnd = 0;
        return;
    }
    m_bBlocksPending = false;
    m_nFrame = m_nFrame == INT32_MAX ? 0 : m_nFrame + 1;  // only compared for equality
    if (m_rSession.SettingsChanged()) {
        m_rGrid.SetViewSettings(m_rSession.CurrentSettings());
        m_rSession.ClearSettingsChanged();
        if (!SetUpView()) return;
    }
    if (!m_bSurfacesReady) {
        if (!SetUpView()) return;
        m_bSurfacesReady = true;
    }
    if (m_rGrid.HasCaptureSurface()) UpdateView();
    SendPass();
}

bool CFramePump::SetUpView() {
    if (m_rGrid.CreateCaptureSurfaces() || !m_rGrid.SetupRanOutOfMemory()) return true;
    const ViewSettings& v = m_rGrid.View();
    m_rSession.EndSessionWithText(ViewOutOfMemoryText(v.viewWidth, v.viewHeight));
    return false;
}

void CFramePump::UpdateView() {
    const uint32_t now = m_rClock.GetTickCount();
    const bool checkDue = !TickWaitRunning(now, m_nWholePassStart, kWholePassPeriodMs - 1);
    m_rGrid.TakeScreenChanges(false);
    if (checkDue) {
        m_nWholePassStart = TickWaitStart(now);
        if (!m_rGrid.Changes().IsAll()) AddCheckStrip();
    }
    const CChangeArea& changes = m_rGrid.Changes();
    if (changes.IsEmpty()) return;
    if (!changes.IsAll()) {
        UpdateChangedRects();
        return;
    }
    m_nWholePassStart = TickWaitStart(now);
    // A failed copy leaves the surface as it was; comparing it anyway changes nothing.
    if (!m_rGrid.CaptureChanges()) ReportDiagnostic("capture", "copy of the region failed");
    const ViewSettings& v = m_rGrid.View();
    if (m_rGrid.IsScaled()) {
        (void)m_scaler.Scale(m_rGrid.CaptureSurface(), v.regionWidth, v.regionHeight,
                             m_rGrid.ScaledImage(), v.viewWidth, v.viewHeight);
    }
    m_rGrid.DetectChanges(m_rGrid.ViewImage(), m_nFrame);
}

void CFramePump::AddCheckStrip() {
    const ViewSettings& v = m_rGrid.View();
    const int height = (v.regionHeight + kCheckStrips - 1) / kCheckStrips;
    if (m_nCheckStrip >= kCheckStrips) m_nCheckStrip = 0;
    m_rGrid.AddChange({0, m_nCheckStrip * height, v.regionWidth, height});
    m_nCheckStrip = (m_nCheckStrip + 1) % kCheckStrips;
}

void CFramePump::UpdateChangedRects() {
    // Nothing copied: nothing to compare (the next frame takes everything).
    if (!m_rGrid.CaptureChanges()) {
        ReportDiagnostic("capture", "copy of a changed rectangle failed");
        return;
    }
    const ViewSettings& v = m_rGrid.View();
    const std::vector<ScreenRect>& rects = m_rGrid.Changes().Rects();
    // Region rectangles count rows from the top, pictures from the bottom.
    auto bottomUp = [&](const ScreenRect& r) {
        return std::pair<int, int>{v.regionHeight - r.y - r.height, v.regionHeight - r.y};
    };
    if (!m_rGrid.IsScaled()) {
        for (const ScreenRect& r : rects) {
            const auto [first, end] = bottomUp(r);
            m_rGrid.DetectChangesIn(m_rGrid.ViewImage(), m_nFrame, r.x, r.x + r.width, first, end);
        }
        return;
    }
    // The view rows that sample a changed source row, merged so that none is scaled twice.
    m_vRowBands.clear();
    for (const ScreenRect& r : rects) {
        const auto [first, end] = bottomUp(r);
        const std::pair<int, int> band = m_scaler.RowsReading(
            v.regionWidth, v.regionHeight, v.viewWidth, v.viewHeight, first, end);
        if (band.first < band.second) m_vRowBands.push_back(band);
    }
    std::sort(m_vRowBands.begin(), m_vRowBands.end());
    size_t merged = 0;
    for (const auto& band : m_vRowBands) {
        if (merged > 0 && band.first <= m_vRowBands[merged - 1].second) {
            m_vRowBands[merged - 1].second = std::max(m_vRowBands[merged - 1].second, band.second);
        } else {
            m_vRowBands[merged++] = band;
        }
    }
    m_vRowBands.resize(merged);
    for (const auto& [first, end] : m_vRowBands) {
        (void)m_scaler.ScaleRows(m_rGrid.CaptureSurface(), v.regionWidth, v.regionHeight,
                                 m_rGrid.ScaledImage(), v.viewWidth, v.viewHeight, first, end);
        m_rGrid.DetectChangesIn(m_rGrid.ViewImage(), m_nFrame, 0, v.viewWidth, first, end);
    }
}

void CFramePump::SendPass() {
    const uint32_t now = m_rClock.GetTickCount();
    const int32_t count = m_rGrid.GetBlockCount();
    if (m_nScanPosition >= count) m_nScanPosition = 0;
    m_nHoldoffEnd = 0;
    if (count == 0) return;
    // A pass from the middle leaves the blocks before it to the next pass.
    if (m_nScanPosition > 0) m_bBlocksPending = true;
    const auto holdoff = static_cast<uint32_t>(m_rConfig.resendHoldoff);
    int32_t sent = 0;
    const bool paced = m_rSession.ClientPacedByLink();
    uint32_t firstHoldoffEnd = 0;  // ms from now, 0: no block held off
    // Blocks without pixels in the view cannot be cut and would fail in SendBlock: skipped.
    for (int32_t p = m_rGrid.NextBlockInView(m_nScanPosition); p < count;
         p = m_rGrid.NextBlockInView(p + 1)) {
        if (!m_rGrid.IsDue(p)) continue;
        const uint32_t start = m_rGrid.HoldoffStart(p);
        if (TickWaitRunning(now, start, holdoff)) {
            const uint32_t left = holdoff + 1 - (now - start);
            if (firstHoldoffEnd == 0 || left < firstHoldoffEnd) firstHoldoffEnd = left;
            continue;
        }
        if (paced && m_rSession.ClientUnsentBytes() >= kLinkBacklogBytes) {
            m_nScanPosition = p;
            m_bBlocksPending = true;  // the link is full: the rest waits for the next frame
            return;
        }
        if (!SendBlock(p)) {  // stays due and is tried again in the next pass
            m_bBlocksPending = true;
            continue;
        }
        m_rGrid.MarkSent(p, TickWaitStart(now));
        if (!paced && ++sent > m_rConfig.maxBlocksPerFrame) {
            m_nScanPosition = p + 1;
            m_bBlocksPending = true;  // the rest waits for the next frame
            return;
        }
    }
    m_nScanPosition = count;
    // Blocks held off before the scan position are found again by the next pass from the start.
    if (firstHoldoffEnd != 0) m_nHoldoffEnd = TickAfter(now, firstHoldoffEnd);
}

bool CFramePump::SendBlock(int32_t p) {
    // The block is encoded where it lies in the reference image.
    const std::optional<ConstPixelView> block = m_rGrid.BlockView(p);
    if (!block) return false;
    uint8_t* message = m_rGrid.BlockMessage();
    const int length = EncodeImage(m_encoder, m_rConfig, *block, message + kBlockUpdateHeaderSize,
                                   m_rGrid.EncoderCapacity());
    if (length > kMaxBlockImageLength) ReportDiagnostic("encoder", "image of %i bytes", length);
    if (length <= 0 || length > kMaxBlockImageLength) return false;
    LUMIVO_DCHECK(p >= 0 && p <= 0xffff);
    BlockUpdateHeader header;
    header.blockIndex = static_cast<uint16_t>(p);  // the grid never numbers past 65535
    header.blockVersion = m_rGrid.BlockVersion(p);
    header.imageLength = static_cast<uint16_t>(length);
    header.settingsSequence = m_rGrid.View().settingsSequence;
    BuildBlockUpdateHeader(header, message);
    m_rSession.SendToClient(message, PTYPE_BLOCKUPDATE, length + kBlockUpdateHeaderSize);
    return true;
}

}  // namespace lumivo
