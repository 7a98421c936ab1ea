#include "common/sha1.h"

#include <algorithm>
#include <cstring>

namespace lumivo {

namespace {

uint32_t Rotl(uint32_t v, int bits) {
    return (v << bits) | (v >> (32 - bits));
}

uint32_t GetBe32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

}  // namespace

CSha1::CSha1() : m_nState{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0} {}

void CSha1::Transform(const uint8_t block[64]) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = GetBe32(block + 4 * i);
    for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = m_nState[0], b = m_nState[1], c = m_nState[2], d = m_nState[3], e = m_nState[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f = 0;
        uint32_t k = 0;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t t = Rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = t;
    }
    m_nState[0] += a;
    m_nState[1] += b;
    m_nState[2] += c;
    m_nState[3] += d;
    m_nState[4] += e;
}

void CSha1::Update(const uint8_t* data, size_t size) {
    size_t used = static_cast<size_t>(m_nBytes % 64);
    m_nBytes += size;
    while (size > 0) {
        const size_t take = std::min(size, 64 - used);
        std::memcpy(m_aBuffer + used, data, take);
        used += take;
        data += take;
        size -= take;
        if (used == 64) {
            Transform(m_aBuffer);
            used = 0;
        }
    }
}

std::array<uint8_t, 20> CSha1::Final() {
    const uint64_t bits = m_nBytes * 8;
    const uint8_t one = 0x80;
    Update(&one, 1);
    const uint8_t zero = 0;
    while (m_nBytes % 64 != 56) Update(&zero, 1);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    Update(length, 8);
    std::array<uint8_t, 20> digest{};
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 4; ++j) {
            digest[4 * i + j] = static_cast<uint8_t>(m_nState[i] >> (24 - 8 * j));
        }
    }
    return digest;
}

}  // namespace lumivo
