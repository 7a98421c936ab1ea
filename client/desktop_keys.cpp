#include "client/desktop_keys.h"

namespace lumivo {

namespace {

bool IsArrow(uint32_t vk) {
    return vk >= kVkLeft && vk <= kVkDown;
}

// The arrow a keypad key carries: its own code without Num Lock, its digit's with it.
uint32_t KeypadArrow(uint32_t vk) {
    switch (vk) {
        case kVkNumpad0 + 4:
            return kVkLeft;
        case kVkNumpad0 + 8:
            return kVkUp;
        case kVkNumpad0 + 6:
            return kVkRight;
        case kVkNumpad0 + 2:
            return kVkDown;
        default:
            return IsArrow(vk) ? vk : 0;
    }
}

// The zoom arrow of Ctrl+Alt+Page Up / Page Down: up zooms in, down zooms out.
uint32_t PageZoomArrow(const DesktopKeyPress& press) {
    if (!press.alt || !press.control) return 0;
    if (press.virtualKey == kVkPrior) return kVkUp;
    if (press.virtualKey == kVkNext) return kVkDown;
    return 0;
}

bool IsKeypadFive(uint32_t vk) {
    return vk == kVkClear || vk == kVkNumpad0 + 5;
}

}  // namespace

DesktopViewCommand DesktopKeyViewCommand(const DesktopKeyPress& press) {
    if (press.alt && press.control && press.virtualKey == kVkInsert) {
        return DesktopViewCommand::kTurnDevice;
    }
    return DesktopViewCommand::kNone;
}

std::vector<KeyMessage> DesktopKeyMessages(const DesktopKeyPress& press) {
    const auto message = [&press](uint32_t vk) {
        return KeyMessage{true, vk, press.time, press.control, press.shift};
    };
    const uint32_t vk = press.virtualKey;
    uint32_t arrow = 0;
    if (press.keypad) arrow = KeypadArrow(vk);
    if (press.alt && IsArrow(vk)) arrow = vk;
    if (arrow == 0) arrow = PageZoomArrow(press);
    if (arrow != 0) return {message(arrow), message(kVkDpad)};
    if ((press.keypad && IsKeypadFive(vk)) || (press.alt && vk == kVkReturn)) {
        return {message(kVkAction), message(kVkReturn)};
    }
    if (vk == 0 || vk == kVkMenu || press.alt) return {};
    return {message(vk)};
}

void PressDesktopKey(InputState& input, const DesktopKeyPress& press) {
    for (const KeyMessage& message : DesktopKeyMessages(press)) PreTranslateMessage(input, message);
}

const char* DesktopDpadHelpText() {
    return "Scroll: Alt+arrow keys or keypad arrows\n"
           "Zoom out / in: Ctrl+Alt+Page Down / Page Up, Ctrl+Alt+Down / Up or Ctrl+keypad 2 / 8\n"
           "Whole-screen preview: Alt+Enter or keypad 5, then click to choose the region\n"
           "Turn the device: Ctrl+Alt+Insert, or from the window's menu\n"
           "Left mouse button: the stylus; Ctrl+Shift+click: right button";
}

}  // namespace lumivo
