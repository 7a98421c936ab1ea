// The server window's logic on fakes: filling, Apply with its clamping and restart order, the
// tray toggling, the status line and the About command.
#include "server/server_dlg.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake/fake_dialog.h"
#include "platform/fake/fake_message_boxes.h"
#include "platform/fake/fake_timers.h"
#include "platform/fake/fake_tray_icon.h"
#include "platform/fake/manual_clock.h"
#include "resources/server_dialogs.h"
#include "tests/server/fake_server_operations.h"

namespace lumivo {
namespace {

namespace C = ServerControl;

class ServerDlgTest : public testing::Test {
  protected:
    ServerDlgTest() { config.SetPassword("secret"); }

    // Sets the window up and forgets what that did, so a test sees only its own steps.
    void OpenWindow() {
        ASSERT_TRUE(dlg.OnInitDialog());
        journal.clear();
    }
    void Type(int id, const std::string& text) { controls.SetItemText(id, text); }
    std::string Shown(int id) { return controls.GetItemText(id); }

    Journal journal;
    ServerConfig config = MakeDefaultServerConfig();
    FakeServerOperations server{journal, config};
    FakeDialogControls controls;
    FakeDialogWindow window{&journal};
    FakeMessageBoxes boxes{&journal};
    FakeTrayIcon tray{&journal};
    FakeTimers timers;
    ManualClock clock{1000};
    CServerDlg dlg{ServerDlgParts{config, server, controls, window, boxes, tray, timers, clock}};
};

TEST_F(ServerDlgTest, InitFillsEveryControlFromTheSettingsAndStartsTheTimer) {
    config.blockSize = 48;
    config.frameInterval = 40;
    config.maxBlocksPerFrame = 7;
    config.useJpeg = 1;
    config.jpegQuality = 65;
    config.port = 70000;  // above 16 bits, shown as it is
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(Shown(C::kBlockSize), "48");
    EXPECT_EQ(Shown(C::kFrameInterval), "40");
    EXPECT_EQ(Shown(C::kMaxBlocksPerFrame), "7");
    EXPECT_EQ(Shown(C::kPort), "70000");
    EXPECT_EQ(Shown(C::kPassword), "secret");
    EXPECT_TRUE(controls.IsButtonChecked(C::kUseJpeg));
    EXPECT_FALSE(controls.IsButtonChecked(C::kTrayIcon));
    EXPECT_EQ(controls.sliders[C::kJpegQuality].minimum, 0);
    EXPECT_EQ(controls.sliders[C::kJpegQuality].maximum, 100);
    EXPECT_EQ(controls.GetSliderPos(C::kJpegQuality), 65);
    EXPECT_EQ(Shown(C::kStatus), "") << "not listening yet: the first tick opens the listener";
    ASSERT_TRUE(timers.IsRunning(CServerDlg::kFrameTimerId));
    EXPECT_EQ(timers.Period(CServerDlg::kFrameTimerId), 0u) << "the server's work is due now";
    EXPECT_EQ(journal, (Journal{"create surfaces", "reset pump"}));
    EXPECT_TRUE(window.visible);
    EXPECT_FALSE(dlg.IsHiddenInTray());
    config.port = 21920;
    server.running = true;  // as the start-up before the window does
    timers.Fire(CServerDlg::kFrameTimerId);
    EXPECT_EQ(server.frames, 1);
    EXPECT_EQ(Shown(C::kStatus), "Listening.");
}

TEST_F(ServerDlgTest, ThePhoneLineShowsThePageAddressWithThePortInForce) {
    EXPECT_EQ(Shown(C::kPhoneAddress), "");
    std::vector<std::string> addresses;
    CServerDlg withAddresses{ServerDlgParts{config, server, controls, window, boxes, tray, timers,
                                            clock, [&] { return addresses; }}};
    ASSERT_TRUE(withAddresses.OnInitDialog());
    EXPECT_EQ(Shown(C::kPhoneAddress), "Phone: no network address found");
    addresses = {"192.168.1.5", "10.1.2.3"};
    Type(C::kPort, "8080");
    withAddresses.OnApply();
    EXPECT_EQ(Shown(C::kPhoneAddress), "Phone: http://192.168.1.5:8080/ (+1 more)");
    withAddresses.StopFrameTimer();
}

TEST_F(ServerDlgTest, CaptureFailureAtInitLeavesTheWindowEmptyAndWithoutTimer) {
    server.surfacesResult = false;
    config.trayIcon = 1;
    EXPECT_FALSE(dlg.OnInitDialog());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Could not create a render context for desktop capture.");
    EXPECT_EQ(boxes.shown[0].title, "Error");
    EXPECT_EQ(boxes.shown[0].icon, MessageBoxIcon::Error);
    EXPECT_FALSE(timers.IsRunning(CServerDlg::kFrameTimerId));
    EXPECT_EQ(Shown(C::kBlockSize), "");
    EXPECT_EQ(Shown(C::kPassword), "");
    EXPECT_EQ(Shown(C::kStatus), "Could not create a render context for desktop capture.");
    EXPECT_FALSE(tray.shown);
    EXPECT_TRUE(window.visible);

    // Apply on the empty controls takes every lower bound, and clears the password.
    journal.clear();
    dlg.OnApply();
    EXPECT_EQ(config.blockSize, 4);
    EXPECT_EQ(config.frameInterval, 1);
    EXPECT_EQ(config.maxBlocksPerFrame, 1);
    EXPECT_EQ(config.port, 1);
    EXPECT_EQ(config.jpegQuality, 0);
    EXPECT_EQ(config.useJpeg, 0);
    EXPECT_EQ(config.trayIcon, 0);
    EXPECT_EQ(config.PasswordText(), "");
    EXPECT_EQ(config.resendHoldoff, 50);
}

TEST_F(ServerDlgTest, TraySettingAtInitHidesTheWindowOnlyWhereATrayHostShowsTheIcon) {
    struct Case {
        bool hostPresent;
        bool hidden;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.hostPresent);
        ServerConfig settings = MakeDefaultServerConfig();
        settings.trayIcon = 1;
        FakeServerOperations ops(journal, settings);
        FakeDialogWindow shell;
        FakeTrayIcon icon;
        icon.hostPresent = c.hostPresent;
        CServerDlg trayDlg(
            ServerDlgParts{settings, ops, controls, shell, boxes, icon, timers, clock});
        ASSERT_TRUE(trayDlg.OnInitDialog());
        EXPECT_EQ(icon.shown, c.hostPresent);
        EXPECT_EQ(trayDlg.IsHiddenInTray(), c.hidden);
        EXPECT_EQ(shell.visible, !c.hidden);
    }
}

TEST_F(ServerDlgTest, ApplyClampsWhatWasTypedAndShowsTheClampedValues) {
    struct Case {
        const char *blockSize, *frameInterval, *maxBlocks, *port;
        int32_t wantBlockSize, wantFrameInterval, wantMaxBlocks, wantPort;
    };
    const Case cases[] = {
        {"2", "0", "5000", "abc", 4, 1, 4096, 1},
        {" 200", "-5", "12x", "70000", 160, 1, 12, 70000},
        {"+7", "1001", "4096", "1073741825", 7, 1000, 4096, 1073741824},
        {"99999999999", "-99999999999", "", "0x50", 160, 1, 1, 1},
        {"\t96", "25", "1", "21920", 96, 25, 1, 21920},
    };
    OpenWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blockSize);
        Type(C::kBlockSize, c.blockSize);
        Type(C::kFrameInterval, c.frameInterval);
        Type(C::kMaxBlocksPerFrame, c.maxBlocks);
        Type(C::kPort, c.port);
        dlg.OnApply();
        EXPECT_EQ(config.blockSize, c.wantBlockSize);
        EXPECT_EQ(config.frameInterval, c.wantFrameInterval);
        EXPECT_EQ(config.maxBlocksPerFrame, c.wantMaxBlocks);
        EXPECT_EQ(config.port, c.wantPort);
        EXPECT_EQ(Shown(C::kBlockSize), std::to_string(c.wantBlockSize));
        EXPECT_EQ(Shown(C::kFrameInterval), std::to_string(c.wantFrameInterval));
        EXPECT_EQ(Shown(C::kMaxBlocksPerFrame), std::to_string(c.wantMaxBlocks));
        EXPECT_EQ(Shown(C::kPort), std::to_string(c.wantPort));
        EXPECT_EQ(config.resendHoldoff, 50) << "derived only when the file is loaded";
    }
}

TEST_F(ServerDlgTest, ApplyTakesPasswordsOfAtMost63BytesAndRefusesLongerOnesWithABox) {
    const std::string euro = "\xe2\x82\xac";  // three bytes in UTF-8
    std::string euros21;
    for (int i = 0; i < 21; ++i) euros21 += euro;
    const std::string euros22 = euros21 + euro;
    struct Case {
        std::string password;
        bool taken;
    } cases[] = {
        {std::string(63, 'p'), true},
        {euros21, true},  // 63 bytes
        {std::string(64, 'p'), false},
        {euros22, false},  // 22 characters, 66 bytes
        {"", true},        // no password: the server refuses every login, as ever
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        config.SetPassword("secret");
        config.useJpeg = 0;
        OpenWindow();
        boxes.shown.clear();
        controls.CheckButton(C::kUseJpeg, true);
        controls.SetSliderPos(C::kJpegQuality, 80);
        Type(C::kPassword, c.password);
        dlg.OnApply();
        if (c.taken) {
            EXPECT_TRUE(boxes.shown.empty());
            EXPECT_EQ(config.PasswordText(), c.password);
            EXPECT_EQ(config.useJpeg, 1);
            EXPECT_EQ(config.jpegQuality, 80);
            EXPECT_EQ(config.password[63], 0);
        } else {
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].text,
                      "A password has at most 63 bytes (UTF-8); this one has " +
                          std::to_string(c.password.size()) + ".");
            EXPECT_EQ(config.PasswordText(), "secret") << "nothing applied";
            EXPECT_EQ(config.useJpeg, 0);
            EXPECT_EQ(journal, (Journal{"box " + boxes.shown[0].text})) << "no restart";
            EXPECT_EQ(Shown(C::kPassword), c.password) << "left to be shortened";
        }
        journal.clear();
    }
}

TEST_F(ServerDlgTest, StatusAfterApplyIsThatOfAFreshStartUnlessTheCaptureFailed) {
    OpenWindow();
    server.running = true;
    timers.Fire(CServerDlg::kFrameTimerId);
    ASSERT_EQ(Shown(C::kStatus), "Listening.");
    server.loggedIn = true;  // a client logs in: the listener closes
    server.listening = false;
    dlg.SetStatusText("Connected to client.");
    timers.Fire(CServerDlg::kFrameTimerId);
    boxes.yesNoAnswer = MessageBoxAnswer::Yes;
    dlg.OnApply();  // ends the session
    timers.Fire(CServerDlg::kFrameTimerId);
    EXPECT_EQ(Shown(C::kStatus), "Listening.");

    // A capture that cannot be set up says more than "Listening." would.
    server.surfacesResult = false;
    dlg.OnApply();
    timers.Fire(CServerDlg::kFrameTimerId);
    EXPECT_EQ(Shown(C::kStatus), "Could not create a render context for desktop capture.");
}

TEST_F(ServerDlgTest, UnusablePortKeepsTheSessionsMoreExactText) {
    OpenWindow();
    server.running = true;
    server.listenResult = false;  // no listener opens on such a port
    config.port = 70000;
    // The session says this on the tick's listen, before the window looks at the listener.
    dlg.SetStatusText("Port 70000 cannot be used (ports are 1 to 65535).");
    timers.Fire(CServerDlg::kFrameTimerId);
    timers.Fire(CServerDlg::kFrameTimerId);
    EXPECT_EQ(Shown(C::kStatus), "Port 70000 cannot be used (ports are 1 to 65535).");
}

TEST_F(ServerDlgTest, ApplyRestartsInOrderAndLeavesStatusAndHiddenFlagAlone) {
    OpenWindow();
    Type(C::kBlockSize, "32");
    controls.CheckButton(C::kTrayIcon, true);  // newly checked while the window is visible
    dlg.SetStatusText("Connected to client.");
    dlg.OnApply();
    // Stopped with the old settings, started with the new ones, the icon re-added between.
    EXPECT_EQ(journal, (Journal{"stop 96", "tray delete", "tray add", "start 32", "create surfaces",
                                "reset pump"}));
    EXPECT_TRUE(tray.shown);
    EXPECT_TRUE(window.visible);
    EXPECT_FALSE(dlg.IsHiddenInTray());
    EXPECT_EQ(Shown(C::kStatus), "Connected to client.");

    journal.clear();
    controls.CheckButton(C::kTrayIcon, false);
    dlg.OnApply();
    EXPECT_EQ(journal,
              (Journal{"stop 32", "tray delete", "start 32", "create surfaces", "reset pump"}));
    EXPECT_FALSE(tray.shown);
}

TEST_F(ServerDlgTest, ApplyWithAClientLoggedInAsksFirst) {
    struct Case {
        MessageBoxAnswer answer;
        bool applied;
    };
    for (const Case c : {Case{MessageBoxAnswer::No, false}, Case{MessageBoxAnswer::Yes, true}}) {
        SCOPED_TRACE(c.applied);
        OpenWindow();
        boxes.shown.clear();
        server.loggedIn = true;
        boxes.yesNoAnswer = c.answer;
        Type(C::kBlockSize, "2");
        dlg.OnApply();
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text,
                  "If you apply changes now, the active client will be disconnected. Continue?");
        EXPECT_EQ(boxes.shown[0].title, "Lumivo");
        EXPECT_EQ(boxes.shown[0].buttons, MessageBoxButtons::YesNo);
        EXPECT_EQ(server.loggedIn, !c.applied);
        EXPECT_EQ(config.blockSize, c.applied ? 4 : 96);
        EXPECT_EQ(Shown(C::kBlockSize), c.applied ? "4" : "2");  // what was typed stays
        EXPECT_EQ(journal.size(), c.applied ? 6u : 1u);          // the question, then the restart
    }
}

TEST_F(ServerDlgTest, ApplyWhoseCaptureFailsSaysSoInTheStatusLine) {
    OpenWindow();
    server.surfacesResult = false;
    dlg.OnApply();
    EXPECT_EQ(Shown(C::kStatus), "Could not create a render context for desktop capture.");
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(journal.back(), "reset pump");
}

TEST_F(ServerDlgTest, LeftClickOnTheTrayIconTogglesTheWindow) {
    config.trayIcon = 1;
    OpenWindow();
    ASSERT_TRUE(dlg.IsHiddenInTray());
    ASSERT_FALSE(window.visible);
    for (unsigned ignored : {0x200u, 0x201u, 0x203u, 0x204u, 0x205u}) dlg.OnTrayCallback(ignored);
    EXPECT_FALSE(window.visible);
    EXPECT_TRUE(dlg.IsHiddenInTray());
    dlg.OnTrayCallback(kTrayLeftButtonUp);
    EXPECT_TRUE(window.visible);
    EXPECT_FALSE(dlg.IsHiddenInTray());
    dlg.OnTrayCallback(kTrayLeftButtonUp);
    EXPECT_FALSE(window.visible);
    EXPECT_TRUE(dlg.IsHiddenInTray());
    // A tray host that goes away brings the window back for good.
    dlg.OnTrayLost();
    EXPECT_TRUE(window.visible);
    EXPECT_FALSE(dlg.IsHiddenInTray());
}

// Every frame tick brings the window's visibility in line with the hidden-in-tray flag, before
// the pump runs: a window shown by other means while hidden behind the icon goes back there.
TEST_F(ServerDlgTest, FrameTickKeepsTheWindowVisibilityInStepWithTheTrayFlag) {
    struct Case {
        bool visible, hidden;
        Journal shows;
    };
    const Case cases[] = {
        {true, true, {"window hidden"}},   // shown though it should be hidden
        {false, false, {"window shown"}},  // hidden though it should be shown
        {true, false, {}},
        {false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.visible << c.hidden);
        Journal steps;
        ServerConfig settings = MakeDefaultServerConfig();
        settings.trayIcon = c.hidden ? 1 : 0;
        FakeServerOperations ops(steps, settings);
        FakeDialogWindow shell(&steps);
        FakeTrayIcon icon;
        FakeTimers ticks;
        CServerDlg trayDlg(
            ServerDlgParts{settings, ops, controls, shell, boxes, icon, ticks, clock});
        ASSERT_TRUE(trayDlg.OnInitDialog());
        ASSERT_EQ(trayDlg.IsHiddenInTray(), c.hidden);
        shell.visible = c.visible;
        steps.clear();
        ticks.Fire(CServerDlg::kFrameTimerId);
        EXPECT_EQ(steps, c.shows);
        EXPECT_EQ(ops.frames, 1);
    }
}

TEST_F(ServerDlgTest, DataRateReportsShowWholeKilobytes) {
    OpenWindow();
    const struct {
        int64_t bytes;
        const char* shown;
    } cases[] = {{0, "0"}, {1023, "0"}, {1024, "1"}, {3500, "3"}, {int64_t{1} << 31, "2097152"}};
    for (const auto& c : cases) {
        dlg.OnDataRate(c.bytes);
        EXPECT_EQ(Shown(C::kDataRate), c.shown) << c.bytes;
    }
}

TEST_F(ServerDlgTest, StatusLineTellsWhenTheListenerCannotOpenAndWhenItOpensAgain) {
    OpenWindow();
    server.running = true;
    server.listenResult = false;
    config.port = 80;
    timers.Fire(CServerDlg::kFrameTimerId);
    EXPECT_EQ(Shown(C::kStatus), "Could not listen on port 80.");
    dlg.SetStatusText("other text");
    timers.Fire(CServerDlg::kFrameTimerId);
    EXPECT_EQ(Shown(C::kStatus), "other text") << "said once, not on every tick";
    server.listenResult = true;
    timers.Fire(CServerDlg::kFrameTimerId);
    EXPECT_EQ(Shown(C::kStatus), "Listening.");
    // A logged-in client closes the listener on purpose: nothing to report.
    server.loggedIn = true;
    server.listening = false;
    dlg.SetStatusText("Connected to client.");
    timers.Fire(CServerDlg::kFrameTimerId);
    EXPECT_EQ(Shown(C::kStatus), "Connected to client.");
}

TEST_F(ServerDlgTest, StatusTextsReachTheWindowOnlyOnceItIsSetUpAndAreCut) {
    dlg.SetStatusText("too early");
    EXPECT_EQ(Shown(C::kStatus), "");
    OpenWindow();
    dlg.SetStatusText(std::string(9000, 'x'));
    EXPECT_EQ(Shown(C::kStatus), std::string(8191, 'x'));
    dlg.SetDataRateText("12");
    EXPECT_EQ(Shown(C::kDataRate), "12");
}

TEST_F(ServerDlgTest, ANoticeCoversTheStatusTextForAWhileOnly) {
    OpenWindow();
    dlg.SetStatusText("Connected to client.");
    dlg.ShowNotice("Login refused from 192.0.2.7: invalid password.");
    EXPECT_EQ(Shown(C::kStatus), "Login refused from 192.0.2.7: invalid password.");
    ASSERT_TRUE(timers.IsRunning(CServerDlg::kNoticeTimerId));
    EXPECT_EQ(timers.Period(CServerDlg::kNoticeTimerId), CServerDlg::kNoticeMs);
    dlg.ShowNotice("Login refused from 192.0.2.8: invalid password.");  // the newest shows
    EXPECT_EQ(Shown(C::kStatus), "Login refused from 192.0.2.8: invalid password.");
    timers.Fire(CServerDlg::kNoticeTimerId);
    EXPECT_EQ(Shown(C::kStatus), "Connected to client.");
    EXPECT_FALSE(timers.IsRunning(CServerDlg::kNoticeTimerId));

    // A status text that comes during the notice replaces it for good.
    dlg.ShowNotice("Login refused from 192.0.2.9: invalid password.");
    dlg.SetStatusText("Disconnected.");
    EXPECT_EQ(Shown(C::kStatus), "Disconnected.");
    EXPECT_FALSE(timers.IsRunning(CServerDlg::kNoticeTimerId));
}

TEST_F(ServerDlgTest, TheAboutEntryOfTheMenuRunsTheAboutBox) {
    OpenWindow();
    struct Case {
        int command;
        bool about;
    };
    int expected = 0;
    for (const Case c : {Case{16, true}, Case{16 | 0xF, true}, Case{32, false}, Case{0xF060, false},
                         Case{0, false}}) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(dlg.OnSysCommand(c.command), c.about);
        if (c.about) ++expected;
        EXPECT_EQ(window.aboutBoxes, expected);
    }
}

}  // namespace
}  // namespace lumivo
