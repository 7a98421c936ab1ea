// Test support: one framed message as it travels on the wire (type, length, payload).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/wire_io.h"

namespace lumivo::testing_support {

inline std::vector<uint8_t> FrameBytes(int32_t type, const uint8_t* payload, size_t length) {
    std::vector<uint8_t> out(8 + length);
    PutI32(out.data(), type);
    PutI32(out.data() + 4, static_cast<int32_t>(length));
    if (length > 0) std::memcpy(out.data() + 8, payload, length);
    return out;
}

inline std::vector<uint8_t> FrameBytes(int32_t type, const std::vector<uint8_t>& payload) {
    return FrameBytes(type, payload.data(), payload.size());
}

}  // namespace lumivo::testing_support
