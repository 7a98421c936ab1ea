// A plain top-level window for the Win32 platform tests: shown without frame at a given place,
// filled with four colours (one per quarter), and recording the key and button messages it gets.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace lumivo::test {

class TestWindow {
  public:
    // The quarters' colours: top left, top right, bottom left, bottom right.
    static constexpr COLORREF kColours[4] = {RGB(200, 30, 40), RGB(20, 180, 60), RGB(10, 40, 220),
                                             RGB(250, 240, 10)};

    TestWindow(int x, int y, int width, int height) : m_nWidth(width), m_nHeight(height) {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = &TestWindow::WindowProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
        windowClass.lpszClassName = "LumivoTestWindow";
        RegisterClassA(&windowClass);
        m_hWnd =
            CreateWindowExA(WS_EX_TOPMOST, "LumivoTestWindow", "Lumivo test", WS_POPUP | WS_VISIBLE,
                            x, y, width, height, nullptr, nullptr, GetModuleHandleA(nullptr), this);
        if (m_hWnd) {
            UpdateWindow(m_hWnd);
            SetForegroundWindow(m_hWnd);
            SetFocus(m_hWnd);
        }
    }
    ~TestWindow() {
        if (m_hWnd) DestroyWindow(m_hWnd);
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    [[nodiscard]] HWND Handle() const { return m_hWnd; }
    // The colour of window pixel (x, y).
    [[nodiscard]] COLORREF ColourAt(int x, int y) const {
        return kColours[(y >= m_nHeight / 2 ? 2 : 0) + (x >= m_nWidth / 2 ? 1 : 0)];
    }

    // Key and button messages in arrival order, as "down 65", "up 65", "left down 10 20", ...
    std::vector<std::string> input;

  private:
    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
            SetWindowLongPtrA(hWnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrA(hWnd, GWLP_USERDATA));
        if (self == nullptr) return DefWindowProcA(hWnd, message, wParam, lParam);
        const std::string at = " " + std::to_string(static_cast<short>(LOWORD(lParam))) + " " +
                               std::to_string(static_cast<short>(HIWORD(lParam)));
        switch (message) {
            case WM_PAINT:
                self->Paint();
                return 0;
            case WM_KEYDOWN:
                self->input.push_back("down " + std::to_string(wParam));
                return 0;
            case WM_KEYUP:
                self->input.push_back("up " + std::to_string(wParam));
                return 0;
            case WM_LBUTTONDOWN:
                self->input.push_back("left down" + at);
                return 0;
            case WM_LBUTTONUP:
                self->input.push_back("left up" + at);
                return 0;
            case WM_RBUTTONDOWN:
                self->input.push_back("right down" + at);
                return 0;
            case WM_RBUTTONUP:
                self->input.push_back("right up" + at);
                return 0;
            default:
                return DefWindowProcA(hWnd, message, wParam, lParam);
        }
    }

    void Paint() {
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(m_hWnd, &paint);
        const int halfWidth = m_nWidth / 2, halfHeight = m_nHeight / 2;
        const RECT quarters[4] = {{0, 0, halfWidth, halfHeight},
                                  {halfWidth, 0, m_nWidth, halfHeight},
                                  {0, halfHeight, halfWidth, m_nHeight},
                                  {halfWidth, halfHeight, m_nWidth, m_nHeight}};
        for (int i = 0; i < 4; ++i) {
            const HBRUSH brush = CreateSolidBrush(kColours[i]);
            FillRect(dc, &quarters[i], brush);
            DeleteObject(brush);
        }
        EndPaint(m_hWnd, &paint);
    }

    HWND m_hWnd = nullptr;
    int m_nWidth;
    int m_nHeight;
};

}  // namespace lumivo::test
