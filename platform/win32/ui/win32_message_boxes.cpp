#include "platform/win32/ui/win32_message_boxes.h"

namespace lumivo {

UINT MessageBoxStyle(MessageBoxButtons buttons, MessageBoxIcon icon) {
    UINT style = buttons == MessageBoxButtons::YesNo ? MB_YESNO : MB_OK;
    switch (icon) {
        case MessageBoxIcon::Error:
            style |= MB_ICONERROR;
            break;
        case MessageBoxIcon::Question:
            style |= MB_ICONQUESTION;
            break;
        case MessageBoxIcon::Plain:
            break;
    }
    return style;
}

MessageBoxAnswer CWin32MessageBoxes::ShowMessageBox(const std::string& text,
                                                    const std::string& title,
                                                    MessageBoxButtons buttons,
                                                    MessageBoxIcon icon) {
    const HWND owner = m_owner ? m_owner() : nullptr;
    const int answer =
        MessageBoxA(owner, text.c_str(), title.c_str(), MessageBoxStyle(buttons, icon));
    if (buttons == MessageBoxButtons::Ok) return MessageBoxAnswer::Ok;
    // Closing a Yes/No box (or a failure to show it) is no Yes.
    return answer == IDYES ? MessageBoxAnswer::Yes : MessageBoxAnswer::No;
}

void CWin32MessageBoxes::ShowMessage(const std::string& text) {
    (void)ShowMessageBox(text, m_sTitle, MessageBoxButtons::Ok, MessageBoxIcon::Plain);
}

bool CWin32MessageBoxes::Confirm(const std::string& text) {
    return ShowMessageBox(text, m_sTitle, MessageBoxButtons::YesNo, MessageBoxIcon::Question) ==
           MessageBoxAnswer::Yes;
}

}  // namespace lumivo
