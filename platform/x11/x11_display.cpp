#include "platform/x11/x11_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace lumivo {
namespace {

// Xlib's error handlers are process-wide; they find the connection's object here.
std::vector<CX11Display*>& OpenDisplays() {
    static std::vector<CX11Display*> displays;
    return displays;
}

}  // namespace

// Xlib's process-wide handlers, which find the connection's object among the open ones.
struct X11DisplayHandlers {
    static CX11Display* Find(Display* display) {
        for (CX11Display* candidate : OpenDisplays()) {
            if (candidate->m_pDisplay == display) return candidate;
        }
        return nullptr;
    }
    static int OnXError(Display* display, XErrorEvent* event) {
        // Not one of ours: ignored rather than fatal.
        if (CX11Display* self = Find(display)) self->RecordError(event->error_code);
        return 0;
    }
    static int OnIOError(Display* display) {
        if (CX11Display* self = Find(display)) self->MarkLost();
        return 0;
    }
    static void OnIOErrorExit(Display*, void* self) {
        // Returning instead of exiting leaves the connection marked broken; every later Xlib
        // call on it returns at once.
        static_cast<CX11Display*>(self)->MarkLost();
    }
};

CX11Display::CX11Display(const std::string& name) {
    const char* env = std::getenv("DISPLAY");
    m_sName = !name.empty() ? name : (env != nullptr ? env : "");
    if (m_sName.empty()) return;
    // Installed before the connection is made, so that nothing this connection does can end
    // the process through Xlib's default handlers.
    XSetErrorHandler(&X11DisplayHandlers::OnXError);
    XSetIOErrorHandler(&X11DisplayHandlers::OnIOError);
    m_pDisplay = XOpenDisplay(m_sName.c_str());
    if (m_pDisplay == nullptr) return;
    OpenDisplays().push_back(this);
    XSetIOErrorExitHandler(m_pDisplay, &X11DisplayHandlers::OnIOErrorExit, this);

    const int screen = DefaultScreen(m_pDisplay);
    m_nWidth = DisplayWidth(m_pDisplay, screen);
    m_nHeight = DisplayHeight(m_pDisplay, screen);
    const Window root = RootWindow(m_pDisplay, screen);
    int errorBase = 0;
    m_bHaveRandr = XRRQueryExtension(m_pDisplay, &m_nRandrEventBase, &errorBase) != 0;
    if (m_bHaveRandr) XRRSelectInput(m_pDisplay, root, RRScreenChangeNotifyMask);
    // The root window's own size change, for servers without RandR.
    XSelectInput(m_pDisplay, root, StructureNotifyMask);
    XFlush(m_pDisplay);
}

CX11Display::~CX11Display() {
    if (m_pDisplay == nullptr) return;
    // A broken connection is closed too: Xlib skips the goodbye to the server then and only
    // frees what it holds.
    XCloseDisplay(m_pDisplay);
    auto& displays = OpenDisplays();
    displays.erase(std::remove(displays.begin(), displays.end(), this), displays.end());
}

int CX11Display::ConnectionFd() const {
    return IsOpen() ? ConnectionNumber(m_pDisplay) : -1;
}

bool CX11Display::ProcessEvents() {
    if (!IsOpen()) return false;
    while (!m_bLost && XPending(m_pDisplay) > 0) {
        XEvent event;
        XNextEvent(m_pDisplay, &event);
        const bool randr = m_bHaveRandr && event.type == m_nRandrEventBase + RRScreenChangeNotify;
        if (randr || event.type == ConfigureNotify) {
            if (m_bHaveRandr) XRRUpdateConfiguration(&event);
            if (event.type == ConfigureNotify &&
                event.xconfigure.window != DefaultRootWindow(m_pDisplay)) {
                continue;
            }
            const int screen = DefaultScreen(m_pDisplay);
            m_nWidth = m_bHaveRandr ? DisplayWidth(m_pDisplay, screen) : event.xconfigure.width;
            m_nHeight = m_bHaveRandr ? DisplayHeight(m_pDisplay, screen) : event.xconfigure.height;
        }
    }
    return !m_bLost;
}

bool CX11Display::GetScreenSize(int& width, int& height) const {
    if (!IsOpen()) return false;
    width = m_nWidth;
    height = m_nHeight;
    return true;
}

void CX11Display::BeginErrorTrap() {
    m_bTrapping = true;
    m_nTrappedError = 0;
}

int CX11Display::EndErrorTrap(bool waitForServer) {
    if (waitForServer && IsOpen()) XSync(m_pDisplay, False);
    m_bTrapping = false;
    return m_bLost ? -1 : m_nTrappedError;
}

void CX11Display::RecordError(int code) {
    if (!m_bTrapping) {
        ++m_nUntrappedErrors;
    } else if (m_nTrappedError == 0) {
        m_nTrappedError = code;
    }
}

void CX11Display::MarkLost() {
    if (m_bLost) return;
    m_bLost = true;
    if (m_fnLost) m_fnLost();
}

}  // namespace lumivo
