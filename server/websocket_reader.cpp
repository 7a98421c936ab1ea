#include "server/websocket_reader.h"

#include <algorithm>

namespace lumivo {

namespace {

constexpr uint8_t kOpContinuation = 0;
constexpr uint8_t kOpText = 1;
constexpr uint8_t kOpBinary = 2;
constexpr uint8_t kOpClose = 8;
constexpr uint8_t kOpPing = 9;
constexpr uint8_t kOpPong = 10;

// Whether a close code received may be sent back as it is (RFC 6455, section 7.4).
bool IsValidCloseCode(uint16_t code) {
    if (code >= 1000 && code <= 1003) return true;
    if (code >= 1007 && code <= 1011) return true;
    return code >= 3000 && code <= 4999;
}

}  // namespace

size_t CWebSocketReader::HeaderSize() const {
    if (m_nHeaderGot < 2) return 2;
    const uint8_t length = m_aHeader[1] & 0x7f;
    const size_t extended = length == 126 ? 2 : length == 127 ? 8 : 0;
    const size_t mask = (m_aHeader[1] & 0x80) != 0 ? 4 : 0;
    return 2 + extended + mask;
}

void CWebSocketReader::Fail(uint16_t code) {
    m_nCloseCode = code;
    m_bFailed = true;
}

bool CWebSocketReader::BeginFrame() {
    const bool fin = (m_aHeader[0] & 0x80) != 0;
    const uint8_t opcode = m_aHeader[0] & 0x0f;
    if ((m_aHeader[0] & 0x70) != 0) return Fail(kCloseProtocolError), false;  // no extensions
    if ((m_aHeader[1] & 0x80) == 0) return Fail(kCloseProtocolError), false;  // unmasked
    uint64_t length = m_aHeader[1] & 0x7f;
    size_t at = 2;
    if (length == 126) {
        length = (static_cast<uint64_t>(m_aHeader[2]) << 8) | m_aHeader[3];
        at = 4;
    } else if (length == 127) {
        length = 0;
        for (int i = 0; i < 8; ++i) length = (length << 8) | m_aHeader[2 + i];
        at = 10;
        if ((length >> 63) != 0) return Fail(kCloseProtocolError), false;
    }
    std::copy(m_aHeader + at, m_aHeader + at + 4, m_aMask);
    const bool control = (opcode & 0x08) != 0;
    if (control) {
        if (opcode != kOpClose && opcode != kOpPing && opcode != kOpPong) {
            return Fail(kCloseProtocolError), false;
        }
        if (!fin || length > kMaxControlPayload) return Fail(kCloseProtocolError), false;
    } else if (opcode == kOpText) {
        return Fail(kCloseUnsupportedData), false;
    } else if (opcode == kOpBinary) {
        if (m_bInMessage) return Fail(kCloseProtocolError), false;
    } else if (opcode == kOpContinuation) {
        if (!m_bInMessage) return Fail(kCloseProtocolError), false;
    } else {
        return Fail(kCloseProtocolError), false;
    }
    if (!control) m_bInMessage = !fin;
    m_nOpcode = opcode;
    m_nPayloadLeft = length;
    m_nPayloadDone = 0;
    m_vControl.clear();
    m_bInFrame = true;
    return true;
}

void CWebSocketReader::TakePeerClose() {
    if (m_vControl.empty()) {
        m_nCloseCode = kCloseNormal;
        return;
    }
    if (m_vControl.size() < 2) return Fail(kCloseProtocolError);
    const auto code = static_cast<uint16_t>((m_vControl[0] << 8) | m_vControl[1]);
    if (!IsValidCloseCode(code)) return Fail(kCloseProtocolError);
    m_nCloseCode = code;
}

void CWebSocketReader::EndFrame(IWebSocketSink& sink) {
    m_bInFrame = false;
    m_nHeaderGot = 0;
    if (m_nOpcode == kOpPing) sink.OnPing(m_vControl.data(), m_vControl.size());
    if (m_nOpcode == kOpClose) TakePeerClose();
}

size_t CWebSocketReader::Feed(const uint8_t* data, size_t count, IWebSocketSink& sink) {
    size_t used = 0;
    while (used < count && !HasEnded()) {
        if (!m_bInFrame) {
            while (used < count && m_nHeaderGot < HeaderSize()) {
                m_aHeader[m_nHeaderGot++] = data[used++];
            }
            if (m_nHeaderGot < HeaderSize()) break;
            if (!BeginFrame()) break;
            if (m_nPayloadLeft == 0) EndFrame(sink);
            continue;
        }
        const size_t take = static_cast<size_t>(
            std::min<uint64_t>(m_nPayloadLeft, static_cast<uint64_t>(count - used)));
        uint8_t chunk[4096];
        for (size_t done = 0; done < take;) {
            const size_t piece = std::min(take - done, sizeof chunk);
            for (size_t i = 0; i < piece; ++i) {
                chunk[i] = data[used + done + i] ^ m_aMask[(m_nPayloadDone + i) & 3];
            }
            m_nPayloadDone += piece;
            done += piece;
            if ((m_nOpcode & 0x08) != 0) {
                m_vControl.insert(m_vControl.end(), chunk, chunk + piece);
            } else {
                sink.OnMessageBytes(chunk, piece);
            }
        }
        used += take;
        m_nPayloadLeft -= take;
        if (m_nPayloadLeft == 0) EndFrame(sink);
    }
    return used;
}

void AppendWebSocketFrame(std::vector<uint8_t>& out, uint8_t opcode, const uint8_t* payload,
                          size_t length) {
    out.push_back(static_cast<uint8_t>(0x80 | opcode));
    if (length < 126) {
        out.push_back(static_cast<uint8_t>(length));
    } else if (length <= 0xffff) {
        out.push_back(126);
        out.push_back(static_cast<uint8_t>(length >> 8));
        out.push_back(static_cast<uint8_t>(length));
    } else {
        out.push_back(127);
        for (int i = 7; i >= 0; --i)
            out.push_back(static_cast<uint8_t>(uint64_t{length} >> (8 * i)));
    }
    if (length > 0) out.insert(out.end(), payload, payload + length);
}

void AppendWebSocketClose(std::vector<uint8_t>& out, uint16_t code) {
    const uint8_t payload[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    AppendWebSocketFrame(out, 8, payload, sizeof payload);
}

}  // namespace lumivo
