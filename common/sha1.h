// SHA-1 message digest (FIPS 180-4). Used only where a protocol names it for a handshake (the
// WebSocket accept key), never for anything that must resist forgery.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lumivo {

class CSha1 {
  public:
    CSha1();
    void Update(const uint8_t* data, size_t size);
    void Update(std::string_view text) {
        Update(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    // Pads, appends the bit length and returns the 20 digest bytes; the object is spent after.
    std::array<uint8_t, 20> Final();

  private:
    void Transform(const uint8_t block[64]);
    uint32_t m_nState[5];
    uint64_t m_nBytes = 0;
    uint8_t m_aBuffer[64];
};

}  // namespace lumivo
