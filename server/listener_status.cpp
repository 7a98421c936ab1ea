#include "server/listener_status.h"

#include <string>

namespace lumivo {

bool CListenerStatus::Report(IServerOperations& server, int32_t port) {
    if (!server.IsRunning() || server.IsLoggedIn()) {
        // Stopped on purpose, or a client got in; once it leaves, listening again goes unsaid.
        if (m_state == State::kFailed || m_state == State::kListening) m_state = State::kQuiet;
        return false;
    }
    if (port < 1 || port > CServerSession::kMaxListenPort) return false;  // the session said why
    if (!server.IsListening()) {
        if (m_state != State::kFailed) {
            m_rStatus.SetStatusText("Could not listen on port " + std::to_string(port) + ".");
        }
        m_state = State::kFailed;
    } else if (m_state == State::kStarting || m_state == State::kFailed) {
        m_rStatus.SetStatusText("Listening.");
        m_state = State::kListening;
        return true;
    }
    return false;
}

}  // namespace lumivo
