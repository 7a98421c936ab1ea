#include "server/linux/desktop_choice.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace lumivo {
namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME").
bool NamesDesktop(const std::string& list, const std::string& desktop) {
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = std::min(list.find(':', start), list.size());
        std::string item = list.substr(start, end - start);
        std::transform(item.begin(), item.end(), item.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (item == desktop) return true;
        start = end + 1;
    }
    return false;
}

std::string DesktopNamed(const SessionFacts& facts) {
    return facts.currentDesktop.empty() ? "" : " (desktop " + facts.currentDesktop + ")";
}

DesktopChoice Problem(std::string text) {
    DesktopChoice choice;
    choice.problem = std::move(text);
    return choice;
}

DesktopChoice Kind(DesktopKind kind) {
    DesktopChoice choice;
    choice.kind = kind;
    return choice;
}

DesktopChoice ChooseWayland(const SessionFacts& facts) {
    if (facts.waylandDisplay.empty()) {
        return Problem("no Wayland compositor to serve: WAYLAND_DISPLAY is not set");
    }
    if (!facts.wayland.connected) {
        return Problem("cannot connect to the Wayland compositor " + facts.waylandDisplay +
                       " (WAYLAND_DISPLAY)");
    }
    if (!facts.wayland.screencopy) {
        return Problem("the Wayland compositor " + facts.waylandDisplay + DesktopNamed(facts) +
                       " offers no screen copy (wlr-screencopy, version 2 or later)");
    }
    return Kind(DesktopKind::kWayland);
}

DesktopChoice ChooseFromSession(const SessionFacts& facts) {
    const bool waylandSession = !facts.waylandDisplay.empty() || facts.sessionType == "wayland";
    if (facts.wayland.connected && facts.wayland.screencopy) return Kind(DesktopKind::kWayland);
    if (waylandSession && NamesDesktop(facts.currentDesktop, "GNOME")) {
        return Kind(DesktopKind::kGnome);
    }
    if (facts.wayland.connected) {
        return Problem("This Wayland compositor (" + facts.waylandDisplay + DesktopNamed(facts) +
                       ") offers no screen copy; serving it is supported on wlroots compositors "
                       "(sway and others) and on GNOME, and on KDE and other desktops not yet. "
                       "Serve a picture with --screen FILE.png.");
    }
    if (!facts.display.empty()) return Kind(DesktopKind::kX11);
    if (!facts.waylandDisplay.empty()) {
        return Problem("cannot connect to the Wayland compositor " + facts.waylandDisplay +
                       " (WAYLAND_DISPLAY), and DISPLAY is not set");
    }
    return Problem(
        "no desktop to serve: neither WAYLAND_DISPLAY nor DISPLAY is set; serve a picture with "
        "--screen FILE.png");
}

}  // namespace

DesktopChoice ChooseDesktop(const std::string& option, const SessionFacts& facts) {
    if (option.empty()) return ChooseFromSession(facts);
    if (option == "x11") return Kind(DesktopKind::kX11);
    if (option == "wayland") return ChooseWayland(facts);
    if (option == "gnome") return Kind(DesktopKind::kGnome);
    DesktopChoice choice = Kind(DesktopKind::kFile);
    choice.file = option;
    return choice;
}

SessionFacts ReadSessionFacts(bool probe) {
    SessionFacts facts;
    facts.waylandDisplay = Variable("WAYLAND_DISPLAY");
    facts.display = Variable("DISPLAY");
    facts.currentDesktop = Variable("XDG_CURRENT_DESKTOP");
    facts.sessionType = Variable("XDG_SESSION_TYPE");
    if (probe && !facts.waylandDisplay.empty()) facts.wayland = ProbeWayland(facts.waylandDisplay);
    return facts;
}

std::string DefaultInputFor(DesktopKind kind) {
    switch (kind) {
        case DesktopKind::kX11:
            return "xtest";
        case DesktopKind::kWayland:
            return "wayland";
        case DesktopKind::kGnome:
            return "mutter";
        case DesktopKind::kFile:
            break;
    }
    return "log";
}

}  // namespace lumivo
