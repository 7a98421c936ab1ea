// Which desktop the Linux server serves, from its option and the session's facts.
#include "server/linux/desktop_choice.h"

#include <gtest/gtest.h>

namespace lumivo {
namespace {

WaylandOffer Wlroots() {
    return {true, true, true, true, true};
}
WaylandOffer WithoutScreencopy() {
    return {true, false, false, false, true};
}

struct ChoiceCase {
    const char* name;
    std::string option;
    SessionFacts facts;
    DesktopKind kind;
    std::string problemPart;  // empty: served; else a part of the one message
    std::string problemPart2 = {};
};

TEST(DesktopChoiceTest, OptionAndSessionPickTheDesktop) {
    const ChoiceCase cases[] = {
        {"sway session",
         "",
         {"wayland-1", "", "sway", "wayland", Wlroots()},
         DesktopKind::kWayland,
         ""},
        {"sway with XWayland",
         "",
         {"wayland-1", ":0", "sway", "wayland", Wlroots()},
         DesktopKind::kWayland,
         ""},
        {"GNOME on Wayland",
         "",
         {"wayland-0", ":0", "ubuntu:GNOME", "wayland", WithoutScreencopy()},
         DesktopKind::kGnome,
         ""},
        {"GNOME from SSH", "", {"", "", "GNOME", "wayland", {}}, DesktopKind::kGnome, ""},
        {"GNOME on X11", "", {"", ":0", "GNOME", "x11", {}}, DesktopKind::kX11, ""},
        {"X11 only", "", {"", ":1", "", "", {}}, DesktopKind::kX11, ""},
        {"stale WAYLAND_DISPLAY beside X11",
         "",
         {"wayland-9", ":1", "", "", {}},
         DesktopKind::kX11,
         ""},
        {"KDE",
         "",
         {"wayland-0", ":1", "KDE", "wayland", WithoutScreencopy()},
         DesktopKind::kX11,
         "offers no screen copy",
         "KDE"},
        {"unreachable compositor alone",
         "",
         {"wayland-9", "", "", "", {}},
         DesktopKind::kX11,
         "cannot connect to the Wayland compositor wayland-9",
         "DISPLAY is not set"},
        {"nothing at all",
         "",
         {},
         DesktopKind::kX11,
         "neither WAYLAND_DISPLAY nor DISPLAY",
         "--screen FILE.png"},
        {"x11 asked in a sway session",
         "x11",
         {"wayland-1", ":0", "sway", "wayland", Wlroots()},
         DesktopKind::kX11,
         ""},
        {"wayland asked",
         "wayland",
         {"wayland-1", "", "", "", Wlroots()},
         DesktopKind::kWayland,
         ""},
        {"wayland asked without a compositor",
         "wayland",
         {"", ":0", "", "", {}},
         DesktopKind::kX11,
         "WAYLAND_DISPLAY is not set"},
        {"wayland asked of GNOME",
         "wayland",
         {"wayland-0", "", "GNOME", "wayland", WithoutScreencopy()},
         DesktopKind::kX11,
         "wayland-0 (desktop GNOME) offers no screen copy"},
        {"gnome asked", "gnome", {"", ":0", "", "", {}}, DesktopKind::kGnome, ""},
        {"a picture", "shot.png", {"wayland-1", ":0", "", "", Wlroots()}, DesktopKind::kFile, ""},
    };
    for (const ChoiceCase& c : cases) {
        const DesktopChoice choice = ChooseDesktop(c.option, c.facts);
        if (c.problemPart.empty()) {
            EXPECT_EQ(choice.problem, "") << c.name;
            EXPECT_EQ(choice.kind, c.kind) << c.name;
        } else {
            EXPECT_NE(choice.problem.find(c.problemPart), std::string::npos)
                << c.name << ": " << choice.problem;
            EXPECT_NE(choice.problem.find(c.problemPart2), std::string::npos)
                << c.name << ": " << choice.problem;
        }
    }
    EXPECT_EQ(ChooseDesktop("shot.png", {}).file, "shot.png");
}

}  // namespace
}  // namespace lumivo
