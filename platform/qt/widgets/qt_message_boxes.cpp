#include "platform/qt/widgets/qt_message_boxes.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace lumivo {

namespace {

// Room a window manager's title bar takes beside the title: the window's icon and up to four
// buttons, with their gaps.
constexpr int kTitleBarAllowance = 160;

// Widens box so that its title bar has room for the whole title: a box is sized from its text
// alone, and a short text left the title cut to its first and last letters.
void MakeRoomForTitle(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr) return;
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);  // title bars often draw it bold, which is wider
    const int width =
        QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + kTitleBarAllowance;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

}  // namespace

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
        MakeRoomForTitle(box);
        return box.exec() == QMessageBox::Yes ? MessageBoxAnswer::Yes : MessageBoxAnswer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    MakeRoomForTitle(box);
    box.exec();
    return MessageBoxAnswer::Ok;
}

}  // namespace lumivo
