// Modal message boxes of a program's windows.
#pragma once

#include <string>

namespace lumivo {

enum class MessageBoxButtons { Ok, YesNo };
enum class MessageBoxIcon { Plain, Error, Question };
enum class MessageBoxAnswer { Ok, Yes, No };

class IMessageBoxes {
  public:
    virtual ~IMessageBoxes() = default;
    // Shows text (never a format) with the title, buttons and icon over the program's window
    // and returns the user's answer; closing the box answers No (Ok for an Ok box). Timers and
    // socket notifications keep running meanwhile.
    virtual MessageBoxAnswer ShowMessageBox(const std::string& text, const std::string& title,
                                            MessageBoxButtons buttons, MessageBoxIcon icon) = 0;
};

}  // namespace lumivo
