// The server operations that its window and its start-up call, in the order they prescribe:
// the session's start and stop and the capture's set-up and pump reset.
#pragma once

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
    // Procedure of the 5 ms window timer.
    virtual void FramePumpTimerProc() = 0;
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

  private:
    CServerSession& m_rSession;
    CServerImaging& m_rImaging;
};

}  // namespace lumivo
