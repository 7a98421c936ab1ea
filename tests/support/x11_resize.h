// Test support: changes the size of an X server's screen through RandR, as xrandr would, so
// that tests see what a user's resolution change does.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <string>

namespace lumivo::testing_support {

// Sets the screen of an Xvfb to width x height through RandR, as xrandr would.
inline bool ResizeScreen(Display* dpy, int width, int height) {
    const Window root = DefaultRootWindow(dpy);
    XRRScreenResources* resources = XRRGetScreenResources(dpy, root);
    if (resources == nullptr) return false;
    if (resources->noutput < 1 || resources->ncrtc < 1) {
        XRRFreeScreenResources(resources);
        return false;
    }
    RRMode mode = 0;
    for (int i = 0; i < resources->nmode; ++i) {
        if (static_cast<int>(resources->modes[i].width) == width &&
            static_cast<int>(resources->modes[i].height) == height) {
            mode = resources->modes[i].id;
        }
    }
    if (mode == 0) {
        std::string name = std::to_string(width) + "x" + std::to_string(height);
        XRRModeInfo info{};
        info.width = static_cast<unsigned>(width);
        info.height = static_cast<unsigned>(height);
        info.name = name.data();
        info.nameLength = static_cast<unsigned>(name.size());
        mode = XRRCreateMode(dpy, root, &info);
        XRRAddOutputMode(dpy, resources->outputs[0], mode);
    }
    // The screen always holds the output: it grows before the output and shrinks after it.
    Window ignored = 0;
    int x = 0, y = 0;
    unsigned now = 0, nowHeight = 0, border = 0, depth = 0;
    XGetGeometry(dpy, root, &ignored, &x, &y, &now, &nowHeight, &border, &depth);
    const bool grow = width > static_cast<int>(now);
    XGrabServer(dpy);
    if (grow) XRRSetScreenSize(dpy, root, width, height, width / 4, height / 4);
    const Status status = XRRSetCrtcConfig(dpy, resources, resources->crtcs[0], CurrentTime, 0, 0,
                                           mode, RR_Rotate_0, &resources->outputs[0], 1);
    if (!grow) XRRSetScreenSize(dpy, root, width, height, width / 4, height / 4);
    XUngrabServer(dpy);
    XSync(dpy, False);
    XRRFreeScreenResources(resources);
    return status == RRSetConfigSuccess;
}

}  // namespace lumivo::testing_support
