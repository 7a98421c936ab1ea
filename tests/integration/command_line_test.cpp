// Both Linux programs' command lines: help and version, named refusals, the headless server's
// settings for one run, the listener's state told as it is, and the settings commands' checks.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "common/md5.h"
#include "server/config_file.h"
#include "tests/integration/server_fixture.h"
#include "tests/integration/wire_client.h"

#ifndef LUMIVO_CLIENT_BINARY
#define LUMIVO_CLIENT_BINARY ""
#endif

namespace lumivo {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

// Runs a program through a shell with standard error on the pipe that is read; its lines and
// exit status.
struct ProgramRun {
    std::vector<std::string> lines;
    int status = -1;
};
ProgramRun RunProgram(const std::string& program, const std::string& args,
                      const std::map<std::string, std::string>& env,
                      const std::string& input = "") {
    ChildProcess child("/bin/sh", {"-c", "exec '" + program + "' " + args + " 2>&1"}, env);
    if (!input.empty()) child.Write(input);
    child.CloseInput();
    ProgramRun run;
    run.status = child.Wait(20s);
    run.lines = child.Lines();
    std::string line;
    while (child.ReadLine(line, 100ms)) run.lines.push_back(line);
    return run;
}

bool Has(const ProgramRun& run, const std::string& line) {
    return std::find(run.lines.begin(), run.lines.end(), line) != run.lines.end();
}

// A listening socket on a port of all addresses, so that no server can listen there (not
// inherited by the programs started, so that closing it frees the port).
class PortHolder {
  public:
    explicit PortHolder(int port) : m_nFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        m_bHeld = ::bind(m_nFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                  ::listen(m_nFd, 1) == 0;
    }
    ~PortHolder() { Release(); }
    void Release() {
        if (m_nFd >= 0) ::close(m_nFd);
        m_nFd = -1;
    }
    [[nodiscard]] bool Held() const { return m_bHeld; }

  private:
    int m_nFd;
    bool m_bHeld = false;
};

using ServerCommandLineTest = HeadlessServerTest;

TEST_F(ServerCommandLineTest, HelpAndVersionOnStandardOutputAndRefusalsNamedWithTheUsage) {
    for (const char* option : {"--help", "-h"}) {
        const ProgramRun run = RunProgram(LUMIVO_SERVER_BINARY, option, Env());
        EXPECT_EQ(run.status, 0) << option;
        ASSERT_FALSE(run.lines.empty());
        EXPECT_EQ(run.lines[0].rfind("usage: LumivoServer", 0), 0u);
        for (const char* listed : {"--port N", "--frame-interval MS", "--block-size N",
                                   "--max-blocks N", "--jpeg QUALITY", "--png", "--version"}) {
            EXPECT_TRUE(std::any_of(run.lines.begin(), run.lines.end(), [&](const auto& l) {
                return l.find(listed) != std::string::npos;
            })) << listed;
        }
    }
    const ProgramRun version = RunProgram(LUMIVO_SERVER_BINARY, "--version", Env());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.lines, (std::vector<std::string>{"LumivoServer " LUMIVO_VERSION}));

    const struct {
        const char* args;
        const char* firstLine;
    } refused[] = {
        {"--headless --screen", "LumivoServer: option --screen needs a value"},
        {"--headless --port", "LumivoServer: option --port needs a value"},
        {"--headless --port 99999",
         "LumivoServer: --port takes a whole number from 1 to 65535, not \"99999\""},
        {"--headless --port abc",
         "LumivoServer: --port takes a whole number from 1 to 65535, not \"abc\""},
        {"--headless --block-size 2",
         "LumivoServer: --block-size takes a whole number from 4 to 160, not \"2\""},
        {"--bogus", "LumivoServer: unknown option --bogus"},
    };
    for (const auto& c : refused) {
        const ProgramRun run = RunProgram(LUMIVO_SERVER_BINARY, c.args, Env());
        EXPECT_EQ(run.status, 2) << c.args;
        ASSERT_GE(run.lines.size(), 2u) << c.args;
        EXPECT_EQ(run.lines[0], c.firstLine);
        EXPECT_EQ(run.lines[1].rfind("usage: LumivoServer", 0), 0u) << run.lines[1];
    }

    // An input the served picture cannot take: one line that says why, status 1.
    const struct {
        const char* input;
        const char* line;
    } inputs[] = {
        {"mutter",
         "LumivoServer: the mutter input goes through the GNOME desktop's own session; it "
         "serves only with the GNOME screen"},
        {"telepathy",
         "LumivoServer: unknown input 'telepathy' (use xtest, wayland, mutter or log)"},
    };
    for (const auto& c : inputs) {
        const ProgramRun run = RunProgram(
            LUMIVO_SERVER_BINARY,
            "--headless --screen '" + screenFile + "' --input " + std::string(c.input), Env());
        EXPECT_EQ(run.status, 1) << c.input;
        EXPECT_EQ(run.lines, (std::vector<std::string>{c.line})) << c.input;
    }
}

TEST_F(ServerCommandLineTest, TakenPortIsToldAsCouldNotListenAndListeningOnlyOnceItListens) {
    PortHolder holder(port);
    ASSERT_TRUE(holder.Held());
    ChildProcess server(LUMIVO_SERVER_BINARY,
                        {"--headless", "--screen", screenFile, "--input", "log"}, Env());
    EXPECT_TRUE(server.WaitForLine("Could not listen on port " + std::to_string(port) + ".", 20s));
    const auto& lines = server.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Listening."), 0);
    holder.Release();  // the port comes free: the next tick's listener opens
    EXPECT_TRUE(server.WaitForLine("Listening.", 20s));
    WireClient client;
    EXPECT_TRUE(client.Connect(port));
    EXPECT_EQ(server.Stop(SIGTERM), 0);
}

TEST_F(ServerCommandLineTest, RunSettingsServeThisRunAndTheStoredOnesStay) {
    const int runPort = FreeLoopbackPort();
    auto server =
        StartServer({"--port", std::to_string(runPort), "--block-size", "40", "--jpeg", "55"});
    WireClient client;
    ASSERT_TRUE(client.Connect(runPort));
    const ClientSettings view{0, 0, 240, 160, 240, 160, 1, 0};
    ASSERT_TRUE(client.SendFrame(PTYPE_INITIALIZATION, LoginPayload(kTestPassword, view)));
    const auto reply = client.ReadFrame(10s);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->type, PTYPE_SERVERREPLY);
    const auto parsed =
        ParseServerReply(reply->payload.data(), static_cast<int32_t>(reply->payload.size()));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->blockSize, 40);
    EXPECT_NE(parsed->imageFormat, 0);
    client.Close();
    EXPECT_EQ(server->Stop(SIGTERM), 0);

    CFileSlots files(configDir);
    ServerConfig stored;
    LoadServerConfig(stored, files);
    EXPECT_EQ(stored.port, port) << "the run's settings are not saved";
    EXPECT_EQ(stored.blockSize, DefaultTestConfig().blockSize);
    EXPECT_EQ(stored.useJpeg, 0);
}

TEST_F(ServerCommandLineTest, StorePasswordTakesUtf8UpTo63BytesAndRefusesEmptyOrLonger) {
    const std::string euro = "\xe2\x82\xac";
    std::string euros21;
    for (int i = 0; i < 21; ++i) euros21 += euro;
    const struct {
        std::string input;
        int status;
        std::string stored;  // what svconfig.cfg holds afterwards
    } cases[] = {
        {"p" + euro + "ss\n", 0, "p" + euro + "ss"},
        {euros21 + "\n", 0, euros21},
        {"\n", 1, euros21},
        {euros21 + euro + "\n", 1, euros21},
        {"p\xe4ss\n", 1, euros21},  // Latin-1, not UTF-8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const ProgramRun run = RunProgram(LUMIVO_SERVER_BINARY, "--store-password", Env(), c.input);
        EXPECT_EQ(run.status, c.status);
        CFileSlots files(configDir);
        ServerConfig stored;
        LoadServerConfig(stored, files);
        EXPECT_EQ(stored.PasswordText(), c.stored);
        if (c.input == "\n") {
            EXPECT_TRUE(Has(run,
                            "LumivoServer: the password is empty; nothing stored (a server "
                            "without a password refuses every login)"));
        }
        if (c.input.size() > 64) {
            EXPECT_TRUE(Has(run,
                            "LumivoServer: A password has at most 63 bytes (UTF-8); this "
                            "one has 66. Nothing stored."));
        }
    }
}

TEST(ClientCommandLineTest, HelpVersionAndSettingsCommandChecks) {
    TempDir home("client-cli-it");
    const std::map<std::string, std::string> env{{"XDG_CONFIG_HOME", home.Path()},
                                                 {"HOME", home.Path()}};
    const ProgramRun help = RunProgram(LUMIVO_CLIENT_BINARY, "--help", env);
    EXPECT_EQ(help.status, 0);
    ASSERT_FALSE(help.lines.empty());
    EXPECT_EQ(help.lines[0].rfind("usage: LumivoMobile", 0), 0u);
    const ProgramRun version = RunProgram(LUMIVO_CLIENT_BINARY, "--version", env);
    EXPECT_EQ(version.lines, (std::vector<std::string>{"LumivoMobile " LUMIVO_VERSION}));

    const std::string file = home.Path() + "/lumivo/clconfig.cfg";
    const struct {
        const char* input;
        const char* line;
    } refused[] = {
        {"h\nabc\npw\n",
         "LumivoMobile: the port is a number from 1 to 65535, not \"abc\"; nothing stored"},
        {"h\n99999\npw\n",
         "LumivoMobile: the port is a number from 1 to 65535, not \"99999\"; nothing stored"},
        {"h\n0\npw\n",
         "LumivoMobile: the port is a number from 1 to 65535, not \"0\"; nothing stored"},
        {"h\n21920\n\n", "LumivoMobile: You must enter a password. Nothing stored."},
        {"h\n21920\n"
         "pppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp\n",
         "LumivoMobile: A password has at most 63 bytes (UTF-8); this one has 64. Nothing stored."},
    };
    for (const auto& c : refused) {
        const ProgramRun run = RunProgram(LUMIVO_CLIENT_BINARY, "--store-settings", env, c.input);
        EXPECT_EQ(run.status, 1) << c.line;
        EXPECT_TRUE(Has(run, c.line)) << c.line;
        EXPECT_FALSE(std::filesystem::exists(file)) << "nothing stored: " << c.line;
    }
    const ProgramRun stored =
        RunProgram(LUMIVO_CLIENT_BINARY, "--store-settings", env, "h\n65535\np\xe2\x82\xacss\n");
    EXPECT_EQ(stored.status, 0);
    EXPECT_TRUE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace lumivo
