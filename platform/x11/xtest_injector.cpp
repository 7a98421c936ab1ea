#include "platform/x11/xtest_injector.h"

#include <X11/extensions/XTest.h>

#include <algorithm>

#include "platform/x11/virtual_key_map.h"

namespace lumivo {
namespace {

constexpr unsigned kLeftButton = 1;
constexpr unsigned kRightButton = 3;

}  // namespace

CXTestInjector::CXTestInjector(CX11Display& display) : m_rDisplay(display) {
    Display* dpy = display.Get();
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    m_bAvailable =
        dpy != nullptr && XTestQueryExtension(dpy, &eventBase, &errorBase, &major, &minor);
}

void CXTestInjector::SetCursorPos(int x, int y) {
    if (!m_bAvailable || !m_rDisplay.ProcessEvents()) return;
    int width = 0;
    int height = 0;
    if (!m_rDisplay.GetScreenSize(width, height) || width < 1 || height < 1) return;
    Display* dpy = m_rDisplay.Get();
    XTestFakeMotionEvent(dpy, DefaultScreen(dpy), std::clamp(x, 0, width - 1),
                         std::clamp(y, 0, height - 1), CurrentTime);
    XFlush(dpy);
}

void CXTestInjector::MouseButtonEvent(MouseButton button, bool down) {
    Display* dpy = m_bAvailable ? m_rDisplay.Get() : nullptr;
    if (dpy == nullptr) return;
    XTestFakeButtonEvent(dpy, button == MouseButton::kLeft ? kLeftButton : kRightButton,
                         down ? True : False, CurrentTime);
    XFlush(dpy);
}

void CXTestInjector::KeyEvent(int virtualKey, bool down) {
    Display* dpy = m_bAvailable ? m_rDisplay.Get() : nullptr;
    if (dpy == nullptr) return;
    const KeySym keysym = KeysymForVirtualKey(virtualKey);
    if (keysym == NoSymbol) return;
    const unsigned keycode = XKeysymToKeycode(dpy, keysym);
    if (keycode == 0) return;
    if (down) {
        m_held.insert(keycode);
    } else if (m_held.erase(keycode) == 0) {
        return;
    }
    XTestFakeKeyEvent(dpy, keycode, down ? True : False, CurrentTime);
    XFlush(dpy);
}

}  // namespace lumivo
