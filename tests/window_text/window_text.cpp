// window_text CLASS: prints the text of the first edit control in the first top-level window
// of the window class CLASS (UTF-8, no newline), so that a loop test can read what was typed
// into, say, notepad. Exit status 1 when there is no such window or control.
#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/support/process_end.h"

namespace {

int PrintEditText(const char* windowClass) {
    HWND top = FindWindowA(windowClass, nullptr);
    HWND edit = top ? FindWindowExA(top, nullptr, "Edit", nullptr) : nullptr;
    if (!edit) return 1;
    const LRESULT length = SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(edit, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                          nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(),
                        bytes, nullptr, nullptr);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_text CLASS\n");
        lumivo::testing_support::EndProcess(2);
    }
    lumivo::testing_support::EndProcess(PrintEditText(argv[1]));
}
