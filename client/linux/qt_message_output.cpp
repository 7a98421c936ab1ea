#include "client/linux/qt_message_output.h"

#include <QApplication>

#include "common/program_title.h"
#include "platform/qt/widgets/qt_message_boxes.h"

namespace lumivo {

CQtMessageOutput::CQtMessageOutput()
    : m_sTitle(ProgramTitleFromPath(QCoreApplication::applicationFilePath().toStdString())) {}

void CQtMessageOutput::ShowMessage(const std::string& text) {
    CQtMessageBoxes boxes(QApplication::activeWindow());
    boxes.ShowMessageBox(text, m_sTitle, MessageBoxButtons::Ok, MessageBoxIcon::Plain);
}

bool CQtMessageOutput::Confirm(const std::string& text) {
    CQtMessageBoxes boxes(QApplication::activeWindow());
    return boxes.ShowMessageBox(text, m_sTitle, MessageBoxButtons::YesNo,
                                MessageBoxIcon::Question) == MessageBoxAnswer::Yes;
}

}  // namespace lumivo
