// A hidden message-only window: the place where Winsock notifications and timer expiries arrive
// as window messages on the thread that made the window, and are handed to one handler.
#pragma once

#include <windows.h>

#include <functional>

namespace lumivo {

class Win32MessageWindow {
  public:
    // Returns true when it handled the message.
    using Handler = std::function<bool(UINT message, WPARAM wParam, LPARAM lParam)>;

    // Makes the window on the calling thread; IsValid() tells whether that worked.
    explicit Win32MessageWindow(Handler handler);
    ~Win32MessageWindow();
    Win32MessageWindow(const Win32MessageWindow&) = delete;
    Win32MessageWindow& operator=(const Win32MessageWindow&) = delete;

    [[nodiscard]] bool IsValid() const { return m_hWnd != nullptr; }
    [[nodiscard]] HWND Handle() const { return m_hWnd; }

  private:
    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

    Handler m_handler;
    HWND m_hWnd = nullptr;
};

}  // namespace lumivo
