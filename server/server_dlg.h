// What the server's main window decides, apart from any toolkit: filling the controls from the
// settings, Apply with its clamping and restart order, the status line, the data-rate box, the
// tray icon and the hidden-in-tray flag, and the About command. A toolkit builds the window from
// template 102, forwards its events here and gives the controls, the window, message boxes and
// the tray icon through the platform interfaces.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialog_controls.h"
#include "platform/dialog_window.h"
#include "platform/message_box.h"
#include "platform/tick_clock.h"
#include "platform/timer_service.h"
#include "platform/tray_icon.h"
#include "server/frame_pump.h"
#include "server/listener_status.h"
#include "server/pump_observer.h"
#include "server/server_config.h"
#include "server/server_operations.h"
#include "server/server_session.h"
#include "server/tick_schedule.h"

namespace lumivo {

// Everything the window logic works with; every reference must outlive the logic.
struct ServerDlgParts {
    ServerConfig& config;
    IServerOperations& server;
    IDialogControls& controls;
    IDialogWindow& window;
    IMessageBoxes& boxes;
    ITrayIcon& tray;
    ITimerService& timers;
    ITickClock& clock;
    // The machine's addresses a phone can reach (ISocketFactory::ReachableAddresses), shown
    // with the port; none when empty.
    std::function<std::vector<std::string>()> reachableAddresses = {};
};

class CServerDlg final : public IPumpObserver, public IStatusOutput {
  public:
    // The frame pump's timer, armed for the next work only (see CTickSchedule).
    static constexpr int kFrameTimerId = 1;
    // Command id of the About entry in the window's menu.
    static constexpr int kAboutCommandId = 16;
    // Size of the status-line buffer; longer texts are cut to one less.
    static constexpr size_t kStatusBufferSize = 8192;
    // The timer that ends a notice, and how long a notice stays in the status line.
    static constexpr int kNoticeTimerId = 2;
    static constexpr uint32_t kNoticeMs = 5000;

    explicit CServerDlg(const ServerDlgParts& parts);
    ~CServerDlg() override;
    CServerDlg(const CServerDlg&) = delete;
    CServerDlg& operator=(const CServerDlg&) = delete;

    // The window's set-up, once its controls exist: slider range, status target, capture
    // set-up (on failure an error box and its text in the status line, and the window stays
    // empty and without timer), pump reset, timer, filling and the tray icon; "Listening."
    // follows on the tick that finds the listener open. False when the capture failed.
    bool OnInitDialog();
    // The Apply button (command 3). A password field that cannot be a password (longer than 63
    // bytes) is refused with a box saying why, and nothing is applied. Afterwards the status
    // line says what a fresh start says ("Listening." on the next tick), or that the capture
    // cannot be set up; the frame pump tries again in its next frame.
    void OnApply();
    // Procedure of the frame timer: the window shown or hidden as the hidden-in-tray flag says
    // (a window brought back by other means goes behind the icon again), the frame pump, then
    // the listener's state in the status line (see CListenerStatus). The timer runs when the
    // server has work, and at once when the window is out of step with the flag.
    void OnFrameTimer();
    // The window is being shown or hidden (the toolkit tells, maybe before the change): a tick
    // runs as soon as the loop is free and puts it back where the flag says.
    void OnVisibilityChanged();
    // Stops the frame timer for good (the window closes); nothing ticks after it.
    void StopFrameTimer();
    // A mouse message reported by the tray icon: a left-button release toggles the window.
    void OnTrayCallback(unsigned mouseMessage);
    // The tray host went away: nothing could bring the window back, so it is shown for good.
    void OnTrayLost();
    // A command of the window's menu; the About entry runs the About box. True when handled.
    bool OnSysCommand(int commandId);

    // Writes the settings into the controls as the window shows them, and the line that says
    // where a phone's browser finds the server.
    void FillControls();
    // Reads the controls into the settings, each value brought into its range.
    void ReadControls();

    // IStatusOutput: replaces the status line (control 1012) once the window is set up.
    void SetStatusText(const std::string& text) override;
    // IStatusOutput: shows the notice in the status line for kNoticeMs; then the status text
    // comes back, unless a newer status text or notice has replaced it meanwhile.
    void ShowNotice(const std::string& text) override;

    // Whether the window is to stay hidden behind the tray icon.
    [[nodiscard]] bool IsHiddenInTray() const { return m_bHiddenInTray; }
    // Replaces the text of the read-only box after "Data rate:".
    void SetDataRateText(const std::string& text);
    // IPumpObserver: the data-rate box shows the bytes sent in whole kilobytes.
    void OnDataRate(int64_t bytesSent) override;
    // IPumpObserver: the box is shown while the window is.
    bool ShowsDataRate() override { return m_parts.window.IsWindowVisible(); }

  private:
    void KeepTrayVisibility();
    [[nodiscard]] uint32_t MsUntilDue();
    void ShowInStatusLine(const std::string& text);
    void EndNotice();

    ServerDlgParts m_parts;
    std::string m_sStatusText;  // the status text, which a notice only covers for a while
    bool m_bNoticeShown = false;
    bool m_bHiddenInTray = false;
    bool m_bStatusTarget = false;  // the window is set up; status texts reach it
    CListenerStatus m_listenerStatus{*this};
    CTickSchedule m_frameTicks;
};

}  // namespace lumivo
