// LumivoServer with its window on $DISPLAY, from start-up to shutdown.
#pragma once

#include <string>

namespace lumivo {

// Serves screen and input as CServedDesktop::Open chooses them (empty: the desktop of the
// session), shows the window on $DISPLAY until it is closed or a signal asks to end, then shuts
// down in order. Returns the exit status.
int RunWindowedServer(int argc, char** argv, const std::string& configDirectory,
                      const std::string& screen, const std::string& input);

}  // namespace lumivo
