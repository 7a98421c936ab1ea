#include "server/server_dlg.h"

#include <algorithm>

#include "common/number_text.h"
#include "common/password_text.h"
#include "resources/server_dialogs.h"
#include "server/phone_address.h"

namespace lumivo {
namespace {

namespace C = ServerControl;

// Number boxes are read as texts of at most this many characters.
constexpr size_t kNumberTextLimit = 1023;

constexpr const char* kCaptureFailedText = "Could not create a render context for desktop capture.";
constexpr const char* kApplyQuestion =
    "If you apply changes now, the active client will be disconnected. Continue?";

int32_t ReadNumber(IDialogControls& controls, int id) {
    std::string text = controls.GetItemText(id);
    if (text.size() > kNumberTextLimit) text.resize(kNumberTextLimit);
    return ConvertNumberText(text);
}

}  // namespace

CServerDlg::CServerDlg(const ServerDlgParts& parts)
    : m_parts(parts),
      m_frameTicks(
          parts.timers, parts.clock, kFrameTimerId, [this] { return MsUntilDue(); },
          [this] { OnFrameTimer(); }) {}

bool CServerDlg::OnInitDialog() {
    m_parts.controls.SetSliderRange(C::kJpegQuality, 0, 100);
    m_parts.controls.SetSliderPos(C::kJpegQuality, 0);
    m_bStatusTarget = true;
    if (!m_parts.server.CreateCaptureSurfaces()) {
        m_parts.boxes.ShowMessageBox(kCaptureFailedText, "Error", MessageBoxButtons::Ok,
                                     MessageBoxIcon::Error);
        SetStatusText(kCaptureFailedText);
        return false;
    }
    m_parts.server.ResetFramePump();
    FillControls();
    m_listenerStatus.Restart();  // "Listening." once the first tick has opened the listener
    // Where no tray host shows the icon, the window stays visible: nothing could bring it back.
    m_bHiddenInTray = m_parts.config.trayIcon == 1 && m_parts.tray.Add();
    if (m_bHiddenInTray) m_parts.window.ShowWindow(false);
    m_parts.server.SetWakeCallback([this] { m_frameTicks.Rearm(); });
    m_frameTicks.Start();
    return true;
}

void CServerDlg::OnApply() {
    const std::string passwordProblem =
        PasswordTextProblem(m_parts.controls.GetItemText(C::kPassword));
    if (!passwordProblem.empty()) {
        m_parts.boxes.ShowMessageBox(passwordProblem, "Lumivo", MessageBoxButtons::Ok,
                                     MessageBoxIcon::Error);
        return;  // nothing applied: the field keeps the text to be shortened
    }
    if (m_parts.server.IsLoggedIn()) {
        const MessageBoxAnswer answer = m_parts.boxes.ShowMessageBox(
            kApplyQuestion, "Lumivo", MessageBoxButtons::YesNo, MessageBoxIcon::Question);
        if (answer != MessageBoxAnswer::Yes) return;
    }
    m_parts.server.StopServer();
    ReadControls();
    FillControls();
    m_parts.tray.Delete();
    if (m_parts.config.trayIcon == 1) m_parts.tray.Add();
    (void)m_parts.server.StartServer();  // a failure shows on the next tick's listen
    // A session that Apply ended is no longer "Connected to client.": the status becomes that
    // of a fresh start, unless the capture failure says more.
    m_listenerStatus.Restart();
    if (!m_parts.server.CreateCaptureSurfaces()) {
        SetStatusText(kCaptureFailedText);
        m_listenerStatus.KeepQuietWhenListening();
    }
    m_parts.server.ResetFramePump();
    m_frameTicks.Rearm();  // the listener opens and the tray rule holds at once
}

uint32_t CServerDlg::MsUntilDue() {
    if (m_parts.window.IsWindowVisible() == m_bHiddenInTray) return 0;
    return m_parts.server.MsUntilDue();
}

void CServerDlg::OnVisibilityChanged() {
    m_frameTicks.ArmNow();  // the toolkit may tell before the window's state has changed
}

void CServerDlg::StopFrameTimer() {
    m_frameTicks.Stop();
    m_parts.server.SetWakeCallback({});
}

void CServerDlg::OnFrameTimer() {
    KeepTrayVisibility();
    m_parts.server.FramePumpTimerProc();
    m_listenerStatus.Report(m_parts.server, m_parts.config.port);
}

void CServerDlg::OnTrayCallback(unsigned mouseMessage) {
    if (mouseMessage != kTrayLeftButtonUp) return;
    if (m_parts.window.IsWindowVisible()) {
        m_bHiddenInTray = true;
        m_parts.window.ShowWindow(false);
    } else {
        m_bHiddenInTray = false;
        m_parts.window.ShowWindow(true);
    }
    m_frameTicks.Rearm();  // the data-rate box is refreshed while it is shown
}

void CServerDlg::KeepTrayVisibility() {
    // Visible though it should be hidden, or hidden though it should be shown.
    if (m_parts.window.IsWindowVisible() == m_bHiddenInTray) {
        m_parts.window.ShowWindow(!m_bHiddenInTray);
    }
}

void CServerDlg::OnTrayLost() {
    m_bHiddenInTray = false;
    if (!m_parts.window.IsWindowVisible()) m_parts.window.ShowWindow(true);
    m_frameTicks.Rearm();
}

bool CServerDlg::OnSysCommand(int commandId) {
    if ((commandId & ~0xF) != kAboutCommandId) return false;
    m_parts.window.RunAboutBox();
    return true;
}

void CServerDlg::FillControls() {
    const ServerConfig& config = m_parts.config;
    IDialogControls& controls = m_parts.controls;
    controls.SetItemText(C::kBlockSize, std::to_string(config.blockSize));
    controls.SetItemText(C::kFrameInterval, std::to_string(config.frameInterval));
    controls.SetItemText(C::kMaxBlocksPerFrame, std::to_string(config.maxBlocksPerFrame));
    controls.SetItemText(C::kPort, std::to_string(config.port));
    controls.CheckButton(C::kUseJpeg, config.useJpeg != 0);
    controls.SetSliderPos(C::kJpegQuality, config.jpegQuality);
    controls.SetItemText(C::kPassword, std::string(config.PasswordText()));
    controls.CheckButton(C::kTrayIcon, config.trayIcon != 0);
    const std::vector<std::string> addresses =
        m_parts.reachableAddresses ? m_parts.reachableAddresses() : std::vector<std::string>{};
    controls.SetItemText(C::kPhoneAddress, PhoneAddressLabel(addresses, config.port));
}

void CServerDlg::ReadControls() {
    ServerConfig& config = m_parts.config;
    IDialogControls& controls = m_parts.controls;
    config.blockSize = ReadNumber(controls, C::kBlockSize);
    config.frameInterval = ReadNumber(controls, C::kFrameInterval);
    config.maxBlocksPerFrame = ReadNumber(controls, C::kMaxBlocksPerFrame);
    config.useJpeg = controls.IsButtonChecked(C::kUseJpeg) ? 1 : 0;
    config.jpegQuality = controls.GetSliderPos(C::kJpegQuality);
    config.port = ReadNumber(controls, C::kPort);
    config.SetPassword(controls.GetItemText(C::kPassword));  // Apply refuses longer ones
    config.trayIcon = controls.IsButtonChecked(C::kTrayIcon) ? 1 : 0;
    ClampServerConfigRanges(config);  // resendHoldoff keeps its value until the next start
}

CServerDlg::~CServerDlg() {
    StopFrameTimer();
    m_parts.timers.KillTimer(kNoticeTimerId);
}

void CServerDlg::SetStatusText(const std::string& text) {
    if (!m_bStatusTarget) return;
    if (m_bNoticeShown) EndNotice();
    m_sStatusText = text;
    ShowInStatusLine(text);
}

void CServerDlg::ShowNotice(const std::string& text) {
    if (!m_bStatusTarget) return;
    ShowInStatusLine(text);
    m_bNoticeShown = true;
    m_parts.timers.SetTimer(kNoticeTimerId, kNoticeMs, [this] {
        EndNotice();
        ShowInStatusLine(m_sStatusText);
    });
}

void CServerDlg::EndNotice() {
    m_parts.timers.KillTimer(kNoticeTimerId);
    m_bNoticeShown = false;
}

void CServerDlg::ShowInStatusLine(const std::string& text) {
    m_parts.controls.SetItemText(C::kStatus, text.substr(0, kStatusBufferSize - 1));
}

void CServerDlg::SetDataRateText(const std::string& text) {
    m_parts.controls.SetItemText(C::kDataRate, text);
}

void CServerDlg::OnDataRate(int64_t bytesSent) {
    SetDataRateText(std::to_string(bytesSent / 1024));
}

}  // namespace lumivo
