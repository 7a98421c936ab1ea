// LumivoMobile without a window: connects at once with the stored address, port and password,
// prints every text that would be a message box as one line on standard output, writes the
// back buffer to a snapshot file on every repaint, and takes stylus, key and D-pad commands
// from standard input (see client/headless_commands.h).
#pragma once

#include <optional>
#include <string>

namespace lumivo {

struct HeadlessOptions {
    bool portrait = true;
    std::optional<std::string> snapshotPath;
    bool encrypt = false;  // connect with TLS
};

// Runs the whole program: start-up, one session, shutdown. Needs a QCoreApplication. Returns
// the exit code: 0 when the view was ended by quit or a signal, 1 when a text ended the run or
// no session could start.
int RunHeadlessClient(const HeadlessOptions& options);

}  // namespace lumivo
