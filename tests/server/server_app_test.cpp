// Start-up and shutdown of the server program around its window, on fakes.
#include "server/server_app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/fake/fake_message_boxes.h"
#include "platform/fake/fake_tray_icon.h"
#include "tests/server/fake_server_operations.h"
#include "tests/support/unique_temp_dir.h"

namespace lumivo {
namespace {

// A settings folder of its own per test, on every platform the cores build for.
class ServerAppTest : public testing::Test {
  protected:
    ~ServerAppTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    [[nodiscard]] std::filesystem::path File() const { return dir / kServerConfigFileName; }
    [[nodiscard]] std::vector<uint8_t> ReadAll() const {
        std::ifstream in(File(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path dir{testing_support::MakeUniqueTempDir("lumivo-server-app-")};
    Journal journal;
    ServerConfig config;  // all zero until loaded
    CFileSlots files{dir.string()};
    FakeServerOperations server{journal, config};
    FakeTrayIcon tray{&journal};
    FakeMessageBoxes boxes{&journal};
    ServerAppParts parts{config, files, server, tray, boxes, "LumivoServer"};
};

TEST_F(ServerAppTest, StartUpFailuresShowAnOkBoxTitledWithTheProgramAndLoadNothing) {
    struct Case {
        bool socketLayerReady;
        bool startResult;
        const char* text;
        Journal journal;
    };
    const Case cases[] = {
        {false,
         true,
         "Windows sockets initialization failed.",
         {"box Windows sockets initialization failed."}},
        {true,
         false,
         "Lumivo network initialization failed.",
         {"start 0", "box Lumivo network initialization failed."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        journal.clear();
        boxes.shown.clear();
        server.startResult = c.startResult;
        EXPECT_FALSE(ServerStartUp(parts, c.socketLayerReady));
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, c.text);
        EXPECT_EQ(boxes.shown[0].title, "LumivoServer");
        EXPECT_EQ(boxes.shown[0].buttons, MessageBoxButtons::Ok);
        EXPECT_EQ(journal, c.journal);
        EXPECT_EQ(config.magic, 0) << "the settings are not loaded";
        EXPECT_FALSE(std::filesystem::exists(File()));
    }
}

TEST_F(ServerAppTest, StartUpStartsTheServerBeforeLoadingAndShutdownSavesLast) {
    ASSERT_TRUE(ServerStartUp(parts, true));
    EXPECT_EQ(journal, (Journal{"start 0"})) << "started before the settings are loaded";
    EXPECT_EQ(config.blockSize, 96);
    EXPECT_EQ(ReadAll().size(), 100u) << "defaults written at once";

    config.blockSize = 33;  // as an Apply would leave it
    journal.clear();
    ServerShutdown(parts);
    EXPECT_EQ(journal, (Journal{"tray delete", "stop 33", "free surfaces"}));
    ServerConfig reloaded;
    LoadServerConfig(reloaded, files);
    EXPECT_EQ(reloaded.blockSize, 33);
}

}  // namespace
}  // namespace lumivo
