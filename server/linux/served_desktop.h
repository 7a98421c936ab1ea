// The screen and the input a Linux server serves, as its command line chose them: the X
// display's screen with XTest input, or a picture file with input printed instead of injected.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/gnome/mutter_session.h"
#include "platform/input_injector.h"
#include "platform/screen_source.h"
#include "platform/x11/x11_display.h"

namespace lumivo {

class CServedDesktop {
  public:
    using StatusCallback = std::function<void(const std::string&)>;

    // screen: "x11", "gnome" or the path of a PNG file; input: "xtest", "mutter", "log", or
    // empty for the default (xtest with an X screen, mutter with GNOME, log with a picture). status
    // receives the picture file's texts. logOut receives the lines of the log injector. False with
    // Error() set when the choice cannot be served (no display, no XTest, a screen format that
    // cannot be read).
    bool Open(const std::string& screen, const std::string& input, StatusCallback status,
              std::ostream& logOut);

    [[nodiscard]] const std::string& Error() const { return m_sError; }
    // One line for the status output about what is served; empty for a picture file.
    [[nodiscard]] const std::string& Description() const { return m_sDescription; }
    // The X connection the screen or the input uses; null when neither does. It must outlive
    // the screen and the injector.
    [[nodiscard]] CX11Display* XDisplay() const { return m_pDisplay.get(); }
    // The GNOME desktop's session; null unless it is served.
    [[nodiscard]] CMutterSession* GnomeSession() const { return m_pGnomeSession.get(); }

    // Hand over what Open made; each once.
    std::unique_ptr<IScreenSource> TakeScreen() { return std::move(m_pScreen); }
    std::unique_ptr<IInputInjector> TakeInjector() { return std::move(m_pInjector); }

  private:
    bool OpenDisplay();
    bool OpenGnome(const std::string& input, std::ostream& logOut);

    std::unique_ptr<CX11Display> m_pDisplay;
    std::shared_ptr<CMutterSession> m_pGnomeSession;
    std::unique_ptr<IScreenSource> m_pScreen;
    std::unique_ptr<IInputInjector> m_pInjector;
    std::string m_sError;
    std::string m_sDescription;
};

}  // namespace lumivo
