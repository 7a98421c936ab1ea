// An input injector that injects nothing and prints each event as one line instead
// ("move 100 50", "left down", "key 65 up"), for a server that serves a picture file.
#pragma once

#include <ostream>

#include "platform/input_injector.h"

namespace lumivo {

class CLogInjector final : public IInputInjector {
  public:
    explicit CLogInjector(std::ostream& out) : m_rOut(out) {}
    void SetCursorPos(int x, int y) override;
    void MouseButtonEvent(MouseButton button, bool down) override;
    void KeyEvent(int virtualKey, bool down) override;

  private:
    std::ostream& m_rOut;
};

}  // namespace lumivo
