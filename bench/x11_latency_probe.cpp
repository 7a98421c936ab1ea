// Time from an X drawing call to the arrival of its block at a client on loopback: logs in to
// the server on 127.0.0.1:PORT with a view, waits until the view is streamed, then fills a 32 x 32
// rectangle of the root window with a new colour ten times a second and times each fill until
// the next block update arrives. Prints the median, the 99th percentile and the largest time.
//
//     x11_latency_probe PORT PASSWORD [CHANGES] [zoomed|repaint|repaint-tls]
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/md5.h"
#include "common/messages.h"
#include "tests/integration/wire_client.h"

namespace {

using namespace lumivo;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Reads frames until a block update arrives; false on timeout or a closed connection.
bool WaitForBlock(testing_support::WireClient& client, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        const auto frame = client.ReadFrame(std::max(left, 1ms));
        if (!frame) return false;
        if (frame->type == PTYPE_BLOCKUPDATE) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: x11_latency_probe PORT PASSWORD [CHANGES] [zoomed|repaint|repaint-tls]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int changes = argc > 3 ? std::atoi(argv[3]) : 200;
    const bool zoomed = argc > 4 && std::strcmp(argv[4], "zoomed") == 0;
    // repaint: the whole unscaled view is painted anew CHANGES times at 40 Hz, blocks read as
    // they come; "painting" is printed when it starts, the blocks received when it ends.
    // repaint-tls: the same over an encrypted connection.
    const bool tls = argc > 4 && std::strcmp(argv[4], "repaint-tls") == 0;
    const bool repaint = tls || (argc > 4 && std::strcmp(argv[4], "repaint") == 0);
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        std::fprintf(stderr, "x11_latency_probe: cannot open the display\n");
        return 1;
    }
    const int screenW = DisplayWidth(dpy, DefaultScreen(dpy));
    const int screenH = DisplayHeight(dpy, DefaultScreen(dpy));
    // The default view, unscaled around the rectangle or zoomed out over the whole screen.
    const int rectX = screenW / 2, rectY = screenH / 2;
    ClientSettings view{rectX - 120, rectY - 134, 240, 268, 240, 268, 1, 0};
    if (zoomed) view = {0, 0, 240, 268, screenW, screenH, 1, 0};

    testing_support::WireClient client;
    if (!client.Connect(port) || (tls && !client.StartTls())) {
        std::fprintf(stderr, "x11_latency_probe: cannot connect to port %d\n", port);
        return 1;
    }
    Initialization init;
    init.digest = ComputePasswordDigest(argv[2]);
    init.settings = view;
    std::vector<uint8_t> payload(kInitializationSize);
    BuildInitialization(init, payload.data());
    client.SendFrame(PTYPE_INITIALIZATION, payload);
    // The view is streamed once no block came for a second and a half.
    int streamed = 0;
    while (WaitForBlock(client, 1500ms)) ++streamed;
    if (streamed == 0) {
        std::fprintf(stderr, "x11_latency_probe: no block after the login\n");
        return 1;
    }

    const Window root = DefaultRootWindow(dpy);
    GC gc = XCreateGC(dpy, root, 0, nullptr);
    if (repaint) {
        std::printf("painting\n");
        std::fflush(stdout);
        int blocks = 0;
        auto due = Clock::now();
        for (int n = 0; n < changes; ++n) {
            XSetForeground(dpy, gc, 0x010203u * static_cast<unsigned>(n % 80 + 1));
            XFillRectangle(dpy, root, gc, view.regionX, view.regionY, 240, 268);
            XFlush(dpy);
            due += 25ms;
            while (Clock::now() < due) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
                if (left < 1ms || !WaitForBlock(client, left)) break;
                ++blocks;
            }
            std::this_thread::sleep_until(due);
        }
        std::printf("%d repaints, %d blocks received\n", changes, blocks);
        XFreeGC(dpy, gc);
        XCloseDisplay(dpy);
        return 0;
    }
    std::vector<double> times;
    int missed = 0;
    auto next = Clock::now();
    for (int n = 0; n < changes; ++n) {
        next += 100ms;
        std::this_thread::sleep_until(next);
        XSetForeground(dpy, gc, 0x010203u * static_cast<unsigned>(n % 80 + 1));
        const auto drawn = Clock::now();
        XFillRectangle(dpy, root, gc, rectX, rectY, 32, 32);
        XFlush(dpy);
        if (!WaitForBlock(client, 1000ms)) {
            ++missed;
            continue;
        }
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - drawn).count());
        // A second block of the same change (the rectangle straddling two) is not the next's.
        while (WaitForBlock(client, 20ms)) {
        }
    }
    std::sort(times.begin(), times.end());
    if (times.empty()) {
        std::printf("no change arrived (%d missed)\n", missed);
        return 1;
    }
    auto at = [&](double q) {
        return times[std::min(times.size() - 1, static_cast<size_t>(q * times.size()))];
    };
    std::printf(
        "%s view, %zu changes: min %.1f ms, median %.1f ms, p99 %.1f ms, max %.1f ms, "
        "missed %d\n",
        zoomed ? "zoomed-out" : "unscaled", times.size(), times.front(), at(0.5), at(0.99),
        times.back(), missed);
    XFreeGC(dpy, gc);
    XCloseDisplay(dpy);
    return 0;
}
