// The headless server on the X display named by $DISPLAY, for the measuring scripts: frames
// follow the DAMAGE reports of the root window (--no-damage: every frame takes the whole region,
// for comparison). Input is written to standard output instead of being injected.
#include <QCoreApplication>

#include <cstring>
#include <iostream>
#include <memory>

#include "common/config_dir.h"
#include "platform/qt/qt_signal_quit.h"
#include "platform/x11/x11_damage_screen.h"
#include "platform/x11/x11_display.h"
#include "platform/x11/x11_screen.h"
#include "server/linux/headless_server.h"
#include "server/log_injector.h"

int main(int argc, char** argv) {
    using namespace lumivo;
    const bool damage = !(argc > 1 && std::strcmp(argv[1], "--no-damage") == 0);
    QCoreApplication app(argc, argv);
    CX11Display display;
    CX11Screen x11Screen(display);
    if (!x11Screen.Problem().empty()) {
        std::cerr << "x11_bench_server: " << x11Screen.Problem() << "\n";
        return 1;
    }
    // The server owns its screen; the X11 screen itself lives here, beside the display.
    class Unowned final : public IScreenSource {
      public:
        explicit Unowned(IScreenSource& screen) : m_rScreen(screen) {}
        bool GetScreenSize(int& w, int& h) override { return m_rScreen.GetScreenSize(w, h); }
        bool CopyRect(int x, int y, int w, int h, uint8_t* dst) override {
            return m_rScreen.CopyRect(x, y, w, h, dst);
        }
        void TakeChanges(ScreenChanges& changes) override { m_rScreen.TakeChanges(changes); }

      private:
        IScreenSource& m_rScreen;
    };
    std::unique_ptr<IScreenSource> screen;
    if (damage) {
        auto reporting = std::make_unique<CX11DamageScreen>(display, x11Screen);
        if (!reporting->HasDamage()) std::cout << "No DAMAGE on this display." << std::endl;
        screen = std::move(reporting);
    } else {
        screen = std::make_unique<Unowned>(x11Screen);
    }
    CHeadlessServer server(DefaultConfigDirectory(), std::move(screen),
                           std::make_unique<CLogInjector>(std::cout), std::cout);
    InstallQuitOnSignals([&] {
        server.Shutdown();
        QCoreApplication::quit();
    });
    server.Start();
    return QCoreApplication::exec();
}
