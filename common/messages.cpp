#include "common/messages.h"

#include <cstdarg>
#include <cstdio>

#include "common/wire_io.h"

namespace lumivo {

static_assert(kInitializationSize == 16 + kClientSettingsSize);

namespace {

ClientSettings ReadClientSettings(ByteReader& r) {
    ClientSettings s;
    s.regionX = r.ReadI32();
    s.regionY = r.ReadI32();
    s.viewWidth = r.ReadI32();
    s.viewHeight = r.ReadI32();
    s.regionWidth = r.ReadI32();
    s.regionHeight = r.ReadI32();
    s.settingsSequence = r.ReadU16();
    s.reserved = r.ReadU16();
    return s;
}

bool Exactly(const uint8_t* p, int32_t length, int32_t size) {
    return length == size && p != nullptr;
}

}  // namespace

std::optional<ClientSettings> ParseClientSettings(const uint8_t* p, int32_t length) {
    if (!Exactly(p, length, kClientSettingsSize)) return std::nullopt;
    ByteReader r(p, kClientSettingsSize);
    return ReadClientSettings(r);
}

std::optional<Initialization> ParseInitialization(const uint8_t* p, int32_t length) {
    if (!Exactly(p, length, kInitializationSize)) return std::nullopt;
    Initialization m;
    for (size_t i = 0; i < m.digest.size(); ++i) m.digest[i] = p[i];
    ByteReader r(p + 16, kClientSettingsSize);
    m.settings = ReadClientSettings(r);
    return m;
}

std::optional<MouseInput> ParseMouseInput(const uint8_t* p, int32_t length) {
    if (!Exactly(p, length, kMouseInputSize)) return std::nullopt;
    return MouseInput{GetI32(p), GetI32(p + 4), GetI32(p + 8)};
}

std::optional<KeyInput> ParseKeyInput(const uint8_t* p, int32_t length) {
    if (!Exactly(p, length, kKeyInputSize)) return std::nullopt;
    return KeyInput{GetU16(p), GetU16(p + 2)};
}

std::optional<ServerReply> ParseServerReply(const uint8_t* p, int32_t length) {
    if (!Exactly(p, length, kServerReplySize)) return std::nullopt;
    return ServerReply{GetI32(p), GetI32(p + 4), GetI32(p + 8), GetI32(p + 12)};
}

std::optional<BlockUpdateHeader> ParseBlockUpdateHeader(const uint8_t* p, int32_t length) {
    if (p == nullptr || length < kBlockUpdateHeaderSize) return std::nullopt;
    return BlockUpdateHeader{GetU16(p), p[2], p[3], GetU16(p + 4), GetU16(p + 6)};
}

void BuildClientSettings(const ClientSettings& s, uint8_t* out) {
    ByteWriter w(out);
    w.WriteI32(s.regionX);
    w.WriteI32(s.regionY);
    w.WriteI32(s.viewWidth);
    w.WriteI32(s.viewHeight);
    w.WriteI32(s.regionWidth);
    w.WriteI32(s.regionHeight);
    w.WriteU16(s.settingsSequence);
    w.WriteU16(s.reserved);
}

void BuildInitialization(const Initialization& m, uint8_t* out) {
    for (size_t i = 0; i < m.digest.size(); ++i) out[i] = m.digest[i];
    BuildClientSettings(m.settings, out + 16);
}

void BuildMouseInput(const MouseInput& m, uint8_t* out) {
    PutI32(out, m.x);
    PutI32(out + 4, m.y);
    PutI32(out + 8, m.buttons);
}

void BuildKeyInput(const KeyInput& k, uint8_t* out) {
    PutU16(out, k.virtualKey);
    PutU16(out + 2, k.modifiers);
}

void BuildServerReply(const ServerReply& r, uint8_t* out) {
    PutI32(out, r.blockSize);
    PutI32(out + 4, r.screenWidth);
    PutI32(out + 8, r.screenHeight);
    PutI32(out + 12, r.imageFormat);
}

void BuildBlockUpdateHeader(const BlockUpdateHeader& h, uint8_t* out) {
    PutU16(out, h.blockIndex);
    out[2] = h.blockVersion;
    out[3] = h.zero;
    PutU16(out + 4, h.imageLength);
    PutU16(out + 6, h.settingsSequence);
}

std::array<uint8_t, kClientSettingsSize> EncodeClientSettings(const ClientSettings& s) {
    std::array<uint8_t, kClientSettingsSize> out{};
    BuildClientSettings(s, out.data());
    return out;
}

std::array<uint8_t, kServerReplySize> EncodeServerReply(const ServerReply& r) {
    std::array<uint8_t, kServerReplySize> out{};
    BuildServerReply(r, out.data());
    return out;
}

std::string FormatText(const char* format, ...) {
    char buf[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

std::string DropMessageText(const uint8_t* payload, int32_t length) {
    if (length <= 0 || payload == nullptr) return "NULL drop message";
    const int32_t limit = length < 256 ? length : 256;
    for (int32_t i = 0; i < limit; ++i) {
        if (payload[i] == 0) return std::string(reinterpret_cast<const char*>(payload), i);
    }
    return "Bad drop message";
}

namespace {

DroppedMessage UnknownType(int32_t type, int32_t length) {
    return {FormatText("Unknown message type (%i, %i)", type, length)};
}

// A record of exact size, decoded only when the guard holds; otherwise the drop with format's
// text, which names the length.
template <typename Record>
MessageToServer Guarded(bool guard, std::optional<Record> record, const char* format,
                        int32_t length) {
    if (guard && record) return *record;
    return DroppedMessage{FormatText(format, length)};
}

}  // namespace

MessageToServer DecodeMessageToServer(int32_t type, int32_t length, const uint8_t* payload,
                                      bool loggedIn, int32_t blockCount) {
    switch (type) {
        case PTYPE_INITIALIZATION:
            return Guarded(true, ParseInitialization(payload, length),
                           "Bad PTYPE_INITIALIZATION (%i)", length);
        case PTYPE_CLIENTSETTINGS:
            return Guarded(loggedIn, ParseClientSettings(payload, length),
                           "Bad PTYPE_CLIENTSETTINGS (%i)", length);
        case PTYPE_REQUESTFULLSHOT:
            if (loggedIn) return PreviewRequest{};  // any payload is ignored
            return DroppedMessage{"Bad PTYPE_REQUESTFULLSHOT"};
        case PTYPE_MOUSEINPUT:
            return Guarded(loggedIn, ParseMouseInput(payload, length), "Bad PTYPE_MOUSEINPUT (%i)",
                           length);
        case PTYPE_KEYINPUT:
            return Guarded(loggedIn, ParseKeyInput(payload, length), "Bad PTYPE_KEYINPUT (%i)",
                           length);
        case PTYPE_VERIFYBLOCKS:
            if (!loggedIn) return DroppedMessage{"PTYPE_VERIFYBLOCKS while not connected"};
            // A list for another grid (the client has not seen the newest settings) is stale.
            if (length != blockCount || (length > 0 && payload == nullptr)) return IgnoredMessage{};
            return VerifyList{payload, length};
        case PTYPE_DROPMESSAGE:
            return DroppedMessage{DropMessageText(payload, length)};
        default:
            return UnknownType(type, length);
    }
}

MessageToClient DecodeMessageToClient(int32_t type, int32_t length, const uint8_t* payload) {
    switch (type) {
        case PTYPE_SERVERREPLY:
            if (auto reply = ParseServerReply(payload, length)) return *reply;
            return DroppedMessage{FormatText("Bad PTYPE_SERVERREPLY (%i)", length)};
        case PTYPE_BLOCKUPDATE: {
            const std::optional<BlockUpdateHeader> header = ParseBlockUpdateHeader(payload, length);
            if (!header) return DroppedMessage{FormatText("Bad PTYPE_BLOCKUPDATE (%i)", length)};
            if (length != header->imageLength + kBlockUpdateHeaderSize) return IgnoredMessage{};
            return BlockUpdate{*header, payload + kBlockUpdateHeaderSize};
        }
        case PTYPE_SCREENPREVIEW: {
            if (length < kScreenPreviewHeaderSize || payload == nullptr) {
                return DroppedMessage{FormatText("Bad PTYPE_SCREENPREVIEW (%i)", length)};
            }
            const int32_t imageLength = GetI32(payload);
            // Compared in 64 bits so that a hostile L near the int32 limit cannot wrap.
            if (int64_t{length} != int64_t{imageLength} + kScreenPreviewHeaderSize) {
                return IgnoredMessage{};
            }
            return ScreenPreview{payload + kScreenPreviewHeaderSize, imageLength};
        }
        case PTYPE_DROPMESSAGE:
            return DroppedMessage{DropMessageText(payload, length)};
        default:
            return UnknownType(type, length);
    }
}

}  // namespace lumivo
