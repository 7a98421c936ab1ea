// A connection to the desktop's display server (an X server, a Wayland compositor) that the
// program watches from its event loop: what the server sends is read as it arrives, and the
// connection's end is reported once.
#pragma once

#include <functional>

namespace lumivo {

class IDesktopConnection {
  public:
    virtual ~IDesktopConnection() = default;
    // True while the connection is usable: it was opened and has not broken since.
    [[nodiscard]] virtual bool IsOpen() const = 0;
    // True once the connection broke.
    [[nodiscard]] virtual bool IsLost() const = 0;
    // The connection's socket, readable when the server sent something or went away; -1 when
    // not open.
    [[nodiscard]] virtual int ConnectionFd() const = 0;
    // Reads whatever the server has sent, without waiting, and handles it. False when the
    // connection is (or becomes) broken.
    virtual bool ProcessEvents() = 0;
    // Called once, at the moment the connection is found broken, possibly from inside a call
    // into the connection's library: it must not call the connection or destroy this object
    // (post the work to the event loop).
    virtual void SetLostCallback(std::function<void()> callback) = 0;
};

}  // namespace lumivo
