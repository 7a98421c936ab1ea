#include "platform/qt/widgets/qt_message_boxes.h"

#include <QMessageBox>

namespace lumivo {

MessageBoxAnswer CQtMessageBoxes::ShowMessageBox(const std::string& text, const std::string& title,
                                                 MessageBoxButtons buttons, MessageBoxIcon icon) {
    QMessageBox box(m_pParent);
    box.setWindowTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
    box.setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    box.setTextFormat(Qt::PlainText);
    switch (icon) {
        case MessageBoxIcon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case MessageBoxIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case MessageBoxIcon::Plain:
            box.setIcon(QMessageBox::NoIcon);
            break;
    }
    if (buttons == MessageBoxButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? MessageBoxAnswer::Yes : MessageBoxAnswer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return MessageBoxAnswer::Ok;
}

}  // namespace lumivo
