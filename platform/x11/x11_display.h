// One Xlib connection shared by the X11 screen source and the XTest injector, made safe to live
// with: X protocol errors are caught and counted instead of ending the process, a connection
// that breaks (the X server ends) is noted instead of Xlib calling exit(), and screen size
// changes announced through RandR keep the known screen size current.
#pragma once

#include <functional>
#include <string>

#include "platform/desktop_connection.h"

// Xlib's connection type, declared as Xlib declares it, so that this header brings none of
// Xlib's macros (None, Bool, Status, KeyPress) into code that also includes Qt.
typedef struct _XDisplay Display;

namespace lumivo {

struct X11DisplayHandlers;

class CX11Display final : public IDesktopConnection {
  public:
    // Connects to name, or to $DISPLAY when name is empty. IsOpen() tells whether it worked.
    explicit CX11Display(const std::string& name = {});
    ~CX11Display();
    CX11Display(const CX11Display&) = delete;
    CX11Display& operator=(const CX11Display&) = delete;

    // True while the connection is usable: it was opened and has not broken since.
    [[nodiscard]] bool IsOpen() const override { return m_pDisplay != nullptr && !m_bLost; }
    // True once the connection broke.
    [[nodiscard]] bool IsLost() const override { return m_bLost; }
    // The connection; null when it is not open. Valid until the next call that may find the
    // connection broken (any Xlib call), after which IsOpen() must be asked again.
    [[nodiscard]] Display* Get() const { return IsOpen() ? m_pDisplay : nullptr; }
    // The display's name as given or as $DISPLAY said (":1").
    [[nodiscard]] const std::string& Name() const { return m_sName; }
    // The connection's socket, readable when the server sent something or went away; -1 when
    // not open.
    [[nodiscard]] int ConnectionFd() const override;

    // Called once, at the moment the connection is found broken, from inside the Xlib call that
    // found it: it must not call Xlib or destroy this object (post the work to the event loop).
    void SetLostCallback(std::function<void()> callback) override {
        m_fnLost = std::move(callback);
    }

    // Reads whatever the server has sent, without waiting, and handles screen size changes.
    // False when the connection is (or becomes) broken.
    bool ProcessEvents() override;
    // Shows every event that ProcessEvents reads and does not handle itself to onEvent (its
    // type); once it has read them all, afterRead runs if onEvent returned true for any. Both
    // run outside Xlib calls; afterRead may call this object again. Replaces the previous watch;
    // empty functions remove it.
    void SetEventWatch(std::function<bool(int eventType)> onEvent, std::function<void()> afterRead);
    // The screen size as last announced; false when not open.
    bool GetScreenSize(int& width, int& height) const;

    // Collects X errors: BeginErrorTrap, some requests, EndErrorTrap returns the code of the
    // first error they raised (0: none; -1: the connection broke). It waits for the server to
    // answer every request first, unless waitForServer is false because the last request was
    // one whose reply has been read already (its error came in place of the reply).
    void BeginErrorTrap();
    int EndErrorTrap(bool waitForServer = true);
    // Errors that arrived outside a trap since the connection was made (requests whose failure
    // nobody waits for, such as injected input).
    [[nodiscard]] unsigned long UntrappedErrors() const { return m_nUntrappedErrors; }

  private:
    friend struct X11DisplayHandlers;
    void RecordError(int code);
    void MarkLost();

    Display* m_pDisplay = nullptr;
    std::string m_sName;
    bool m_bLost = false;
    int m_nWidth = 0;
    int m_nHeight = 0;
    bool m_bHaveRandr = false;
    int m_nRandrEventBase = 0;
    bool m_bTrapping = false;
    int m_nTrappedError = 0;
    unsigned long m_nUntrappedErrors = 0;
    std::function<void()> m_fnLost;
    std::function<bool(int)> m_fnOnEvent;
    std::function<void()> m_fnAfterRead;
};

}  // namespace lumivo
