// What the frame pump needs of the server's main window: its visibility, the hidden-in-tray
// flag that the window keeps, and the "Data rate:" box.
#pragma once

#include <string>

namespace lumivo {

class IServerWindow {
  public:
    virtual ~IServerWindow() = default;
    [[nodiscard]] virtual bool IsWindowVisible() = 0;
    // Shows or hides the main window.
    virtual void ShowWindow(bool show) = 0;
    // Whether the window is to stay hidden behind the tray icon.
    [[nodiscard]] virtual bool IsHiddenInTray() = 0;
    // Replaces the text of the read-only box after "Data rate:".
    virtual void SetDataRateText(const std::string& text) = 0;
};

// The window of a server without one (headless): never visible and never hidden in the tray, so
// the pump's visibility step changes nothing, and the data rate goes nowhere.
class CHeadlessWindow final : public IServerWindow {
  public:
    bool IsWindowVisible() override { return false; }
    void ShowWindow(bool /*show*/) override {}
    bool IsHiddenInTray() override { return false; }
    void SetDataRateText(const std::string& /*text*/) override {}
};

}  // namespace lumivo
