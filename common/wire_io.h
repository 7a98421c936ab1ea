// Little-endian field access on byte buffers. Every wire and file record is read and written
// through these, field by field, so that no struct is ever laid over a buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumivo {

inline void PutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutI32(uint8_t* p, int32_t v) {
    PutU32(p, static_cast<uint32_t>(v));
}

inline uint16_t GetU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t GetI32(const uint8_t* p) {
    return static_cast<int32_t>(GetU32(p));
}

// Sequential reader over a bounded buffer: callers test Has(n) before reading n bytes.
class ByteReader {
  public:
    ByteReader(const uint8_t* data, size_t size) : m_pData(data), m_nSize(size) {}

    [[nodiscard]] bool Has(size_t n) const { return m_nSize - m_nPos >= n; }
    [[nodiscard]] size_t Remaining() const { return m_nSize - m_nPos; }
    [[nodiscard]] const uint8_t* Here() const { return m_pData + m_nPos; }

    uint8_t ReadU8() { return m_pData[m_nPos++]; }
    uint16_t ReadU16() { return Advance(GetU16(Here()), 2); }
    uint32_t ReadU32() { return Advance(GetU32(Here()), 4); }
    int32_t ReadI32() { return Advance(GetI32(Here()), 4); }
    void Skip(size_t n) { m_nPos += n; }

  private:
    template <typename T>
    T Advance(T v, size_t n) {
        m_nPos += n;
        return v;
    }
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
};

// Sequential writer into a caller's buffer that the caller has sized for the record.
class ByteWriter {
  public:
    explicit ByteWriter(uint8_t* data) : m_pData(data) {}

    void WriteU8(uint8_t v) { m_pData[m_nPos++] = v; }
    void WriteU16(uint16_t v) { PutU16(m_pData + m_nPos, v), m_nPos += 2; }
    void WriteU32(uint32_t v) { PutU32(m_pData + m_nPos, v), m_nPos += 4; }
    void WriteI32(int32_t v) { PutI32(m_pData + m_nPos, v), m_nPos += 4; }
    void WriteBytes(const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) m_pData[m_nPos + i] = p[i];
        m_nPos += n;
    }
    [[nodiscard]] size_t Written() const { return m_nPos; }

  private:
    uint8_t* m_pData;
    size_t m_nPos = 0;
};

}  // namespace lumivo
