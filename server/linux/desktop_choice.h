// Which desktop the Linux server serves: the one its command line names, or by default the one
// that fits the session it runs in. Every back-end is chosen here and nowhere else; one that
// reaches the screen through another route (a desktop portal, say) is one more kind.
#pragma once

#include <string>

#include "platform/wayland/wayland_connection.h"

namespace lumivo {

enum class DesktopKind {
    kX11,      // the X display's root window, XTest input
    kWayland,  // a wlroots compositor: screen copy, virtual pointer and keyboard
    kGnome,    // GNOME's own remote-desktop and screen-cast interfaces
    kFile,     // a picture file, input printed
};

// What the environment tells about the session.
struct SessionFacts {
    std::string waylandDisplay;  // $WAYLAND_DISPLAY
    std::string display;         // $DISPLAY
    std::string currentDesktop;  // $XDG_CURRENT_DESKTOP ("GNOME", "KDE", "sway", ...)
    std::string sessionType;     // $XDG_SESSION_TYPE ("wayland", "x11", "tty")
    WaylandOffer wayland;        // what the compositor at waylandDisplay offers
};

struct DesktopChoice {
    DesktopKind kind = DesktopKind::kX11;
    std::string file;     // the picture, for kFile
    std::string problem;  // not empty: nothing to serve, and this says what was found and missing
};

// option is the value of --screen ("x11", "wayland", "gnome" or a picture file), or empty for
// the desktop that fits: a Wayland compositor with screen copy, else a GNOME Wayland session,
// else the X display. A Wayland session whose compositor offers neither is not served through
// X11, where only its X clients' windows would be seen.
[[nodiscard]] DesktopChoice ChooseDesktop(const std::string& option, const SessionFacts& facts);

// This process's session; looks at the compositor's globals when probe is true and
// WAYLAND_DISPLAY is set.
[[nodiscard]] SessionFacts ReadSessionFacts(bool probe);

// The input a desktop kind replays through by default: "xtest", "wayland", "mutter" or "log".
[[nodiscard]] std::string DefaultInputFor(DesktopKind kind);

}  // namespace lumivo
