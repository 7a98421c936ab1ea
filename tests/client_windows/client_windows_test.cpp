// The client's windows against the real headless server on loopback: the connect dialog
// connects and the remote view shows the served screen, the stylus and the keys reach the
// server's input, the View menu turns the device, texts come as titled message boxes; and
// screenshots of both windows for a person to look at.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "client/linux/qt_connect_dialog.h"
#include "client/linux/qt_remote_view.h"
#include "client/linux/windowed_client.h"
#include "client/waiting_picture.h"
#include "common/program_title.h"
#include "platform/qt/widgets/qt_template_dialog.h"
#include "resources/client_dialogs.h"
#include "tests/integration/server_fixture.h"

#ifndef LUMIVO_DEMO_SCREEN
#define LUMIVO_DEMO_SCREEN "resources/demo-screen.png"
#endif
#ifndef LUMIVO_SCREENSHOT_DIR
#define LUMIVO_SCREENSHOT_DIR "screenshots"
#endif

namespace lumivo {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

// Bounds for a loaded two-core machine running the sanitizer build beside this one.
constexpr int kWaitMs = 20000;

// Whether something listens on TCP port on this machine, from the kernel's socket table.
bool IsListening(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == wanted) {
            return true;
        }
    }
    return false;
}

// Runs body inside the modal run that start opens; start returns when the run has ended. What
// body leaves open (after a failed assertion, say) is closed, so that a failure never hangs.
void DuringModalRun(const std::function<void()>& start, const std::function<void()>& body) {
    QTimer timer;
    timer.setSingleShot(true);
    bool ran = false;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        body();
        ran = true;
        while (QWidget* modal = QApplication::activeModalWidget()) {
            if (dynamic_cast<CQtConnectDialog*>(modal) != nullptr) break;
            modal->close();
            QCoreApplication::processEvents();
        }
    });
    timer.start(0);
    start();
    EXPECT_TRUE(ran) << "the modal run did not start";
}

class ClientWindowsTest : public HeadlessServerTest {
  protected:
    void SetUp() override {
        // Each test closes its windows; the next one still needs the application.
        QApplication::setQuitOnLastWindowClosed(false);
        HeadlessServerTest::SetUp();
        ASSERT_TRUE(MakeServedScreen(screen));
        ASSERT_TRUE(WritePng(screenFile, screen));
        server = StartServer();
        ASSERT_TRUE(server);
        // The server reports "Listening." before its first timer tick opens the listener.
        ASSERT_TRUE(QTest::qWaitFor([this] { return IsListening(port); }, kWaitMs));
        program = std::make_unique<CWindowedClient>(WindowedOptions{}, configDir);
        ASSERT_TRUE(program->StartUp());
        Dialog().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog()));
    }
    void TearDown() override {
        if (program) {
            Dialog().accept();
            program->ShutDown();
        }
        if (server) {
            EXPECT_EQ(server->Stop(), 0);
        }
    }

    // The picture the server serves as its screen.
    virtual bool MakeServedScreen(RgbPicture& picture) {
        picture = MakeTestPicture(800, 600, 11);
        return true;
    }
    CQtConnectDialog& Dialog() { return program->Dialog(); }
    QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(Dialog().Control(id)); }
    void TypeFields(const std::string& password) {
        Edit(ConnectControl::kAddress)->setText("127.0.0.1");
        Edit(ConnectControl::kPort)->setText(QString::number(port));
        Edit(ConnectControl::kPassword)->setText(QString::fromStdString(password));
    }
    void ClickConnect() {
        QTest::mouseClick(Dialog().Button(ConnectControl::kConnect), Qt::LeftButton);
    }

    // Reads the server's output while the event loop runs, until a line equals text.
    testing::AssertionResult WaitForServerLine(const std::string& text) {
        const bool found = QTest::qWaitFor(
            [&] {
                std::string line;
                while (server->ReadLine(line, 10ms)) {
                    if (line == text) return true;
                }
                return false;
            },
            kWaitMs);
        if (found) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "no line \"" << text << "\" in: " << ServerLines();
    }
    std::string ServerLines() {
        std::string all, line;
        while (server->ReadLine(line, 10ms)) {
        }
        for (const std::string& l : server->Lines()) all += l + " | ";
        return all;
    }
    // How many view pixels of the surface differ from the served screen's region at (rx, ry).
    int DifferingPixels(CQtViewSurface& surface, int rx, int ry) {
        const ViewState& view = program->Client().State().view;
        const QImage shown = surface.grab().toImage();
        const double ratio = shown.devicePixelRatio();
        const int zoom = surface.Zoom();
        int differing = 0;
        for (int y = 0; y < view.viewHeight; ++y) {
            for (int x = 0; x < view.viewWidth; ++x) {
                const QRgb got = shown.pixel(static_cast<int>((x * zoom + zoom / 2.0) * ratio),
                                             static_cast<int>((y * zoom + zoom / 2.0) * ratio));
                const uint8_t* want =
                    &screen.rgb[(static_cast<size_t>(ry + y) * screen.width + rx + x) * 3];
                differing +=
                    qRed(got) != want[0] || qGreen(got) != want[1] || qBlue(got) != want[2];
            }
        }
        return differing;
    }
    bool WaitForRegionShown(CQtViewSurface& surface, int rx, int ry) {
        return QTest::qWaitFor([&] { return DifferingPixels(surface, rx, ry) == 0; }, kWaitMs);
    }
    CQtRemoteViewDialog* WaitForView() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return Dialog().OpenView() != nullptr; }, kWaitMs));
        CQtRemoteViewDialog* view = Dialog().OpenView();
        if (view != nullptr) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(view));
        }
        return view;
    }

    // Connects with the test password and runs body in the remote view once it shows the
    // served screen's top-left corner; the view is closed afterwards unless body closed it.
    void InSession(const std::function<void(CQtRemoteViewDialog&, CQtViewSurface&)>& body) {
        TypeFields(kTestPassword);
        DuringModalRun([&] { ClickConnect(); },
                       [&] {
                           CQtRemoteViewDialog* view = WaitForView();
                           ASSERT_NE(view, nullptr);
                           ASSERT_TRUE(WaitForRegionShown(view->Surface(), 0, 0))
                               << DifferingPixels(view->Surface(), 0, 0) << " pixels differ";
                           body(*view, view->Surface());
                       });
        EXPECT_EQ(Dialog().OpenView(), nullptr);
    }

    std::unique_ptr<ChildProcess> server;
    std::unique_ptr<CWindowedClient> program;
};

TEST_F(ClientWindowsTest, ConnectShowsTheServedScreenAndInputReachesTheServer) {
    InSession([&](CQtRemoteViewDialog& view, CQtViewSurface& surface) {
        const int zoom = surface.Zoom();
        EXPECT_GE(zoom, 1);
        EXPECT_EQ(surface.width(), 240 * zoom);
        EXPECT_EQ(surface.height(), 268 * zoom);

        // The left button is the stylus: a drag in view pixels.
        QTest::mousePress(&surface, Qt::LeftButton, {}, QPoint(30 * zoom + zoom / 2, 40 * zoom));
        EXPECT_TRUE(WaitForServerLine("move 30 40"));
        EXPECT_TRUE(WaitForServerLine("left down"));
        QTest::mouseMove(&surface, QPoint(50 * zoom, 60 * zoom));
        EXPECT_TRUE(WaitForServerLine("move 50 60"));
        QTest::mouseRelease(&surface, Qt::LeftButton, {}, QPoint(50 * zoom, 60 * zoom));
        EXPECT_TRUE(WaitForServerLine("left up"));

        // Keys go out on the next frame tick as virtual-key codes.
        QTest::keyClick(&surface, Qt::Key_Question, Qt::ShiftModifier);
        EXPECT_TRUE(WaitForServerLine("key 16 down"));
        EXPECT_TRUE(WaitForServerLine("key 191 down"));
        EXPECT_TRUE(WaitForServerLine("key 191 up"));
        EXPECT_TRUE(WaitForServerLine("key 16 up"));

        // Alt+Right is the D-pad: the region moves 8 pixels, nothing is typed.
        QTest::keyClick(&surface, Qt::Key_Right, Qt::AltModifier);
        EXPECT_TRUE(WaitForRegionShown(surface, 8, 0))
            << DifferingPixels(surface, 8, 0) << " pixels differ";
        view.EndView();
    });
    EXPECT_FALSE(program->Client().Session().IsLoggedIn());
    EXPECT_TRUE(Dialog().isVisible());  // the connect dialog is back for the next session
    for (const std::string& line : server->Lines()) {
        EXPECT_NE(line, "key 39 down") << "the D-pad arrow reached the server as a key";
    }
}

TEST_F(ClientWindowsTest, ViewMenuTurnsTheDevice) {
    InSession([&](CQtRemoteViewDialog& view, CQtViewSurface& surface) {
        EXPECT_TRUE(view.PortraitAction().isChecked());
        view.LandscapeAction().trigger();
        const ViewState& state = program->Client().State().view;
        EXPECT_EQ(state.viewWidth, 320);
        EXPECT_EQ(state.viewHeight, 188);
        EXPECT_TRUE(view.LandscapeAction().isChecked());
        EXPECT_EQ(surface.width(), 320 * surface.Zoom());
        EXPECT_EQ(surface.height(), 188 * surface.Zoom());
        EXPECT_TRUE(WaitForRegionShown(surface, 0, 0))
            << DifferingPixels(surface, 0, 0) << " pixels differ";
        view.PortraitAction().trigger();
        EXPECT_EQ(state.viewWidth, 240);
        EXPECT_TRUE(WaitForRegionShown(surface, 0, 0));
        view.close();  // the window's close button ends the view too
    });
}

// Ctrl+Alt+Insert turns the device; a view near the screen's right (or bottom) edge that grows
// by the turn is moved back inside the screen's available area, either way round.
TEST_F(ClientWindowsTest, TurnKeyKeepsTheViewOnTheScreen) {
    InSession([&](CQtRemoteViewDialog& view, CQtViewSurface& surface) {
        const QRect space = view.screen()->availableGeometry();
        const auto turnAt = [&](QPoint corner, bool portraitAfter) {
            view.move(corner);
            EXPECT_TRUE(QTest::qWaitFor([&] { return view.pos() == corner; }, kWaitMs))
                << view.pos().x() << "," << view.pos().y();
            QTest::keyClick(&surface, Qt::Key_Insert, Qt::ControlModifier | Qt::AltModifier);
            EXPECT_EQ(view.PortraitAction().isChecked(), portraitAfter);
            EXPECT_EQ(program->Client().State().view.viewWidth, portraitAfter ? 240 : 320);
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return space.contains(view.frameGeometry()); }, kWaitMs))
                << "view at " << view.frameGeometry().x() << "," << view.frameGeometry().y()
                << " size " << view.frameGeometry().width() << "x" << view.frameGeometry().height();
        };
        // Upright, its right edge 10 pixels inside the screen's: turned, it grows to the right.
        turnAt({space.right() - view.frameGeometry().width() - 10, space.top() + 20}, false);
        // Turned, its bottom edge near the screen's: upright again, it grows downwards.
        turnAt({space.left() + 20, space.bottom() - view.frameGeometry().height() - 10}, true);
        EXPECT_TRUE(WaitForRegionShown(surface, 0, 0));
    });
}

TEST_F(ClientWindowsTest, TextsAreMessageBoxesTitledWithTheProgramName) {
    TypeFields("");
    QString text, title;
    DuringModalRun(
        [&] { ClickConnect(); },
        [&] {
            EXPECT_TRUE(QTest::qWaitFor(
                [] {
                    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
                },
                kWaitMs));
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            text = box->text();
            title = box->windowTitle();
            // Room for the whole title beside a title bar's buttons, though the text is short.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
            EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance(title) + 100)
                << box->width();
            EXPECT_EQ(box->buttons().size(), 1);
            box->button(QMessageBox::Ok)->click();
        });
    EXPECT_EQ(text, "You must enter a password.");
    EXPECT_EQ(title.toStdString(),
              ProgramTitleFromPath(QCoreApplication::applicationFilePath().toStdString()));
    EXPECT_EQ(Dialog().OpenView(), nullptr);
}

// A loopback listener that takes connections into its backlog and never says a word, as a
// stalled server or another program's port would.
class SilentListener {
  public:
    SilentListener() {
        m_nFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_nFd < 0 || ::bind(m_nFd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(m_nFd, 4) != 0 ||
            ::getsockname(m_nFd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return;
        }
        m_nPort = ntohs(address.sin_port);
    }
    ~SilentListener() {
        if (m_nFd >= 0) ::close(m_nFd);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    [[nodiscard]] int Port() const { return m_nPort; }

  private:
    int m_nFd = -1;
    int m_nPort = 0;
};

// Counts the view's pixels that are neither of the waiting picture's greys, and its ink.
void CountWaitingPixels(CQtViewSurface& surface, const ViewState& view, int& foreign, int& ink) {
    const QImage shown = surface.grab().toImage();
    const double ratio = shown.devicePixelRatio();
    const int zoom = surface.Zoom();
    foreign = 0;
    ink = 0;
    for (int y = 0; y < view.viewHeight; ++y) {
        for (int x = 0; x < view.viewWidth; ++x) {
            const QRgb got = shown.pixel(static_cast<int>((x * zoom + zoom / 2.0) * ratio),
                                         static_cast<int>((y * zoom + zoom / 2.0) * ratio));
            const bool grey = qRed(got) == qGreen(got) && qGreen(got) == qBlue(got);
            if (grey && qRed(got) == kWaitingInk) {
                ++ink;
            } else if (!grey || qRed(got) != kWaitingBackground) {
                ++foreign;
            }
        }
    }
}

// Waits until the view shows the waiting picture and nothing else, its text drawn.
void ExpectWaitingPicture(CQtRemoteViewDialog& view, const ViewState& state) {
    int foreign = -1;
    int ink = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            CountWaitingPixels(view.Surface(), state, foreign, ink);
            return foreign == 0;
        },
        kWaitMs))
        << foreign << " pixels are not the waiting picture's";
    EXPECT_GT(ink, 100) << "the waiting text";
}

TEST_F(ClientWindowsTest, AServerThatStaysSilentShowsNothingOfTheLastSession) {
    InSession([&](CQtRemoteViewDialog& view, CQtViewSurface&) { view.EndView(); });
    SilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    TypeFields(kTestPassword);
    Edit(ConnectControl::kPort)->setText(QString::number(silent.Port()));
    DuringModalRun([&] { ClickConnect(); },
                   [&] {
                       CQtRemoteViewDialog* view = WaitForView();
                       ASSERT_NE(view, nullptr);
                       ExpectWaitingPicture(*view, program->Client().State().view);
                       EXPECT_FALSE(program->Client().Session().IsLoggedIn());
                       view->EndView();
                   });
    EXPECT_EQ(Dialog().OpenView(), nullptr);
}

// Saves the window as a PNG named after it and the screen's scale, for a person to look at.
void SaveScreenshot(QWidget& window, const std::string& name) {
    std::filesystem::create_directories(LUMIVO_SCREENSHOT_DIR);
    const int scale = static_cast<int>(std::lround(window.devicePixelRatioF()));
    const std::string path =
        std::string(LUMIVO_SCREENSHOT_DIR) + "/" + name + "-" + std::to_string(scale) + "x.png";
    EXPECT_TRUE(window.grab().save(QString::fromStdString(path))) << path;
}

// The screenshots show a real desktop picture.
class ScreenshotTest : public ClientWindowsTest {
  protected:
    bool MakeServedScreen(RgbPicture& picture) override {
        return ReadPng(LUMIVO_DEMO_SCREEN, picture);
    }
};

TEST_F(ScreenshotTest, ConnectDialogAndRemoteView) {
    TypeFields(kTestPassword);
    for (const ControlTemplate& control : Dialog().Template().controls) {
        if (QWidget* widget = Dialog().Control(control.id)) {
            EXPECT_EQ(widget->isVisible(), (control.flags & ControlFlag::kHidden) == 0)
                << control.text;
        }
    }
    EXPECT_TRUE(Dialog().Widened().empty()) << "a text did not fit its control";
    SaveScreenshot(Dialog(), "client-connect-dialog");
    InSession([&](CQtRemoteViewDialog& view, CQtViewSurface& surface) {
        SaveScreenshot(view, "client-remote-view");
        view.LandscapeAction().trigger();
        EXPECT_TRUE(WaitForRegionShown(surface, 0, 0));
        SaveScreenshot(view, "client-remote-view-landscape");
        view.EndView();
    });
    // The next session's server has not answered yet.
    SilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    Edit(ConnectControl::kPort)->setText(QString::number(silent.Port()));
    DuringModalRun([&] { ClickConnect(); },
                   [&] {
                       CQtRemoteViewDialog* view = WaitForView();
                       ASSERT_NE(view, nullptr);
                       ExpectWaitingPicture(*view, program->Client().State().view);
                       SaveScreenshot(*view, "client-remote-view-waiting");
                       view->EndView();
                   });
}

// The server's screen grows during the session (its screen file is rewritten with the picture at
// 1.5 times the size): without a new login the view shows the new screen from its corner.
TEST_F(ScreenshotTest, RemoteViewAfterTheScreenGrew) {
    InSession([&](CQtRemoteViewDialog& view, CQtViewSurface& surface) {
        QTest::keyClick(&surface, Qt::Key_Right, Qt::AltModifier);
        ASSERT_TRUE(WaitForRegionShown(surface, 8, 0));
        const RgbPicture before = screen;
        RgbPicture grown{before.width * 3 / 2, before.height * 3 / 2, {}};
        grown.rgb.resize(static_cast<size_t>(grown.width) * grown.height * 3);
        for (int y = 0; y < grown.height; ++y) {
            for (int x = 0; x < grown.width; ++x) {
                const uint8_t* from =
                    &before.rgb[(static_cast<size_t>(y * 2 / 3) * before.width + x * 2 / 3) * 3];
                std::copy_n(from, 3, &grown.rgb[(static_cast<size_t>(y) * grown.width + x) * 3]);
            }
        }
        ASSERT_TRUE(WritePng(screenFile + ".new", grown));
        std::filesystem::rename(screenFile + ".new", screenFile);
        screen = grown;
        EXPECT_TRUE(WaitForRegionShown(surface, 0, 0))
            << DifferingPixels(surface, 0, 0) << " pixels differ";
        EXPECT_EQ(program->Client().State().server.screenWidth, grown.width);
        SaveScreenshot(view, "client-remote-view-screen-grown");
        view.EndView();
    });
}

}  // namespace
}  // namespace lumivo
