// Whether the server listens, said in its status output after each timer tick, the same way by
// every kind of server (window or headless): "Listening." once the listener is open after a
// start, "Could not listen on port N." once while it cannot be opened, and "Listening." again
// when it opens after that. A port that no listener can use is left to the session, which says
// so itself; with a client logged in or the server stopped nothing is said.
#pragma once

#include <cstdint>

#include "server/server_operations.h"
#include "server/server_session.h"

namespace lumivo {

class CListenerStatus {
  public:
    // status must outlive this object.
    explicit CListenerStatus(IStatusOutput& status) : m_rStatus(status) {}

    // The server has (re)started: the next report that finds it listening says "Listening.".
    void Restart() { m_state = State::kStarting; }
    // Leaves "Listening." unsaid until the next Restart (another text says more, e.g. that the
    // capture failed); a listener that cannot open is still reported.
    void KeepQuietWhenListening() { m_state = State::kQuiet; }
    // After a timer tick: reports the listener's state of server, configured with port. True
    // when it has just said "Listening.".
    bool Report(IServerOperations& server, int32_t port);

  private:
    enum class State { kStarting, kListening, kFailed, kQuiet };
    IStatusOutput& m_rStatus;
    State m_state = State::kStarting;
};

}  // namespace lumivo
