// Starts the socket layer (Winsock 1.1) for as long as the object lives.
#pragma once

namespace lumivo {

class WinsockSession {
  public:
    WinsockSession();
    ~WinsockSession();
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;

    // Whether the socket layer started; when not, no socket can be made.
    [[nodiscard]] bool Started() const { return m_bStarted; }

  private:
    bool m_bStarted = false;
};

}  // namespace lumivo
