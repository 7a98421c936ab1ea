// One connection to a Wayland compositor, shared by the screen source and the injector: the
// globals they need are bound at start (shared memory, the seat, the first output, the screen
// copy manager, the virtual pointer and keyboard managers), events are read without ever
// blocking the program's thread, and a connection that breaks (the compositor ends) is noted
// and reported once. The header keeps the Wayland headers out of its includers.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/desktop_connection.h"

struct wl_display;
struct wl_shm;
struct wl_seat;
struct wl_output;
struct zwlr_screencopy_manager_v1;
struct zwlr_virtual_pointer_manager_v1;
struct zwp_virtual_keyboard_manager_v1;

namespace lumivo {

// What a compositor offers of what the server uses, as found by a short look at its globals.
struct WaylandOffer {
    bool connected = false;
    bool screencopy = false;  // zwlr_screencopy_manager_v1, version 2 or later (damage)
    bool virtualPointer = false;
    bool virtualKeyboard = false;
    bool output = false;
};

class CWaylandConnection final : public IDesktopConnection {
  public:
    // How long the set-up waits for the compositor's answers (it answers at once when alive).
    static constexpr std::chrono::milliseconds kAnswerBound{5000};

    // Connects to name (a socket name in $XDG_RUNTIME_DIR, or an absolute path), or to
    // $WAYLAND_DISPLAY when name is empty, and binds the globals. IsOpen() tells whether the
    // connection worked; the getters below tell which globals there are.
    explicit CWaylandConnection(const std::string& name = {});
    ~CWaylandConnection() override;
    CWaylandConnection(const CWaylandConnection&) = delete;
    CWaylandConnection& operator=(const CWaylandConnection&) = delete;

    [[nodiscard]] bool IsOpen() const override;
    [[nodiscard]] bool IsLost() const override { return m_bLost; }
    [[nodiscard]] int ConnectionFd() const override;
    bool ProcessEvents() override;
    void SetLostCallback(std::function<void()> callback) override {
        m_fnLost = std::move(callback);
    }

    // The name connected to, as given or as $WAYLAND_DISPLAY said ("wayland-1").
    [[nodiscard]] const std::string& Name() const { return m_sName; }
    [[nodiscard]] WaylandOffer Offer() const;

    // Runs at the end of each ProcessEvents, outside the Wayland library (not after the events
    // that DispatchUntil reads). Replaces the previous one; empty removes it.
    void SetAfterDispatch(std::function<void()> afterDispatch) {
        m_fnAfterDispatch = std::move(afterDispatch);
    }
    // Sends what is queued and reads and dispatches events, waiting on the socket, until done()
    // is true, the bound passes or the connection breaks; true when done() became true.
    bool DispatchUntil(const std::function<bool()>& done, std::chrono::milliseconds bound);
    // Waits until the compositor has handled everything sent so far; false on a broken
    // connection or after the bound.
    bool Sync(std::chrono::milliseconds bound = kAnswerBound);
    // Sends what is queued without waiting; false when the connection is broken.
    bool Flush();

    // The globals (null when the compositor lacks them or the connection is not open).
    [[nodiscard]] wl_display* Display() const { return IsOpen() ? m_pDisplay : nullptr; }
    [[nodiscard]] wl_shm* Shm() const;
    [[nodiscard]] wl_seat* Seat() const;
    [[nodiscard]] wl_output* Output() const;
    [[nodiscard]] zwlr_screencopy_manager_v1* Screencopy() const;
    [[nodiscard]] unsigned ScreencopyVersion() const;
    [[nodiscard]] zwlr_virtual_pointer_manager_v1* PointerManager() const;
    [[nodiscard]] unsigned PointerManagerVersion() const;
    [[nodiscard]] zwp_virtual_keyboard_manager_v1* KeyboardManager() const;

    // The output's name ("HEADLESS-1"; empty when the compositor does not tell) and its current
    // mode in pixels, as last announced; false when there is no output or no mode yet.
    [[nodiscard]] const std::string& OutputName() const;
    bool GetOutputSize(int& width, int& height) const;

    // Milliseconds of a monotonic clock, for the timestamps of injected input.
    [[nodiscard]] static uint32_t NowMs();

  private:
    struct Globals;
    friend struct WaylandListeners;
    // Note a broken connection (once: the library's error, or an end of stream) and tell the
    // lost callback.
    void CheckError();
    void MarkLost();
    // Reads what the socket holds (waiting up to timeoutMs, 0: not at all) and dispatches it.
    bool ReadAndDispatch(int timeoutMs);

    wl_display* m_pDisplay = nullptr;
    std::string m_sName;
    bool m_bLost = false;
    std::unique_ptr<Globals> m_pGlobals;
    std::function<void()> m_fnLost;
    std::function<void()> m_fnAfterDispatch;
};

// Connects to name (as above), looks at the globals and disconnects again.
[[nodiscard]] WaylandOffer ProbeWayland(const std::string& name = {});

}  // namespace lumivo
