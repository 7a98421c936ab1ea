// Everything of one server that deals with pictures and input: the capture and block grid, the
// frame pump, the screen preview and the input injection. It is the session's services.
//
// The session needs the services when it is made and the pump needs the session, so the two
// are joined in three steps, which CLumivoServer (server/lumivo_server.h) takes for every
// server:
//     CServerImaging imaging(screen, injector, config, clock, observer);
//     CServerSession session(sockets, clock, timers, config, status, imaging);
//     imaging.AttachSession(session);
// Until AttachSession, the timer procedure and the preview do nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/input_injector.h"
#include "platform/screen_source.h"
#include "platform/tick_clock.h"
#include "server/capture.h"
#include "server/frame_pump.h"
#include "server/input_injection.h"
#include "server/pump_observer.h"
#include "server/server_config.h"
#include "server/server_session.h"

namespace lumivo {

class CServerImaging final : public ISessionServices {
  public:
    // Every reference must outlive this object; the pump reports to observer.
    CServerImaging(IScreenSource& screen, IInputInjector& injector, const ServerConfig& config,
                   ITickClock& clock, IPumpObserver& observer);
    ~CServerImaging() override;
    CServerImaging(const CServerImaging&) = delete;
    CServerImaging& operator=(const CServerImaging&) = delete;

    // Joins the session whose state the pump reads and through which it sends; once only.
    void AttachSession(CServerSession& session);

    // Sets up the surfaces for the view settings in force (at start and after Apply).
    bool CreateCaptureSurfaces() { return m_grid.CreateCaptureSurfaces(); }
    void FreeCaptureSurfaces() { m_grid.FreeCaptureSurfaces(); }
    // The next frame sets the surfaces up again (after a start-up setup or Apply).
    void ResetFramePump();
    // Procedure of the server's frame timer.
    void FramePumpTimerProc();
    // The pump's next work (CFramePump::MsUntilDue); kNothingDue before AttachSession.
    [[nodiscard]] uint32_t MsUntilDue();
    // The procedure the screen calls when it has a change to report (empty: none).
    void SetWakeCallback(std::function<void()> wake);

    [[nodiscard]] CCaptureGrid& Grid() { return m_grid; }
    [[nodiscard]] CInputInjection& Input() { return m_input; }
    // Null before AttachSession.
    [[nodiscard]] CFramePump* Pump() { return m_pPump.get(); }

    // ISessionServices.
    bool GetScreenSize(int& width, int& height) override;
    int32_t GetEffectiveBlockSize() override;
    int32_t GetBlockCount() override { return m_grid.GetBlockCount(); }
    void ApplyVerifyBlocks(const uint8_t* list, int32_t length) override;
    void SendScreenPreview() override;
    void ResetMouseState() override { m_input.ResetMouseState(); }
    void ReleaseHeldInput() override { m_input.ReleaseHeld(); }
    void InjectMouse(const MouseInput& record) override;
    void InjectKey(const KeyInput& record) override { m_input.InjectKey(record); }

  private:
    IScreenSource& m_rScreen;
    const ServerConfig& m_rConfig;
    ITickClock& m_rClock;
    IPumpObserver& m_rObserver;
    CCaptureGrid m_grid;
    CInputInjection m_input;
    CBoxScaler m_previewScaler;  // screen to view
    CServerSession* m_pSession = nullptr;
    std::unique_ptr<CFramePump> m_pPump;
};

}  // namespace lumivo
