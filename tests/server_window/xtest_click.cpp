#include "tests/server_window/xtest_click.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace lumivo::testing_support {

bool ClickAt(int x, int y) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    int event = 0, error = 0, major = 0, minor = 0;
    const bool ok = XTestQueryExtension(display, &event, &error, &major, &minor) == True;
    if (ok) {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return ok;
}

}  // namespace lumivo::testing_support
