// The screen and the input a Linux server serves, as its command line or its session chose them
// (desktop_choice.h): the X display with XTest input, a wlroots compositor with its virtual
// pointer and keyboard, the GNOME desktop through Mutter's remote-desktop session, or a picture
// file with input printed instead of injected.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/desktop_connection.h"
#include "platform/gnome/mutter_session.h"
#include "platform/input_injector.h"
#include "platform/screen_source.h"
#include "platform/wayland/wayland_connection.h"
#include "platform/x11/x11_display.h"
#include "server/linux/desktop_choice.h"

namespace lumivo {

class CServedDesktop {
  public:
    using StatusCallback = std::function<void(const std::string&)>;

    // A connection the program watches, and the status text for its end.
    struct Watched {
        IDesktopConnection* connection = nullptr;
        std::string goneText;
    };

    // screen: "x11", "wayland", "gnome", the path of a PNG file, or empty for the desktop of the
    // session; input: "xtest", "wayland", "mutter" (GNOME's own, with the GNOME screen only),
    // "log", or empty for the screen's own (log with a picture). status receives the picture
    // file's texts. logOut receives the lines of the log injector. False with Error() set when
    // the choice cannot be served.
    bool Open(const std::string& screen, const std::string& input, StatusCallback status,
              std::ostream& logOut);

    [[nodiscard]] const std::string& Error() const { return m_sError; }
    // One line for the status output about what is served; empty for a picture file.
    [[nodiscard]] const std::string& Description() const { return m_sDescription; }
    // The connections the screen and the input use (none for a picture with printed input).
    // They must outlive the screen and the injector.
    [[nodiscard]] std::vector<Watched> Connections() const;
    // The X connection the screen or the input uses; null when neither does.
    [[nodiscard]] CX11Display* XDisplay() const { return m_pDisplay.get(); }
    // The GNOME desktop's session; null unless it is served. Its end is reported through its
    // own callback (CMutterSession::SetGoneCallback), not through a connection above.
    [[nodiscard]] CMutterSession* GnomeSession() const { return m_pGnomeSession.get(); }

    // Hand over what Open made; each once.
    std::unique_ptr<IScreenSource> TakeScreen() { return std::move(m_pScreen); }
    std::unique_ptr<IInputInjector> TakeInjector() { return std::move(m_pInjector); }

  private:
    bool OpenScreen(const DesktopChoice& choice, StatusCallback status);
    bool OpenX11Screen();
    bool OpenWaylandScreen();
    bool OpenInput(const std::string& kind, std::ostream& logOut);
    bool OpenDisplay();
    bool OpenWayland();
    bool OpenGnomeScreen();

    std::unique_ptr<CX11Display> m_pDisplay;
    std::unique_ptr<CWaylandConnection> m_pWayland;
    std::shared_ptr<CMutterSession> m_pGnomeSession;
    std::unique_ptr<IInputInjector> m_pGnomeInjector;  // until the input takes it
    std::unique_ptr<IScreenSource> m_pScreen;
    std::unique_ptr<IInputInjector> m_pInjector;
    std::string m_sError;
    std::string m_sDescription;
};

}  // namespace lumivo
