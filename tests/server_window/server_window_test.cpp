// The server's Qt window in a private Xvfb: the settings in the real controls, Apply through
// them, the tray toggle with a tray host running and the no-tray rule without one, and
// screenshots of the window and the About box.
#include "common/md5.h"
#include "server/linux/window/qt_server_window.h"
#include "tests/support/free_port.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/fake/memory_screen.h"
#include "platform/fake/recording_injector.h"
#include "resources/server_dialogs.h"
#include "server/config_file.h"
#include "tests/server_window/xtest_click.h"

namespace lumivo {
namespace {

namespace C = ServerControl;

// Bound for anything the window waits for; generous for a loaded sanitizer machine.
constexpr int kWaitMs = 20000;

// Runs the event loop until done() holds or the bound passes; true when it held.
bool WaitFor(const std::function<bool()>& done, int boundMs = kWaitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > boundMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}


// The desktop's tray host (trayer), started and ended by one test.
class TrayHost {
  public:
    TrayHost() {
        m_nPid = ::fork();
        if (m_nPid == 0) {
            ::execlp("trayer", "trayer", "--edge", "top", "--align", "right", "--widthtype",
                     "pixel", "--width", "96", "--height", "32", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~TrayHost() { End(); }
    void End() {
        if (m_nPid <= 0) return;
        ::kill(m_nPid, SIGTERM);
        ::waitpid(m_nPid, nullptr, 0);
        m_nPid = -1;
    }

  private:
    pid_t m_nPid = -1;
};

// Whether the window through which Qt shows the tray icon is mapped inside the tray host.
bool TrayIconExposed() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") != 0) continue;
        if (widget->windowHandle() != nullptr && widget->windowHandle()->isExposed()) return true;
    }
    return false;
}

void ClickAt(const QPoint& point) {
    ASSERT_TRUE(testing_support::ClickAt(point.x(), point.y()));
}

class ServerWindowTest : public testing::Test {
  protected:
    ServerWindowTest()
        : m_dir(std::filesystem::temp_directory_path() /
                ("lumivo-server-window-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        settings = MakeDefaultServerConfig();
        settings.port = testing_support::FreeLoopbackPort();
    }
    ~ServerWindowTest() override {
        window.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    // Stores the settings as the file the window loads, then opens the window.
    void Open() {
        CFileSlots files(m_dir.string());
        SaveServerConfig(settings, files);
        auto screen = std::make_unique<MemoryScreen>(320, 240);
        window = std::make_unique<CQtServerWindow>(m_dir.string(), std::move(screen),
                                                   std::make_unique<RecordingInjector>());
        ASSERT_TRUE(window->Start());
    }
    ServerConfig Saved() {
        CFileSlots files(m_dir.string());
        ServerConfig stored;
        LoadServerConfig(stored, files);
        return stored;
    }
    QLineEdit& Edit(int id) { return *qobject_cast<QLineEdit*>(window->Dialog().Control(id)); }
    QCheckBox& Check(int id) { return *qobject_cast<QCheckBox*>(window->Dialog().Control(id)); }
    QWidget& Dialog() { return window->Dialog(); }
    void Type(int id, const QString& text) {
        QLineEdit& edit = Edit(id);
        edit.setFocus();
        edit.selectAll();
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QTest::keyClicks(&edit, text);
    }
    void Click(int id) {
        QWidget* button = window->Dialog().Control(id);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    ServerConfig settings;
    std::unique_ptr<CQtServerWindow> window;

  private:
    std::filesystem::path m_dir;
};

TEST_F(ServerWindowTest, FillsTheControlsFromTheSettingsFile) {
    settings.blockSize = 48;
    settings.frameInterval = 40;
    settings.maxBlocksPerFrame = 9;
    settings.useJpeg = 1;
    settings.jpegQuality = 70;
    settings.SetPassword("open sesame");
    Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog()));
    EXPECT_EQ(Edit(C::kBlockSize).text(), "48");
    EXPECT_EQ(Edit(C::kFrameInterval).text(), "40");
    EXPECT_EQ(Edit(C::kMaxBlocksPerFrame).text(), "9");
    EXPECT_EQ(Edit(C::kPort).text(), QString::number(settings.port));
    EXPECT_EQ(Edit(C::kPassword).text(), "open sesame");
    EXPECT_EQ(Edit(C::kPassword).echoMode(), QLineEdit::Password);
    EXPECT_TRUE(Edit(C::kStatus).isReadOnly());
    EXPECT_TRUE(Edit(C::kDataRate).isReadOnly());
    EXPECT_TRUE(Check(C::kUseJpeg).isChecked());
    EXPECT_FALSE(Check(C::kTrayIcon).isChecked());
    auto* slider = qobject_cast<QSlider*>(window->Dialog().Control(C::kJpegQuality));
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 100);
    EXPECT_EQ(slider->value(), 70);
    // Said once the first tick has opened the listener.
    EXPECT_TRUE(WaitFor([&] { return Edit(C::kStatus).text() == "Listening."; }));
    EXPECT_EQ(Dialog().windowTitle(), "Lumivo Server");
    // A fixed dialog: minimize and close in its title bar, no maximize, no resizing.
    const Qt::WindowFlags flags = Dialog().windowFlags();
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(Dialog().minimumSize(), Dialog().maximumSize());
    EXPECT_TRUE(WaitFor([&] { return window->Session().Listener().IsOpen(); }));
    // The data-rate box is written by the frame pump once a second.
    EXPECT_TRUE(WaitFor([&] { return Edit(C::kDataRate).text() == "0"; }));
}

TEST_F(ServerWindowTest, ApplyThroughTheControlsShowsTheClampedValuesAndShutdownSavesThem) {
    Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog()));
    Type(C::kBlockSize, "2");
    Type(C::kFrameInterval, "0");
    Type(C::kMaxBlocksPerFrame, "5000");
    Type(C::kPort, "abc");
    Click(C::kApply);
    EXPECT_EQ(Edit(C::kBlockSize).text(), "4");
    EXPECT_EQ(Edit(C::kFrameInterval).text(), "1");
    EXPECT_EQ(Edit(C::kMaxBlocksPerFrame).text(), "4096");
    EXPECT_EQ(Edit(C::kPort).text(), "1");
    EXPECT_EQ(window->Config().resendHoldoff, 50) << "kept until the next start";
    // Enter presses Apply, the default button.
    Type(C::kBlockSize, "200");
    QTest::keyClick(&Edit(C::kBlockSize), Qt::Key_Return);
    EXPECT_EQ(Edit(C::kBlockSize).text(), "160");
    // Exit ends the window's run; the settings reach the file at shutdown.
    QTimer::singleShot(0, [&] { Click(C::kExit); });
    QApplication::exec();
    EXPECT_FALSE(Dialog().isVisible());
    window->Shutdown();
    const ServerConfig stored = Saved();
    EXPECT_EQ(stored.blockSize, 160);
    EXPECT_EQ(stored.frameInterval, 1);
    EXPECT_EQ(stored.maxBlocksPerFrame, 4096);
    EXPECT_EQ(stored.port, 1);
}

TEST_F(ServerWindowTest, TypedPasswordIsStoredAsUtf8AsTheCommandLineStoresIt) {
    Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog()));
    // "p€ss wörd", each character a key press carrying its text, as a keyboard layout gives it.
    QLineEdit& field = Edit(C::kPassword);
    field.setFocus();
    field.clear();
    for (const QChar character : QString::fromUtf8("p\u20acss w\u00f6rd")) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QApplication::sendEvent(&field, &press);
    }
    Click(C::kApply);
    const std::string utf8 = "p\xe2\x82\xacss w\xc3\xb6rd";
    EXPECT_EQ(window->Config().PasswordText(), utf8);
    QTimer::singleShot(0, [&] { Click(C::kExit); });
    QApplication::exec();
    window->Shutdown();
    const ServerConfig stored = Saved();
    EXPECT_EQ(stored.PasswordText(), utf8) << "not Latin-1, not '?'";
    // A client that types the same password (stored as UTF-8 by any way in) logs in.
    EXPECT_EQ(ComputePasswordDigest(stored.PasswordText()), ComputePasswordDigest(utf8));
    // Opened again, the field shows the same characters.
    window.reset();
    settings = stored;
    Open();
    EXPECT_EQ(Edit(C::kPassword).text(), QString::fromUtf8("p\u20acss w\u00f6rd"));
}

TEST_F(ServerWindowTest, LeftClicksOnTheTrayIconHideAndShowTheWindow) {
    TrayHost tray;
    ASSERT_TRUE(WaitFor([] { return CQtTrayIcon::IsHostPresent(); })) << "trayer did not start";
    settings.trayIcon = 1;
    Open();
    EXPECT_TRUE(window->Logic().IsHiddenInTray());
    EXPECT_FALSE(Dialog().isVisible());
    // The icon's menu reaches the About box and ends the program.
    QStringList entries;
    for (QAction* action : window->Tray().Menu().actions()) {
        if (!action->isSeparator()) entries << action->text();
    }
    EXPECT_EQ(entries, (QStringList{"&About Lumivo Server...", "E&xit"}));
    // The icon can be clicked once the tray host has embedded and shown its window.
    ASSERT_TRUE(WaitFor([&] { return TrayIconExposed() && !window->Tray().Geometry().isEmpty(); }));
    // A window made visible behind the flag's back is hidden again by the next tick.
    Dialog().show();
    EXPECT_TRUE(WaitFor([&] { return !Dialog().isVisible(); }));
    ClickAt(window->Tray().Geometry().center());
    EXPECT_TRUE(WaitFor([&] { return Dialog().isVisible(); }));
    EXPECT_FALSE(window->Logic().IsHiddenInTray());
    ClickAt(window->Tray().Geometry().center());
    EXPECT_TRUE(WaitFor([&] { return !Dialog().isVisible(); }));
    EXPECT_TRUE(window->Logic().IsHiddenInTray());
    // The tray host goes away: the window comes back, since nothing else could show it.
    tray.End();
    EXPECT_TRUE(WaitFor([&] { return Dialog().isVisible(); }));
    EXPECT_FALSE(window->Logic().IsHiddenInTray());
}

TEST_F(ServerWindowTest, WithoutATrayHostTheWindowIsNeverHiddenUntilOneComes) {
    ASSERT_FALSE(CQtTrayIcon::IsHostPresent());
    settings.trayIcon = 1;
    Open();
    EXPECT_FALSE(window->Logic().IsHiddenInTray());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog()));
    EXPECT_TRUE(Check(C::kTrayIcon).isChecked());
    // The frame timer has run (the listener opens on a tick) and left the window shown.
    ASSERT_TRUE(WaitFor([&] { return window->Session().Listener().IsOpen(); }));
    EXPECT_TRUE(Dialog().isVisible());
    Click(C::kApply);  // Apply with the tray setting on adds the icon again, if it can
    EXPECT_TRUE(Dialog().isVisible());
    // A tray host that starts later shows the icon; the window stays until it is clicked.
    TrayHost tray;
    EXPECT_TRUE(WaitFor([&] { return TrayIconExposed(); }));
    EXPECT_TRUE(window->Tray().IsShown());
    EXPECT_TRUE(Dialog().isVisible());
    EXPECT_FALSE(window->Logic().IsHiddenInTray());
    ClickAt(window->Tray().Geometry().center());
    EXPECT_TRUE(WaitFor([&] { return !Dialog().isVisible(); }));
}

TEST_F(ServerWindowTest, AListenerThatCannotOpenSaysSoInTheStatusLine) {
    QtSocketFactory factory;
    auto holder = factory.NewSocket();  // holds the port without SO_REUSEADDR's help
    ASSERT_TRUE(holder->Create(static_cast<unsigned>(settings.port)) && holder->Listen(1));
    Open();
    const QString expected = "Could not listen on port " + QString::number(settings.port) + ".";
    EXPECT_TRUE(WaitFor([&] { return Edit(C::kStatus).text() == expected; }));
    holder->Close();
    EXPECT_TRUE(WaitFor([&] { return Edit(C::kStatus).text() == "Listening."; }));
}

// Saves what the widget shows as build/<dir>/screenshots/NAME[-2x].png.
void SaveScreenshot(QWidget& widget, const std::string& name) {
    const char* scale = std::getenv("QT_SCALE_FACTOR");
    const std::string suffix = scale != nullptr && std::string(scale) == "2" ? "-2x" : "";
    std::filesystem::create_directories(LUMIVO_SCREENSHOT_DIR);
    const std::string path = std::string(LUMIVO_SCREENSHOT_DIR) + "/" + name + suffix + ".png";
    const QImage shown = widget.grab().toImage();
    EXPECT_FALSE(shown.isNull());
    // A window that shows anything has more than one colour.
    bool varied = false;
    for (int y = 0; y < shown.height() && !varied; y += 3) {
        for (int x = 0; x < shown.width() && !varied; x += 3) {
            varied = shown.pixel(x, y) != shown.pixel(0, 0);
        }
    }
    EXPECT_TRUE(varied) << name << " is blank";
    EXPECT_TRUE(shown.save(QString::fromStdString(path))) << path;
}

TEST_F(ServerWindowTest, Screenshots) {
    settings.SetPassword("secret");
    Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog()));
    ASSERT_TRUE(WaitFor([&] { return Edit(C::kDataRate).text() == "0"; }));
    SaveScreenshot(Dialog(), "server-window");
    const QString notice = "Login refused from 192.0.2.7: invalid password.";
    window->Logic().ShowNotice(notice.toStdString());
    EXPECT_EQ(Edit(C::kStatus).text(), notice);
    SaveScreenshot(Dialog(), "server-window-refused-login");
    // The About box runs modally from the window's context menu; it is grabbed and closed
    // from inside its own loop.
    bool grabbed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* about = QApplication::activeModalWidget();
        if (about == nullptr || !about->isVisible() || grabbed) return;
        if (!QTest::qWaitForWindowExposed(about)) return;
        EXPECT_EQ(about->windowTitle(), "About Lumivo");
        SaveScreenshot(*about, "server-about-box");
        grabbed = true;
        QTest::keyClick(about, Qt::Key_Return);  // OK is the default button
    });
    poll.start(50);
    const QList<QAction*> menu = Dialog().actions();
    ASSERT_EQ(menu.size(), 1);
    EXPECT_EQ(menu[0]->text(), "&About Lumivo Server...");
    menu[0]->trigger();  // returns when the About box has closed
    EXPECT_TRUE(grabbed);
}

}  // namespace
}  // namespace lumivo
