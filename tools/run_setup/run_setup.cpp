// lumivo-run-setup CLIENT_CONFIG_DIR: the settings of one make run. The server keeps the user's
// own settings: a stored password is used as it is; without one, a password is made, stored in
// svconfig.cfg and printed once. The run's client gets its own settings in CLIENT_CONFIG_DIR
// (address 127.0.0.1, the server's port, its password), so that the user's client settings stay
// untouched. The last line of standard output is "port N", for the script to wait on.
#include <cstdio>
#include <string>

#include "client/client_config.h"
#include "common/config_dir.h"
#include "server/config_file.h"
#include "server/server_config.h"
#include "tools/run_setup/run_password.h"

namespace {

using namespace lumivo;

constexpr size_t kMadePasswordLength = 16;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lumivo-run-setup CLIENT_CONFIG_DIR\n");
        return 2;
    }
    const std::string serverDir = DefaultConfigDirectory();
    const std::string clientDir = argv[1];
    if (serverDir.empty() || !EnsureDirectory(serverDir) || !EnsureDirectory(clientDir)) {
        std::fprintf(stderr, "lumivo-run-setup: no configuration directory\n");
        return 1;
    }
    CFileSlots files(serverDir);
    ServerConfig server;
    LoadServerConfig(server, files);
    if (server.PasswordText().empty()) {
        const auto made = MakeRunPassword(kMadePasswordLength, SystemRandomByte);
        if (!made) {
            std::fprintf(stderr, "lumivo-run-setup: no random source\n");
            return 1;
        }
        server.SetPassword(*made);
        SaveServerConfig(server, files);
        ServerConfig check;
        LoadServerConfig(check, files);
        if (check.PasswordText() != *made) {
            std::fprintf(stderr, "lumivo-run-setup: cannot write %s\n",
                         files.PathOf(kServerConfigFileName).c_str());
            return 1;
        }
        std::printf("No server password was stored: made %s and stored it in %s.\n", made->c_str(),
                    files.PathOf(kServerConfigFileName).c_str());
    }
    ClientConfig client;
    LoadClientConfig(client, clientDir);
    client.SetAddress("127.0.0.1");
    client.port = server.port;
    client.SetPassword(server.PasswordText());
    SaveClientConfig(client, clientDir);
    ClientConfig stored;
    LoadClientConfig(stored, clientDir);
    if (stored.PasswordText() != server.PasswordText() || stored.port != server.port) {
        std::fprintf(stderr, "lumivo-run-setup: cannot write %s\n",
                     ClientConfigPath(clientDir).c_str());
        return 1;
    }
    std::printf("port %d\n", server.port);
    return 0;
}
