// What a window's logic asks of the window itself, beyond its controls.
#pragma once

namespace lumivo {

class IDialogWindow {
  public:
    virtual ~IDialogWindow() = default;
    // Whether the window is shown (a minimized window counts as shown).
    [[nodiscard]] virtual bool IsWindowVisible() = 0;
    // Shows or hides the window.
    virtual void ShowWindow(bool show) = 0;
    // Runs the program's About box modally over the window; returns when it is closed.
    virtual void RunAboutBox() = 0;
};

}  // namespace lumivo
