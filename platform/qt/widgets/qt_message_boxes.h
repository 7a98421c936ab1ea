// Message boxes as QMessageBox, modal over a parent window (or the application), each wide
// enough for its whole title in a window manager's title bar.
#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/message_box.h"

namespace lumivo {

class CQtMessageBoxes final : public IMessageBoxes {
  public:
    explicit CQtMessageBoxes(QWidget* parent = nullptr) : m_pParent(parent) {}
    void SetParent(QWidget* parent) { m_pParent = parent; }
    MessageBoxAnswer ShowMessageBox(const std::string& text, const std::string& title,
                                    MessageBoxButtons buttons, MessageBoxIcon icon) override;

  private:
    QPointer<QWidget> m_pParent;
};

}  // namespace lumivo
