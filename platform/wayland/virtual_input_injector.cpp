#include "platform/wayland/virtual_input_injector.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>

#include "platform/wayland/virtual_keymap.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace lumivo {
namespace {

constexpr uint32_t kKeymapFormatXkbV1 = WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1;
constexpr int kWarmUpVirtualKey = 0x10;  // Shift: a stroke of it alone types nothing
constexpr uint32_t kKeycodeOffset = 8;   // XKB key code minus Wayland key code

}  // namespace

CVirtualInputInjector::CVirtualInputInjector(CWaylandConnection& connection)
    : m_rConnection(connection) {
    const WaylandOffer offer = connection.Offer();
    if (!offer.connected) {
        m_sProblem = "cannot connect to the Wayland compositor " + connection.Name();
        return;
    }
    if (!offer.virtualPointer || !offer.virtualKeyboard) {
        m_sProblem = "the Wayland compositor " + connection.Name() + " offers no virtual " +
                     (offer.virtualPointer ? "keyboard" : "pointer");
        return;
    }
    if (connection.PointerManagerVersion() >= 2 && connection.Output() != nullptr) {
        m_pPointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer_with_output(
            connection.PointerManager(), connection.Seat(), connection.Output());
    } else {
        m_pPointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(
            connection.PointerManager(), connection.Seat());
    }
    m_pKeyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(
        connection.KeyboardManager(), connection.Seat());
    if (!UploadKeymap()) {
        m_sProblem = "cannot make the keyboard map of the virtual keyboard";
        return;
    }
    const uint32_t warmUp = VirtualKeymapKeycode(kWarmUpVirtualKey);
    SendKey(warmUp, true);
    SendKey(warmUp, false);
    if (!connection.Sync()) {
        m_sProblem = "the Wayland compositor " + connection.Name() + " did not answer";
    }
}

CVirtualInputInjector::~CVirtualInputInjector() {
    if (m_pXkbState != nullptr) xkb_state_unref(m_pXkbState);
    if (m_pXkbKeymap != nullptr) xkb_keymap_unref(m_pXkbKeymap);
    if (m_pXkbContext != nullptr) xkb_context_unref(m_pXkbContext);
    if (m_pKeyboard != nullptr) zwp_virtual_keyboard_v1_destroy(m_pKeyboard);
    if (m_pPointer != nullptr) zwlr_virtual_pointer_v1_destroy(m_pPointer);
    (void)m_rConnection.Flush();
}

bool CVirtualInputInjector::UploadKeymap() {
    const std::string text = VirtualKeymapText();
    m_pXkbContext = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (m_pXkbContext != nullptr) {
        m_pXkbKeymap = xkb_keymap_new_from_string(
            m_pXkbContext, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    if (m_pXkbKeymap != nullptr) m_pXkbState = xkb_state_new(m_pXkbKeymap);
    if (m_pXkbState == nullptr) return false;
    const size_t size = text.size() + 1;  // the compositor reads a NUL-terminated string
    const int fd = ::memfd_create("lumivo-keymap", MFD_CLOEXEC);
    if (fd < 0) return false;
    bool written = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    if (written) {
        void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        written = mapped != MAP_FAILED;
        if (written) {
            std::copy(text.c_str(), text.c_str() + size, static_cast<char*>(mapped));
            ::munmap(mapped, size);
        }
    }
    // The request carries a copy of the descriptor.
    if (written) {
        zwp_virtual_keyboard_v1_keymap(m_pKeyboard, kKeymapFormatXkbV1, fd,
                                       static_cast<uint32_t>(size));
    }
    ::close(fd);
    return written;
}

void CVirtualInputInjector::SetCursorPos(int x, int y) {
    if (m_pPointer == nullptr || !m_rConnection.ProcessEvents()) return;
    int width = 0;
    int height = 0;
    if (!m_rConnection.GetOutputSize(width, height)) return;
    const auto px = static_cast<uint32_t>(std::clamp(x, 0, width - 1));
    const auto py = static_cast<uint32_t>(std::clamp(y, 0, height - 1));
    zwlr_virtual_pointer_v1_motion_absolute(m_pPointer, CWaylandConnection::NowMs(), px, py,
                                            static_cast<uint32_t>(width),
                                            static_cast<uint32_t>(height));
    zwlr_virtual_pointer_v1_frame(m_pPointer);
    (void)m_rConnection.Flush();
}

void CVirtualInputInjector::MouseButtonEvent(MouseButton button, bool down) {
    if (m_pPointer == nullptr || !m_rConnection.IsOpen()) return;
    zwlr_virtual_pointer_v1_button(
        m_pPointer, CWaylandConnection::NowMs(),
        button == MouseButton::kLeft ? BTN_LEFT : BTN_RIGHT,
        down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(m_pPointer);
    (void)m_rConnection.Flush();
}

void CVirtualInputInjector::KeyEvent(int virtualKey, bool down) {
    if (!m_sProblem.empty() || !m_rConnection.IsOpen()) return;
    const uint32_t keycode = VirtualKeymapKeycode(virtualKey);
    if (keycode == 0) return;
    if (down) {
        m_held.insert(keycode);
    } else if (m_held.erase(keycode) == 0) {
        return;
    }
    SendKey(keycode, down);
}

void CVirtualInputInjector::SendKey(uint32_t keycode, bool down) {
    zwp_virtual_keyboard_v1_key(
        m_pKeyboard, CWaylandConnection::NowMs(), keycode - kKeycodeOffset,
        down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    const xkb_state_component changed =
        xkb_state_update_key(m_pXkbState, keycode, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    if (changed != 0) {
        zwp_virtual_keyboard_v1_modifiers(
            m_pKeyboard, xkb_state_serialize_mods(m_pXkbState, XKB_STATE_MODS_DEPRESSED),
            xkb_state_serialize_mods(m_pXkbState, XKB_STATE_MODS_LATCHED),
            xkb_state_serialize_mods(m_pXkbState, XKB_STATE_MODS_LOCKED),
            xkb_state_serialize_layout(m_pXkbState, XKB_STATE_LAYOUT_EFFECTIVE));
    }
    (void)m_rConnection.Flush();
}

}  // namespace lumivo
