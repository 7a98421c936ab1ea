// The controls of an open dialog, reached by id as the dialog template numbers them.
#pragma once

#include <string>

namespace lumivo {

class IDialogControls {
  public:
    virtual ~IDialogControls() = default;
    // Replaces the text of an edit box or label; a missing id is ignored.
    virtual void SetItemText(int id, const std::string& text) = 0;
    // The text of an edit box or label; empty for a missing id.
    [[nodiscard]] virtual std::string GetItemText(int id) = 0;
    // Checks or clears a check box; a missing id is ignored.
    virtual void CheckButton(int id, bool checked) = 0;
    // Whether a check box is checked; false for a missing id.
    [[nodiscard]] virtual bool IsButtonChecked(int id) = 0;
    // Sets a slider's range (inclusive) and its position, brought into the range.
    virtual void SetSliderRange(int id, int minimum, int maximum) = 0;
    virtual void SetSliderPos(int id, int position) = 0;
    // A slider's position; 0 for a missing id.
    [[nodiscard]] virtual int GetSliderPos(int id) = 0;
};

}  // namespace lumivo
