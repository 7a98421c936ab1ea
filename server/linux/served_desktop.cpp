#include "server/linux/served_desktop.h"

#include "platform/gnome/gnome_desktop.h"
#include "platform/x11/x11_damage_screen.h"
#include "platform/x11/x11_screen.h"
#include "platform/x11/xtest_injector.h"
#include "server/log_injector.h"
#include "server/png_file_screen.h"

namespace lumivo {

bool CServedDesktop::Open(const std::string& screen, const std::string& input,
                          StatusCallback status, std::ostream& logOut) {
    if (screen == "gnome") return OpenGnome(input, logOut);
    const bool xScreen = screen == "x11";
    const std::string inputKind = input.empty() ? (xScreen ? "xtest" : "log") : input;
    if (inputKind != "xtest" && inputKind != "log") {
        m_sError = "unknown input '" + inputKind + "' (use xtest or log)";
        return false;
    }
    if (xScreen) {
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
        auto reporting = std::make_unique<CX11DamageScreen>(*m_pDisplay, std::move(x11));
        m_sDescription = "Serving the X display " + m_pDisplay->Name() + " (" +
                         std::to_string(width) + " x " + std::to_string(height) +
                         (shm ? ", shared memory)." : ", XGetImage).");
        m_pScreen = std::move(reporting);
    } else {
        m_pScreen = std::make_unique<CPngFileScreen>(screen, std::move(status));
    }
    if (inputKind == "log") {
        m_pInjector = std::make_unique<CLogInjector>(logOut);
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

bool CServedDesktop::OpenGnome(const std::string& input, std::ostream& logOut) {
    const std::string inputKind = input.empty() ? "mutter" : input;
    if (inputKind != "mutter" && inputKind != "log") {
        m_sError = "unknown input '" + inputKind + "' for the GNOME desktop (use mutter or log)";
        return false;
    }
    GnomeDesktop gnome;
    const std::string problem = OpenGnomeDesktop(gnome);
    if (!problem.empty()) {
        m_sError = "cannot serve the GNOME desktop: " + problem;
        return false;
    }
    m_pScreen = std::move(gnome.screen);
    m_pInjector =
        inputKind == "log" ? std::make_unique<CLogInjector>(logOut) : std::move(gnome.injector);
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

}  // namespace lumivo
