#include "client/key_input.h"

#include "client/client_session.h"

namespace lumivo {

namespace {

constexpr uint32_t kArrowKeys[] = {kVkLeft, kVkUp, kVkRight, kVkDown};
constexpr DpadFlag kArrowFlags[] = {kDpadLeft, kDpadUp, kDpadRight, kDpadDown};

void RecordKey(InputState& input, const KeyMessage& message) {
    if (message.controlDown) input.pendingKeys[kVkControl] = 1;
    if (message.shiftDown) input.pendingKeys[kVkShift] = 1;
    // A slot of 0 means "nothing pending", so a time stamp of 0 is kept as 1.
    input.pendingKeys[message.virtualKey] = message.time != 0 ? message.time : 1;
}

}  // namespace

bool PreTranslateMessage(InputState& input, const KeyMessage& message) {
    if (!message.keyDown) return false;
    const uint32_t key = message.virtualKey;
    if (key >= input.pendingKeys.size()) return true;
    if (key == kVkDpad) {
        // The arrows pressed before the D-pad's own code came from the D-pad: view operations.
        for (int i = 0; i < 4; ++i) {
            uint32_t& slot = input.pendingKeys[kArrowKeys[i]];
            if (slot != 0) {
                input.dpad[kArrowFlags[i]] = true;
                slot = 0;
            }
        }
    } else if (key == kVkReturn && input.pendingKeys[kVkAction] != 0) {
        input.dpad[kDpadFullShot] = true;
        input.pendingKeys[kVkAction] = 0;
    } else if (key != kVkCapital) {
        RecordKey(input, message);
    }
    input.keyInputLatch = true;
    return true;
}

void SendPendingKeys(InputState& input, CClientSession& session) {
    KeyInput record;
    record.modifiers =
        static_cast<uint16_t>((input.pendingKeys[kVkShift] != 0 ? kKeyShift : 0) |
                              (input.pendingKeys[kVkControl] != 0 ? kKeyControl : 0));
    for (uint32_t key = 0; key < input.pendingKeys.size(); ++key) {
        if (key == kVkShift || key == kVkControl || input.pendingKeys[key] == 0) continue;
        record.virtualKey = static_cast<uint16_t>(key);
        uint8_t payload[kKeyInputSize];
        BuildKeyInput(record, payload);
        session.SendToServer(payload, PTYPE_KEYINPUT, kKeyInputSize);
        input.pendingKeys[key] = 0;
    }
}

}  // namespace lumivo
