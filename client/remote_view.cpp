#include "client/remote_view.h"

#include <algorithm>

#include "client/key_input.h"
#include "client/lumivo_client.h"
#include "client/waiting_picture.h"

namespace lumivo {

CRemoteView::CRemoteView(CLumivoClient& client) : m_rClient(client) {}

void CRemoteView::OnInitDialog(IRemoteViewWindow& window) {
    ClientState& state = m_rClient.State();
    state.input.mouse = MouseInput{};
    state.input.ClearPendingKeysAndDpad();
    m_pWindow = &window;
    if (state.server.blockSize == 0) {
        state.server.blockSize = kPlaceholderBlockSize;
        state.server.screenWidth = kPlaceholderScreenWidth;
        state.server.screenHeight = kPlaceholderScreenHeight;
    }
    state.view.viewExists = true;
    OnSize();
    state.view.regionX = 0;
    state.view.regionY = 0;
    RecreateBackBuffer();
    ShowWaitingUntilReply();
    ITimerService& timers = m_rClient.Platform().timers;
    timers.SetTimer(kVerifyTimerId, kVerifyPeriodMs, [this] { VerifyTick(); });
    timers.SetTimer(kFrameTimerId, kFramePeriodMs, [this] { FrameTick(); });
}

void CRemoteView::OnViewEnded() {
    ITimerService& timers = m_rClient.Platform().timers;
    timers.KillTimer(kVerifyTimerId);
    timers.KillTimer(kFrameTimerId);
    m_rClient.State().view.viewExists = false;
    m_pWindow = nullptr;
    if (m_rClient.Session().OpenView() == this) m_rClient.Session().RegisterOpenView(nullptr);
}

void CRemoteView::EndView() {
    if (m_pWindow) m_pWindow->EndView();
}

void CRemoteView::OnSize() {
    ClientState& state = m_rClient.State();
    ViewState& view = state.view;
    int32_t width = 0;
    int32_t height = 0;
    m_rClient.ViewSizeForOrientation(width, height);
    if (width == view.viewWidth && height == view.viewHeight) return;
    view.viewWidth = width;
    view.viewHeight = height;
    view.regionWidth = width;  // any zoom is dropped
    view.regionHeight = height;
    if (m_rClient.Session().IsLoggedIn()) {
        // Kept inside the screen on the right and bottom only; the server fits the rest.
        if (view.regionX + view.viewWidth > state.server.screenWidth) {
            view.regionX = state.server.screenWidth - view.viewWidth;
        }
        if (view.regionY + view.viewHeight > state.server.screenHeight) {
            view.regionY = state.server.screenHeight - view.viewHeight;
        }
        m_rClient.Session().SendCurrentSettings();
    }
    RecreateBackBuffer();
    ShowWaitingUntilReply();
}

void CRemoteView::ShowWaitingUntilReply() {
    if (m_rClient.Session().IsLoggedIn()) return;
    IBackBuffer& buffer = m_rClient.Platform().backBuffer;
    if (buffer.Pixels() == nullptr) return;
    DrawWaitingPicture(buffer);
    m_bWaitingShown = true;
    m_rClient.State().view.repaintPending = true;
}

bool CRemoteView::OnPaint() {
    IBackBuffer& buffer = m_rClient.Platform().backBuffer;
    if (buffer.Pixels() == nullptr) return false;
    if (!m_rClient.Session().IsLoggedIn() && !m_bWaitingShown) return false;
    m_rClient.State().view.repaintPending = false;
    buffer.Present();
    return true;
}

void CRemoteView::OnCommand(int id) {
    if (id != kConnectCommand) return;
    const ClientConfig& config = m_rClient.Config();
    m_rClient.Session().ConnectToServer(config.port, config.AddressText());
}

void CRemoteView::FreeBackBuffer() {
    ViewState& view = m_rClient.State().view;
    m_bWaitingShown = false;
    m_rClient.Platform().backBuffer.Free();
    view.blockVersions.clear();
    view.blockVersions.shrink_to_fit();
    view.hasTable = false;
    view.columns = 0;
    view.rows = 0;
}

void CRemoteView::RecreateBackBuffer() {
    FreeBackBuffer();
    ClientState& state = m_rClient.State();
    ViewState& view = state.view;
    view.previewMode = false;
    if (state.server.blockSize < 1) return;  // no geometry yet: nothing to number blocks by
    view.columns = GridColumns(state.server);
    view.rows = GridRows(state.server);
    view.blockVersions.assign(static_cast<size_t>(view.columns) * view.rows, 0);
    view.hasTable = true;
    if (m_pWindow == nullptr) return;
    if (view.viewWidth < 1 || view.viewHeight < 1) return;
    m_rClient.Platform().backBuffer.Create(view.viewWidth, view.viewHeight);
}

void CRemoteView::ApplyViewChange(int32_t regionX, int32_t regionY, int32_t regionWidth,
                                  int32_t regionHeight) {
    ViewState& view = m_rClient.State().view;
    std::fill(view.blockVersions.begin(), view.blockVersions.end(), uint8_t{0});
    view.regionX = regionX;
    view.regionY = regionY;
    view.regionWidth = regionWidth;
    view.regionHeight = regionHeight;
    m_rClient.Session().SendCurrentSettings();
}

// (view height / view width) x 8 x steps in single precision, truncated toward zero: the
// height that keeps the view's aspect for a width of 8 x steps more than the view's.
static int32_t ZoomHeightStep(const ViewState& view, int32_t steps) {
    const float ratio = static_cast<float>(view.viewHeight) / static_cast<float>(view.viewWidth);
    const float extra =
        ratio * static_cast<float>(CRemoteView::kScrollStep) * static_cast<float>(steps);
    return static_cast<int32_t>(extra);
}

void CRemoteView::ZoomOut(Region& r, int32_t startWidth) const {
    const ClientState& state = m_rClient.State();
    const ViewState& view = state.view;
    const int32_t k = (startWidth - view.viewWidth) / kScrollStep;
    r.width = view.viewWidth + kScrollStep * (k + 1);
    r.height = view.viewHeight + ZoomHeightStep(view, k + 1);
    if (r.x + r.width > state.server.screenWidth) {
        r.x = state.server.screenWidth - r.width;
        if (r.x < 0) {
            r.x = 0;
            r.width = state.server.screenWidth;
        }
    }
    if (r.y + r.height > state.server.screenHeight) {
        r.y = state.server.screenHeight - r.height;
        if (r.y < 0) {
            r.y = 0;
            r.height = state.server.screenHeight;
        }
    }
}

void CRemoteView::ZoomIn(Region& r, int32_t startWidth) const {
    const ViewState& view = m_rClient.State().view;
    const int32_t k = (startWidth - view.viewWidth) / kScrollStep;
    r.width = std::max(view.viewWidth + kScrollStep * (k - 1), view.viewWidth);
    r.height = std::max(view.viewHeight + ZoomHeightStep(view, k - 1), view.viewHeight);
}

void CRemoteView::Scroll(Region& r) {
    ClientState& state = m_rClient.State();
    auto& dpad = state.input.dpad;
    const int32_t screenWidth = state.server.screenWidth;
    const int32_t screenHeight = state.server.screenHeight;
    if (dpad[kDpadRight]) {
        r.x += kScrollStep;
        if (r.x + r.width > screenWidth) r.x = screenWidth - r.width;
        dpad[kDpadRight] = false;
    }
    if (dpad[kDpadLeft]) {
        r.x -= kScrollStep;
        if (r.x <= 0) r.x = 0;
        dpad[kDpadLeft] = false;
    }
    if (dpad[kDpadDown]) {
        r.y += kScrollStep;
        if (r.y + r.height > screenHeight) r.y = screenHeight - r.height;
        dpad[kDpadDown] = false;
    }
    if (dpad[kDpadUp]) {
        r.y -= kScrollStep;
        if (r.y <= 0) r.y = 0;
        dpad[kDpadUp] = false;
    }
}

CRemoteView::Region CRemoteView::RegionAfterDpad() {
    ClientState& state = m_rClient.State();
    const ViewState& view = state.view;
    auto& dpad = state.input.dpad;
    Region r{view.regionX, view.regionY, view.regionWidth, view.regionHeight};
    if (!state.input.dpadControl) {
        Scroll(r);
        return r;
    }
    const int32_t startWidth = r.width;
    dpad[kDpadLeft] = false;
    dpad[kDpadRight] = false;
    if (dpad[kDpadDown]) {
        ZoomOut(r, startWidth);
        dpad[kDpadDown] = false;
    }
    if (dpad[kDpadUp]) {
        ZoomIn(r, startWidth);
        dpad[kDpadUp] = false;
    }
    return r;
}

void CRemoteView::FrameTick() {
    ClientState& state = m_rClient.State();
    ViewState& view = state.view;
    InputState& input = state.input;
    CClientSession& session = m_rClient.Session();
    if (view.repaintPending) {
        m_rClient.Platform().backBuffer.Present();
        view.repaintPending = false;
    }
    if (!input.keyInputLatch) return;
    if (!session.IsLoggedIn()) {
        input.ClearPendingKeysAndDpad();
        return;
    }
    const Region r = RegionAfterDpad();
    if (r.x != view.regionX || r.y != view.regionY || r.width != view.regionWidth ||
        r.height != view.regionHeight) {
        ApplyViewChange(r.x, r.y, r.width, r.height);
    }
    if (input.dpad[kDpadFullShot]) {
        const uint32_t now = m_rClient.Platform().clock.GetTickCount();
        if (!TickWaitRunning(now, view.lastFullShotTime, kFullShotIntervalMs)) {
            session.SendToServer(nullptr, PTYPE_REQUESTFULLSHOT, 0);
            view.lastFullShotTime = TickWaitStart(now);
        }
        input.dpad[kDpadFullShot] = false;
    }
    input.dpadControl = false;
    SendPendingKeys(input, session);
}

void CRemoteView::VerifyTick() {
    if (m_rClient.Session().IsLoggedIn()) m_rClient.Session().VerifyStep();
}

void CRemoteView::PreviewTap(int32_t tx, int32_t ty) {
    ClientState& state = m_rClient.State();
    ViewState& view = state.view;
    view.previewMode = false;
    if (!m_rClient.Session().IsLoggedIn()) return;  // the preview stays in the back buffer
    std::fill(view.blockVersions.begin(), view.blockVersions.end(), uint8_t{0});
    const int32_t screenWidth = state.server.screenWidth;
    const int32_t screenHeight = state.server.screenHeight;
    // The tapped point of the preview becomes the region's top-left corner.
    const float scaleX = static_cast<float>(screenWidth) / static_cast<float>(view.viewWidth);
    const float scaleY = static_cast<float>(screenHeight) / static_cast<float>(view.viewHeight);
    view.regionX = static_cast<int32_t>(scaleX * static_cast<float>(tx));
    view.regionY = static_cast<int32_t>(scaleY * static_cast<float>(ty));
    if (view.regionX < 0) {
        view.regionX = 0;
    } else if (view.regionX + view.regionWidth > screenWidth) {
        view.regionX = screenWidth - view.regionWidth;
    }
    if (view.regionY < 0) {
        view.regionY = 0;
    } else if (view.regionY + view.regionHeight > screenHeight) {
        view.regionY = screenHeight - view.regionHeight;
    }
    m_rClient.Session().SendCurrentSettings();
}

}  // namespace lumivo
