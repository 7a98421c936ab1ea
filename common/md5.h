// MD5 message digest (RFC 1321), used for the login's password digest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/messages.h"

namespace lumivo {

class CMd5 {
  public:
    CMd5();
    void Update(const uint8_t* data, size_t size);
    // Pads, appends the bit length and returns the 16 digest bytes; the object is spent after.
    std::array<uint8_t, 16> Final();

  private:
    void Transform(const uint8_t block[64]);
    uint32_t m_nState[4];
    uint64_t m_nBytes = 0;
    uint8_t m_aBuffer[64];
};

std::array<uint8_t, 16> Md5(const uint8_t* data, size_t size);

// Digest of a password's single-byte characters, without any terminator.
PasswordDigest ComputePasswordDigest(std::string_view password);

}  // namespace lumivo
