// Test support: an X client of the test's own, on its own connection: a window placed where the
// test says (no window manager runs under Xvfb), painted in known colours, recording the
// pointer and key events it receives.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace lumivo::testing_support {

// Generous for a loaded machine running the sanitizer build; every wait ends at its event.
inline constexpr std::chrono::seconds kXEventTimeout{20};

class TestWindow {
  public:
    TestWindow(int x, int y, int width, int height) {
        m_pDisplay = XOpenDisplay(nullptr);
        if (m_pDisplay == nullptr) return;
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(m_pDisplay, DefaultScreen(m_pDisplay));
        attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                                ButtonReleaseMask | PointerMotionMask | StructureNotifyMask;
        m_window = XCreateWindow(m_pDisplay, DefaultRootWindow(m_pDisplay), x, y,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                 CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
        m_gc = XCreateGC(m_pDisplay, m_window, 0, nullptr);
    }
    ~TestWindow() {
        if (m_pDisplay == nullptr) return;
        XFreeGC(m_pDisplay, m_gc);
        XDestroyWindow(m_pDisplay, m_window);
        XCloseDisplay(m_pDisplay);
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    [[nodiscard]] bool IsOpen() const { return m_pDisplay != nullptr; }
    [[nodiscard]] Display* Connection() const { return m_pDisplay; }
    [[nodiscard]] Window Id() const { return m_window; }

    // Maps the window, waits until it is shown and takes the keyboard focus.
    bool Show() {
        XMapRaised(m_pDisplay, m_window);
        if (!WaitFor([](const XEvent& e) { return e.type == Expose; })) return false;
        XSetInputFocus(m_pDisplay, m_window, RevertToPointerRoot, CurrentTime);
        XSync(m_pDisplay, False);
        return true;
    }

    // Fills a rectangle of the window (window coordinates) with a colour; waits until drawn.
    void Fill(int x, int y, int width, int height, uint8_t r, uint8_t g, uint8_t b) {
        XColor colour{};
        colour.red = static_cast<unsigned short>(r * 257);
        colour.green = static_cast<unsigned short>(g * 257);
        colour.blue = static_cast<unsigned short>(b * 257);
        XAllocColor(m_pDisplay, DefaultColormap(m_pDisplay, DefaultScreen(m_pDisplay)), &colour);
        XSetForeground(m_pDisplay, m_gc, colour.pixel);
        XFillRectangle(m_pDisplay, m_window, m_gc, x, y, static_cast<unsigned>(width),
                       static_cast<unsigned>(height));
        XSync(m_pDisplay, False);
    }

    // Reads events until one matches (true; it and all before it are kept in Events()) or the
    // timeout passes.
    bool WaitFor(const std::function<bool(const XEvent&)>& match,
                 std::chrono::milliseconds timeout = kXEventTimeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            while (XPending(m_pDisplay) > 0) {
                XEvent event;
                XNextEvent(m_pDisplay, &event);
                m_vEvents.push_back(event);
                if (match(event)) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd pfd{ConnectionNumber(m_pDisplay), POLLIN, 0};
            ::poll(&pfd, 1, static_cast<int>(left.count()));
        }
    }
    // Waits for n events of a type after those already kept; true when they all came.
    bool WaitForCount(int type, size_t n) {
        size_t seen = Count(type);
        if (seen >= n) return true;
        return WaitFor([&](const XEvent& e) { return e.type == type && ++seen >= n; });
    }
    [[nodiscard]] size_t Count(int type) const {
        size_t n = 0;
        for (const XEvent& e : m_vEvents) n += e.type == type ? 1 : 0;
        return n;
    }
    [[nodiscard]] const std::vector<XEvent>& Events() const { return m_vEvents; }
    void ClearEvents() { m_vEvents.clear(); }

    // The text the key presses kept so far type, as a terminal would read them.
    [[nodiscard]] std::string TypedText() const {
        std::string text;
        for (const XEvent& e : m_vEvents) {
            if (e.type != KeyPress) continue;
            XKeyEvent key = e.xkey;
            char buffer[8];
            KeySym keysym = NoSymbol;
            const int n = XLookupString(&key, buffer, sizeof(buffer), &keysym, nullptr);
            text.append(buffer, static_cast<size_t>(n > 0 ? n : 0));
        }
        return text;
    }

  private:
    Display* m_pDisplay = nullptr;
    Window m_window = 0;
    GC m_gc = nullptr;
    std::vector<XEvent> m_vEvents;
};

}  // namespace lumivo::testing_support
