// Input replayed on a wlroots compositor through a virtual pointer and a virtual keyboard, as if
// a local pointer and keyboard had been used. The keyboard's map is the server's own
// (virtual_keymap.h), uploaded when the keyboard is made.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "platform/input_injector.h"
#include "platform/wayland/wayland_connection.h"

struct zwlr_virtual_pointer_v1;
struct zwp_virtual_keyboard_v1;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace lumivo {

class CVirtualInputInjector final : public IInputInjector {
  public:
    // connection must outlive this object. Makes the pointer (tied to the served output where
    // the compositor can) and the keyboard, uploads the map and sends a warm-up stroke of a
    // key that types nothing (a new keyboard's first key is lost on its way to the focused
    // window), then waits until the compositor has handled them.
    explicit CVirtualInputInjector(CWaylandConnection& connection);
    ~CVirtualInputInjector() override;
    CVirtualInputInjector(const CVirtualInputInjector&) = delete;
    CVirtualInputInjector& operator=(const CVirtualInputInjector&) = delete;

    // Empty when input can be replayed; otherwise why not, as a status text.
    [[nodiscard]] const std::string& Problem() const { return m_sProblem; }

    // Moves the pointer, clamped to the output as it is now (0..width-1, 0..height-1).
    void SetCursorPos(int x, int y) override;
    void MouseButtonEvent(MouseButton button, bool down) override;
    // Presses or releases the virtual-key code's key of the server's map; a code without a key
    // is skipped. A release is sent only for a key this injector pressed and has not released.
    void KeyEvent(int virtualKey, bool down) override;

  private:
    bool UploadKeymap();
    // Sends the key and then, when the key changed them, the modifiers: the compositor takes a
    // virtual keyboard's modifiers from what it is told, not from its keys.
    void SendKey(uint32_t keycode, bool down);

    CWaylandConnection& m_rConnection;
    std::string m_sProblem;
    zwlr_virtual_pointer_v1* m_pPointer = nullptr;
    zwp_virtual_keyboard_v1* m_pKeyboard = nullptr;
    xkb_context* m_pXkbContext = nullptr;
    xkb_keymap* m_pXkbKeymap = nullptr;
    xkb_state* m_pXkbState = nullptr;  // the keyboard's modifiers, as its keys set them
    std::set<uint32_t> m_held;         // XKB key codes pressed and not released
};

}  // namespace lumivo
