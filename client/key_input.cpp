#include "client/key_input.h"

#include <vector>

#include "client/client_session.h"

namespace lumivo {

namespace {

// The D-pad flag of an arrow key's code; kDpadFlagCount for any other code.
DpadFlag ArrowFlag(uint32_t key) {
    switch (key) {
        case kVkLeft:
            return kDpadLeft;
        case kVkUp:
            return kDpadUp;
        case kVkRight:
            return kDpadRight;
        case kVkDown:
            return kDpadDown;
        default:
            return kDpadFlagCount;
    }
}

// The D-pad reports an arrow as the arrow's code followed at once by its own: the arrows queued
// last, right before the code, become view operations (more than one for a diagonal). An arrow
// with another key after it (an attached keyboard's) stays a key.
void TakeDpadArrows(InputState& input, const KeyMessage& message) {
    while (!input.pendingKeys.empty()) {
        const KeyInput arrow = input.pendingKeys.back();
        const DpadFlag flag = ArrowFlag(arrow.virtualKey);
        if (flag == kDpadFlagCount) return;
        input.pendingKeys.pop_back();
        input.dpad[flag] = true;
        if (message.controlDown || (arrow.modifiers & kKeyControl) != 0) input.dpadControl = true;
    }
}

// The action press is the action code followed at once by Return.
bool TakeActionPress(InputState& input) {
    if (input.pendingKeys.empty() || input.pendingKeys.back().virtualKey != kVkAction) {
        return false;
    }
    input.pendingKeys.pop_back();
    input.dpad[kDpadFullShot] = true;
    return true;
}

void QueueKey(InputState& input, const KeyMessage& message) {
    KeyInput record;
    record.virtualKey = static_cast<uint16_t>(message.virtualKey);
    record.modifiers = static_cast<uint16_t>((message.shiftDown ? kKeyShift : 0) |
                                             (message.controlDown ? kKeyControl : 0));
    input.pendingKeys.push_back(record);
}

}  // namespace

bool PreTranslateMessage(InputState& input, const KeyMessage& message) {
    if (!message.keyDown) return false;
    const uint32_t key = message.virtualKey;
    if (key >= kKeyCodeCount) return true;
    if (key == kVkDpad) {
        TakeDpadArrows(input, message);
    } else if (key == kVkReturn && TakeActionPress(input)) {
        // the action press: nothing queued
    } else if (key != kVkCapital && key != kVkShift && key != kVkControl) {
        QueueKey(input, message);
    }
    input.keyInputLatch = true;
    return true;
}

void SendPendingKeys(InputState& input, CClientSession& session) {
    // Taken off first: a send that ends the session may clear the queue on its way.
    std::vector<KeyInput> records;
    records.swap(input.pendingKeys);
    for (const KeyInput& record : records) {
        uint8_t payload[kKeyInputSize];
        BuildKeyInput(record, payload);
        session.SendToServer(payload, PTYPE_KEYINPUT, kKeyInputSize);
    }
}

}  // namespace lumivo
