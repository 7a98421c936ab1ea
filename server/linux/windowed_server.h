// LumivoServer with its window on $DISPLAY, from start-up to shutdown.
#pragma once

#include <string>

namespace lumivo {

// Serves screen ("x11": the display's root window; otherwise a PNG file) with input ("xtest",
// "log", or empty for xtest on the X screen and log with a file), shows the window until it is
// closed or a signal asks to end, then shuts down in order. Returns the exit status.
int RunWindowedServer(int argc, char** argv, const std::string& configDirectory,
                      const std::string& screen, const std::string& input);

}  // namespace lumivo
