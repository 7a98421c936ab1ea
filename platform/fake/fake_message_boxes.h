// Message boxes that record what they show and give a scripted answer.
#pragma once

#include <string>
#include <vector>

#include "platform/fake/journal.h"
#include "platform/message_box.h"

namespace lumivo {

class FakeMessageBoxes : public IMessageBoxes {
  public:
    struct Shown {
        std::string text;
        std::string title;
        MessageBoxButtons buttons;
        MessageBoxIcon icon;
    };

    explicit FakeMessageBoxes(Journal* journal = nullptr) : m_pJournal(journal) {}
    MessageBoxAnswer ShowMessageBox(const std::string& text, const std::string& title,
                                    MessageBoxButtons buttons, MessageBoxIcon icon) override {
        shown.push_back(Shown{text, title, buttons, icon});
        Note(m_pJournal, "box " + text);
        if (buttons == MessageBoxButtons::Ok) return MessageBoxAnswer::Ok;
        return yesNoAnswer;
    }

    MessageBoxAnswer yesNoAnswer = MessageBoxAnswer::Yes;
    std::vector<Shown> shown;

  private:
    Journal* m_pJournal;
};

}  // namespace lumivo
