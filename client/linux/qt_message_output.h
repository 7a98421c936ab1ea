// The client's texts as modal message boxes with an OK button only, titled with the program's
// file name without extension, over the window that is active when the text comes.
#pragma once

#include <string>

#include "platform/message_output.h"

namespace lumivo {

class CQtMessageOutput final : public IMessageOutput {
  public:
    CQtMessageOutput();
    void ShowMessage(const std::string& text) override;
    // A Yes/No question box; true for Yes.
    bool Confirm(const std::string& text) override;
    [[nodiscard]] const std::string& Title() const { return m_sTitle; }

  private:
    std::string m_sTitle;
};

}  // namespace lumivo
