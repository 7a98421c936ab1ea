// Modal message boxes (MessageBoxA) over a program's window, and the client's text output as
// an OK box with the program's title.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "platform/message_box.h"
#include "platform/message_output.h"

namespace lumivo {

class CWin32MessageBoxes final : public IMessageBoxes, public IMessageOutput {
  public:
    // owner gives the window the boxes are modal over at the time they are shown (it may give
    // null); title is the title of ShowMessage's boxes.
    CWin32MessageBoxes(std::function<HWND()> owner, std::string title)
        : m_owner(std::move(owner)), m_sTitle(std::move(title)) {}

    MessageBoxAnswer ShowMessageBox(const std::string& text, const std::string& title,
                                    MessageBoxButtons buttons, MessageBoxIcon icon) override;
    // An OK box with the text and the program's title.
    void ShowMessage(const std::string& text) override;
    // A Yes/No question box with the program's title; true for Yes.
    bool Confirm(const std::string& text) override;

  private:
    std::function<HWND()> m_owner;
    std::string m_sTitle;
};

// The MessageBoxA style for the buttons and icon (exposed for tests).
[[nodiscard]] UINT MessageBoxStyle(MessageBoxButtons buttons, MessageBoxIcon icon);

}  // namespace lumivo
