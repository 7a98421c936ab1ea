#include "common/password_text.h"

#include <cstdint>

namespace lumivo {

bool IsUtf8Text(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        size_t extra = 0;
        uint32_t value = 0;
        uint32_t least = 0;  // the smallest value that needs this many bytes
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, value = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, value = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, value = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

std::string PasswordTextProblem(std::string_view text) {
    if (text.size() > kMaxPasswordBytes) {
        return "A password has at most " + std::to_string(kMaxPasswordBytes) +
               " bytes (UTF-8); this one has " + std::to_string(text.size()) + ".";
    }
    if (!IsUtf8Text(text)) return "A password is UTF-8 text; this one is not.";
    return {};
}

}  // namespace lumivo
