#include "server/log_injector.h"

#include "platform/input_event_text.h"

namespace lumivo {

// Each line is flushed at once so that a reader of the output sees events as they happen.
void CLogInjector::SetCursorPos(int x, int y) {
    m_rOut << DescribeCursorPos(x, y) << std::endl;
}

void CLogInjector::MouseButtonEvent(MouseButton button, bool down) {
    m_rOut << DescribeMouseButton(button, down) << std::endl;
}

void CLogInjector::KeyEvent(int virtualKey, bool down) {
    m_rOut << DescribeKey(virtualKey, down) << std::endl;
}

}  // namespace lumivo
