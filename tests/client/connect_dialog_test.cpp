#include "client/connect_dialog.h"
#include "common/number_text.h"

#include <gtest/gtest.h>

#include <functional>

#include "client_test_support.h"

namespace lumivo::test {
namespace {

// Runs the view as the platform would: opens it, lets the test act inside the modal run,
// then ends it.
class ScriptedRunner : public IRemoteViewRunner {
  public:
    ScriptedRunner(ClientHarness& h, std::function<void()> during)
        : m_h(h), m_during(std::move(during)) {}
    void RunRemoteView() override {
        ++runs;
        registeredDuringRun = m_h.client.Session().OpenView() == &m_h.client.View();
        m_h.client.View().OnInitDialog(m_h.window);
        if (m_during) m_during();
        m_h.client.View().OnViewEnded();
    }
    int runs = 0;
    bool registeredDuringRun = false;

  private:
    ClientHarness& m_h;
    std::function<void()> m_during;
};

TEST(ConnectDialog, FirstStartShowsTheDefaultsAndAsksForAPassword) {
    ClientHarness h;
    ASSERT_TRUE(h.client.StartUp());
    EXPECT_TRUE(std::filesystem::exists(ClientConfigPath(h.dir.Path())));
    const ConnectFields fields = ConnectFieldsFromConfig(h.client.Config());
    EXPECT_EQ(fields.address, "255.255.255.255");
    EXPECT_EQ(fields.port, "21920");
    EXPECT_EQ(fields.password, "");
    ScriptedRunner runner(h, {});
    std::filesystem::remove(ClientConfigPath(h.dir.Path()));
    PressConnect(h.client, fields, runner);
    EXPECT_EQ(h.messages.texts, std::vector<std::string>{"You must enter a password."});
    EXPECT_TRUE(std::filesystem::exists(ClientConfigPath(h.dir.Path())))
        << "saved on every press, before the password check";
    EXPECT_EQ(runner.runs, 0);
    EXPECT_EQ(h.network.Sockets().at(0)->IsValid(), false);
}

TEST(ConnectDialog, PortTextConvertsLikeTheStandardConversion) {
    const std::pair<const char*, int32_t> cases[] = {
        {"21920", 21920},
        {"  80", 80},
        {"+81", 81},
        {"-5", -5},
        {"12ab", 12},
        {"abc", 0},
        {"", 0},
        {" - 3", 0},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
    };
    for (auto [text, value] : cases) EXPECT_EQ(ConvertNumberText(text), value) << text;
}

TEST(ConnectDialog, ConnectStoresTheFieldsAndStartsAtTheCorner) {
    for (const bool portrait : {true, false}) {
        ClientHarness h;
        if (!portrait) h.screen.Landscape();
        ASSERT_TRUE(h.client.StartUp());
        h.State().view.regionX = 77;
        ConnectFields fields{std::string(70, 'h'), "4000x", "pw"};
        ScriptedRunner runner(h, [&] {
            EXPECT_EQ(h.ConnectionSocket().connectHost, std::string(63, 'h'));
            EXPECT_EQ(h.ConnectionSocket().connectPort, 4000u);
        });
        PressConnect(h.client, fields, runner);
        EXPECT_EQ(runner.runs, 1);
        EXPECT_TRUE(runner.registeredDuringRun);
        EXPECT_EQ(h.View().regionX, 0);
        EXPECT_EQ(h.View().viewWidth, portrait ? 240 : 320);
        EXPECT_EQ(h.View().regionHeight, portrait ? 268 : 188);
        ClientConfig onDisk;
        LoadClientConfig(onDisk, h.dir.Path());
        EXPECT_EQ(onDisk.AddressText(), std::string(63, 'h'));
        EXPECT_EQ(onDisk.port, 4000);
        EXPECT_EQ(onDisk.PasswordText(), "pw");
        // Afterwards the session is clean and ready again.
        EXPECT_FALSE(h.client.Session().Connection().IsOpen());
        EXPECT_TRUE(h.client.Session().IsNetworkReady());
        EXPECT_EQ(h.client.Session().OpenView(), nullptr);
    }
}

TEST(ConnectDialog, ImmediateFailureRunsNoViewAndTheNextPressTriesAgain) {
    ClientHarness h;
    ASSERT_TRUE(h.client.StartUp());
    h.network.connectResult = 111;
    ScriptedRunner runner(h, {});
    const ConnectFields fields{"127.0.0.1", "1", "pw"};
    PressConnect(h.client, fields, runner);
    EXPECT_EQ(h.messages.texts, std::vector<std::string>{"Connection to 127.0.0.1 failed (111)."});
    EXPECT_EQ(runner.runs, 0);
    PressConnect(h.client, fields, runner);
    EXPECT_EQ(h.messages.texts.size(), 2u);
}

TEST(ConnectDialog, FailureInsideTheViewEndsItAndLaterTextsDoNot) {
    ClientHarness h;
    ASSERT_TRUE(h.client.StartUp());
    ScriptedRunner runner(h, [&] {
        h.server = h.network.CompleteConnect(h.ConnectionSocket());
        std::vector<uint8_t> text{'I', 'n', 'v', 'a', 'l', 'i', 'd', 0};
        h.ServerSends(PTYPE_DROPMESSAGE, text);
    });
    PressConnect(h.client, ConnectFields{"10.0.0.1", "21920", "pw"}, runner);
    EXPECT_EQ(h.window.endCount, 1);
    EXPECT_EQ(h.messages.texts, std::vector<std::string>{"Invalid"});
    // The user clears the password and presses Connect: the text shows, no view is ended.
    PressConnect(h.client, ConnectFields{"10.0.0.1", "21920", ""}, runner);
    EXPECT_EQ(h.messages.Last(), "You must enter a password.");
    EXPECT_EQ(h.window.endCount, 1);
}

TEST(ConnectDialog, ShutDownSavesTheLoadedValues) {
    ClientHarness h;
    ASSERT_TRUE(h.client.StartUp());
    h.client.Config().SetAddress("192.0.2.1");
    h.client.ShutDown();
    ClientConfig onDisk;
    LoadClientConfig(onDisk, h.dir.Path());
    EXPECT_EQ(onDisk.AddressText(), "192.0.2.1");
    EXPECT_FALSE(h.client.Session().IsNetworkReady());
}

}  // namespace
}  // namespace lumivo::test
