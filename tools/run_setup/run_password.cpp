#include "tools/run_setup/run_password.h"

#include <cstdio>
#include <cstring>

namespace lumivo {

std::optional<std::string> MakeRunPassword(
    size_t length, const std::function<std::optional<unsigned char>()>& randomByte) {
    const size_t size = std::strlen(kRunPasswordAlphabet);
    const size_t limit = 256 - 256 % size;  // bytes at or above it would favour the first letters
    std::string password;
    while (password.size() < length) {
        const std::optional<unsigned char> byte = randomByte();
        if (!byte) return std::nullopt;
        if (*byte < limit) password.push_back(kRunPasswordAlphabet[*byte % size]);
    }
    return password;
}

std::optional<unsigned char> SystemRandomByte() {
    static FILE* source = std::fopen("/dev/urandom", "rb");
    if (source == nullptr) return std::nullopt;
    const int c = std::fgetc(source);
    if (c == EOF) return std::nullopt;
    return static_cast<unsigned char>(c);
}

}  // namespace lumivo
