// The server operations that its window and its start-up call, in the order they prescribe:
// the session's start and stop and the capture's set-up and pump reset.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>

#include "server/server_imaging.h"
#include "server/server_session.h"

namespace lumivo {

class IServerOperations {
  public:
    virtual ~IServerOperations() = default;
    [[nodiscard]] virtual bool IsLoggedIn() = 0;
    [[nodiscard]] virtual bool IsRunning() = 0;
    // Whether the listener is open and listening.
    [[nodiscard]] virtual bool IsListening() = 0;
    // Sets the running flag; the listener opens on the next timer tick. False on failure.
    virtual bool StartServer() = 0;
    // Closes the connection and the listener, clears the running and logged-in flags.
    virtual void StopServer() = 0;
    // Sets the capture surfaces up for the current geometry; false on failure.
    virtual bool CreateCaptureSurfaces() = 0;
    virtual void FreeCaptureSurfaces() = 0;
    // The next frame sets the surfaces up again.
    virtual void ResetFramePump() = 0;
    // Procedure of the frame timer: whatever is due now.
    virtual void FramePumpTimerProc() = 0;
    // Milliseconds from now until the frame timer has work (0: now), or CFramePump::kNothingDue.
    [[nodiscard]] virtual uint32_t MsUntilDue() = 0;
    // The procedure called when something outside a tick (a socket event, a change report of
    // the screen) may have made work due; empty: none.
    virtual void SetWakeCallback(std::function<void()> wake) = 0;
};

// The operations of a real session and its imaging; both must outlive this object.
class CServerOperations final : public IServerOperations {
  public:
    CServerOperations(CServerSession& session, CServerImaging& imaging)
        : m_rSession(session), m_rImaging(imaging) {}
    bool IsLoggedIn() override { return m_rSession.IsLoggedIn(); }
    bool IsRunning() override { return m_rSession.IsRunning(); }
    bool IsListening() override { return m_rSession.Listener().IsOpen(); }
    bool StartServer() override { return m_rSession.StartServer(); }
    void StopServer() override { m_rSession.StopServer(); }
    bool CreateCaptureSurfaces() override { return m_rImaging.CreateCaptureSurfaces(); }
    void FreeCaptureSurfaces() override { m_rImaging.FreeCaptureSurfaces(); }
    void ResetFramePump() override { m_rImaging.ResetFramePump(); }
    void FramePumpTimerProc() override { m_rImaging.FramePumpTimerProc(); }
    uint32_t MsUntilDue() override {
        return std::min(m_rSession.MsUntilDue(), m_rImaging.MsUntilDue());
    }
    void SetWakeCallback(std::function<void()> wake) override {
        m_rSession.SetWakeCallback(wake);
        m_rImaging.SetWakeCallback(std::move(wake));
    }

  private:
    CServerSession& m_rSession;
    CServerImaging& m_rImaging;
};

}  // namespace lumivo
