#include "common/printable_line.h"

namespace lumivo {

std::string PrintableLine(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7f) c = '?';
    }
    return line;
}

}  // namespace lumivo
