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
    // Ours, put in place again whenever an error is about to matter, in case a library (Qt's
    // Xlib connection, say) replaced them; a connection that is not ours keeps the handling of
    // whoever installed the handler before.
    static void Install() {
        const XErrorHandler error = XSetErrorHandler(&OnXError);
        if (error != &OnXError) s_previousError = error;
        const XIOErrorHandler io = XSetIOErrorHandler(&OnIOError);
        if (io != &OnIOError) s_previousIOError = io;
    }
    static int OnXError(Display* display, XErrorEvent* event) {
        if (CX11Display* self = Find(display)) {
            self->RecordError(event->error_code);
            return 0;
        }
        return s_previousError != nullptr ? s_previousError(display, event) : 0;
    }
    static int OnIOError(Display* display) {
        if (CX11Display* self = Find(display)) {
            self->MarkLost();
            return 0;
        }
        return s_previousIOError != nullptr ? s_previousIOError(display) : 0;
    }
    static void OnIOErrorExit(Display*, void* self) {
        // Returning instead of exiting leaves the connection marked broken; every later Xlib
        // call on it returns at once.
        static_cast<CX11Display*>(self)->MarkLost();
    }

    static inline XErrorHandler s_previousError = nullptr;
    static inline XIOErrorHandler s_previousIOError = nullptr;
};

CX11Display::CX11Display(const std::string& name) {
    const char* env = std::getenv("DISPLAY");
    m_sName = !name.empty() ? name : (env != nullptr ? env : "");
    if (m_sName.empty()) return;
    // Installed before the connection is made, so that nothing this connection does can end
    // the process through Xlib's default handlers.
    X11DisplayHandlers::Install();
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
    X11DisplayHandlers::Install();  // reading is where a broken connection is found
    bool watched = false;
    while (!m_bLost && XPending(m_pDisplay) > 0) {
        XEvent event;
        XNextEvent(m_pDisplay, &event);
        if (m_fnOnEvent && m_fnOnEvent(event.type)) watched = true;
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);  // the key injector's lookups follow it
            continue;
        }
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
    if (watched && m_fnAfterRead) {
        const std::function<void()> afterRead = m_fnAfterRead;  // may replace the watch
        afterRead();
    }
    return !m_bLost;
}

void CX11Display::SetEventWatch(std::function<bool(int eventType)> onEvent,
                                std::function<void()> afterRead) {
    m_fnOnEvent = std::move(onEvent);
    m_fnAfterRead = std::move(afterRead);
}

bool CX11Display::GetScreenSize(int& width, int& height) const {
    if (!IsOpen()) return false;
    width = m_nWidth;
    height = m_nHeight;
    return true;
}

void CX11Display::BeginErrorTrap() {
    X11DisplayHandlers::Install();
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
