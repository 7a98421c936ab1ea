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

}  // namespace lumivo
