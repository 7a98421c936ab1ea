// Where the client's texts go: a modal message box with an OK button, or a line of output.
#pragma once

#include <string>

namespace lumivo {

class IMessageOutput {
  public:
    virtual ~IMessageOutput() = default;
    // Shows text as it stands (never as a format) and returns when the user has dismissed it.
    // Socket notifications and timers may run meanwhile. The caller ends the remote view first.
    virtual void ShowMessage(const std::string& text) = 0;
    // Asks the yes-or-no question text and returns the answer, as ShowMessage shows a text. An
    // output that cannot ask (a line of output) shows the question and answers yes.
    virtual bool Confirm(const std::string& text) {
        ShowMessage(text);
        return true;
    }
};

}  // namespace lumivo
