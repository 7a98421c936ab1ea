// Test support: the headless client's commands for typing text.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace lumivo::testing_support {

// The headless client's "key" command for one character typed on a US keyboard.
inline std::string KeyCommandFor(char c) {
    int code = 0;
    bool shift = false;
    const auto u = static_cast<unsigned char>(c);
    if (std::islower(u)) {
        code = std::toupper(u);
    } else if (std::isupper(u) || std::isdigit(u)) {
        code = c;
        shift = std::isupper(u) != 0;
    } else {
        switch (c) {
            case ' ':
                code = 0x20;
                break;
            case '\n':
                code = 0x0D;
                break;
            case '>':
                code = 0xBE;  // VK_OEM_PERIOD
                shift = true;
                break;
            case '_':
                code = 0xBD;  // VK_OEM_MINUS
                shift = true;
                break;
            default:
                ADD_FAILURE() << "no key for " << c;
        }
    }
    return "key " + std::to_string(code) + (shift ? " shift\n" : "\n");
}

}  // namespace lumivo::testing_support
