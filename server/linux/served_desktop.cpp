#include "server/linux/served_desktop.h"

#include "platform/gnome/gnome_desktop.h"
#include "platform/wayland/screencopy_screen.h"
#include "platform/wayland/virtual_input_injector.h"
#include "platform/x11/x11_damage_screen.h"
#include "platform/x11/x11_screen.h"
#include "platform/x11/xtest_injector.h"
#include "server/log_injector.h"
#include "server/png_file_screen.h"

namespace lumivo {
namespace {

std::string SizeText(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

bool CServedDesktop::Open(const std::string& screen, const std::string& input,
                          StatusCallback status, std::ostream& logOut) {
    // Only a choice that may land on the compositor asks it what it offers.
    const DesktopChoice choice =
        ChooseDesktop(screen, ReadSessionFacts(screen.empty() || screen == "wayland"));
    if (!choice.problem.empty()) {
        m_sError = choice.problem;
        return false;
    }
    const std::string inputKind = input.empty() ? DefaultInputFor(choice.kind) : input;
    if (inputKind != "xtest" && inputKind != "wayland" && inputKind != "mutter" &&
        inputKind != "log") {
        m_sError = "unknown input '" + inputKind + "' (use xtest, wayland, mutter or log)";
        return false;
    }
    if (inputKind == "mutter" && choice.kind != DesktopKind::kGnome) {
        m_sError =
            "the mutter input goes through the GNOME desktop's own session; it serves "
            "only with the GNOME screen";
        return false;
    }
    const bool opened = OpenScreen(choice, std::move(status)) && OpenInput(inputKind, logOut);
    m_pGnomeInjector.reset();  // GNOME's own input, when another one was chosen
    return opened;
}

bool CServedDesktop::OpenScreen(const DesktopChoice& choice, StatusCallback status) {
    switch (choice.kind) {
        case DesktopKind::kX11:
            return OpenX11Screen();
        case DesktopKind::kWayland:
            return OpenWaylandScreen();
        case DesktopKind::kGnome:
            return OpenGnomeScreen();
        case DesktopKind::kFile:
            m_pScreen = std::make_unique<CPngFileScreen>(choice.file, std::move(status));
            return true;
    }
    return false;
}

bool CServedDesktop::OpenX11Screen() {
    if (!OpenDisplay()) return false;
    auto x11 = std::make_unique<CX11Screen>(*m_pDisplay);
    if (!x11->Problem().empty()) {
        m_sError = x11->Problem();
        return false;
    }
    int width = 0;
    int height = 0;
    (void)x11->GetScreenSize(width, height);
    const bool shm = x11->UsesShm();
    // Frames follow what DAMAGE reports; without it they take the whole region.
    m_pScreen = std::make_unique<CX11DamageScreen>(*m_pDisplay, std::move(x11));
    m_sDescription = "Serving the X display " + m_pDisplay->Name() + " (" +
                     SizeText(width, height) + (shm ? ", shared memory)." : ", XGetImage).");
    return true;
}

bool CServedDesktop::OpenWaylandScreen() {
    if (!OpenWayland()) return false;
    auto screen = std::make_unique<CScreencopyScreen>(*m_pWayland);
    if (!screen->Problem().empty()) {
        m_sError = screen->Problem();
        return false;
    }
    int width = 0;
    int height = 0;
    (void)screen->GetScreenSize(width, height);
    const std::string& output = m_pWayland->OutputName();
    m_sDescription = "Serving the Wayland compositor " + m_pWayland->Name() + " (" +
                     (output.empty() ? "" : output + ", ") + SizeText(width, height) +
                     ", screen copy).";
    m_pScreen = std::move(screen);
    return true;
}

bool CServedDesktop::OpenInput(const std::string& kind, std::ostream& logOut) {
    if (kind == "log") {
        m_pInjector = std::make_unique<CLogInjector>(logOut);
        return true;
    }
    if (kind == "mutter") {
        // The GNOME screen opened the session this input goes through.
        m_pInjector = std::move(m_pGnomeInjector);
        return true;
    }
    if (kind == "wayland") {
        if (!OpenWayland()) return false;
        auto virtualInput = std::make_unique<CVirtualInputInjector>(*m_pWayland);
        if (!virtualInput->Problem().empty()) {
            m_sError = virtualInput->Problem();
            return false;
        }
        m_pInjector = std::move(virtualInput);
        return true;
    }
    if (!OpenDisplay()) return false;
    auto xtest = std::make_unique<CXTestInjector>(*m_pDisplay);
    if (!xtest->IsAvailable()) {
        m_sError = "the X display " + m_pDisplay->Name() + " has no XTest extension";
        return false;
    }
    m_pInjector = std::move(xtest);
    return true;
}

bool CServedDesktop::OpenGnomeScreen() {
    GnomeDesktop gnome;
    const std::string problem = OpenGnomeDesktop(gnome);
    if (!problem.empty()) {
        m_sError = "cannot serve the GNOME desktop: " + problem;
        return false;
    }
    m_pScreen = std::move(gnome.screen);
    m_pGnomeInjector = std::move(gnome.injector);
    m_pGnomeSession = std::move(gnome.session);
    m_sDescription = gnome.description;
    return true;
}

bool CServedDesktop::OpenDisplay() {
    if (!m_pDisplay) m_pDisplay = std::make_unique<CX11Display>();
    if (m_pDisplay->IsOpen()) return true;
    m_sError = m_pDisplay->Name().empty()
                   ? "no X display (DISPLAY is not set); serve a picture with --screen FILE.png"
                   : "cannot open the X display " + m_pDisplay->Name();
    return false;
}

bool CServedDesktop::OpenWayland() {
    if (!m_pWayland) m_pWayland = std::make_unique<CWaylandConnection>();
    if (m_pWayland->IsOpen()) return true;
    m_sError = m_pWayland->Name().empty()
                   ? "no Wayland compositor (WAYLAND_DISPLAY is not set)"
                   : "cannot connect to the Wayland compositor " + m_pWayland->Name();
    return false;
}

std::vector<CServedDesktop::Watched> CServedDesktop::Connections() const {
    std::vector<Watched> watched;
    if (m_pDisplay) {
        watched.push_back(
            {m_pDisplay.get(), "The X display " + m_pDisplay->Name() + " has gone away."});
    }
    if (m_pWayland) {
        watched.push_back(
            {m_pWayland.get(), "The Wayland compositor " + m_pWayland->Name() + " has gone away."});
    }
    return watched;
}

}  // namespace lumivo
