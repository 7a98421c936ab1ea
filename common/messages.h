// The message catalogue: type numbers, payload records with their parse and build functions,
// and the decode step in which each receiver applies the acceptance rules to a message.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace lumivo {

// Frame header: type then payload length, both signed 32-bit little-endian.
struct MessageHeader {
    int32_t type = 0;    // offset 0
    int32_t length = 0;  // offset 4: payload bytes after the header
};
inline constexpr int kMessageHeaderSize = 8;

enum : int32_t {
    PTYPE_INITIALIZATION = 0,   // client -> server: digest + settings, 44 bytes
    PTYPE_CLIENTSETTINGS = 1,   // client -> server: settings, 28 bytes
    PTYPE_REQUESTFULLSHOT = 2,  // client -> server: no payload
    PTYPE_MOUSEINPUT = 3,       // client -> server: 12 bytes
    PTYPE_KEYINPUT = 4,         // client -> server: 4 bytes
    PTYPE_VERIFYBLOCKS = 5,     // client -> server: one byte per block
    PTYPE_SERVERREPLY = 6,      // server -> client: 16 bytes
    PTYPE_BLOCKUPDATE = 7,      // server -> client: 8-byte header + image
    PTYPE_SCREENPREVIEW = 8,    // server -> client: 4-byte length + image
    PTYPE_DROPMESSAGE = 9,      // either way: zero-terminated text
};

// Bounds on announced payload lengths; a frame above them drops the connection before anything
// is allocated. Client to server: the largest message is a block list, one byte per block of a
// grid that a 16-bit index can number. Server to client: a preview of a view of at most
// 4096 x 4096 pixels whose image may not exceed the raw picture.
inline constexpr int32_t kMaxBlockCount = 65536;
inline constexpr int32_t kMaxClientToServerPayload = kMaxBlockCount;
inline constexpr int32_t kMaxServerToClientPayload = 4 + 4096 * 4096 * 3;
// The largest view side either end works with: the server lowers a larger requested view to it.
inline constexpr int32_t kMaxViewSide = 4096;

using PasswordDigest = std::array<uint8_t, 16>;

struct ClientSettings {
    int32_t regionX = 0;            // offset 0
    int32_t regionY = 0;            // offset 4
    int32_t viewWidth = 0;          // offset 8
    int32_t viewHeight = 0;         // offset 12
    int32_t regionWidth = 0;        // offset 16
    int32_t regionHeight = 0;       // offset 20
    uint16_t settingsSequence = 0;  // offset 24
    uint16_t reserved = 0;          // offset 26, zero when sent, never read
    bool operator==(const ClientSettings&) const = default;
};
inline constexpr int kClientSettingsSize = 28;

struct Initialization {
    PasswordDigest digest{};  // offset 0, 16 bytes
    ClientSettings settings;  // offset 16, 28 bytes
};
inline constexpr int kInitializationSize = 44;

struct MouseInput {
    int32_t x = 0;        // offset 0, server screen pixels
    int32_t y = 0;        // offset 4
    int32_t buttons = 0;  // offset 8: bit 0 left down, bit 1 right down
    bool operator==(const MouseInput&) const = default;
};
inline constexpr int kMouseInputSize = 12;
inline constexpr int32_t kMouseLeft = 1;
inline constexpr int32_t kMouseRight = 2;

struct KeyInput {
    uint16_t virtualKey = 0;  // offset 0: Windows virtual-key code (the server reads the low byte)
    uint16_t modifiers = 0;  // offset 2: bit 0 Shift, bit 1 Control (the server reads the low byte)
    bool operator==(const KeyInput&) const = default;
};
inline constexpr int kKeyInputSize = 4;
inline constexpr uint16_t kKeyShift = 1;
inline constexpr uint16_t kKeyControl = 2;

struct ServerReply {
    int32_t blockSize = 0;     // offset 0
    int32_t screenWidth = 0;   // offset 4
    int32_t screenHeight = 0;  // offset 8
    int32_t imageFormat = 0;   // offset 12: 0 PNG, anything else JPEG
    bool operator==(const ServerReply&) const = default;
};
inline constexpr int kServerReplySize = 16;

struct BlockUpdateHeader {
    uint16_t blockIndex = 0;        // offset 0
    uint8_t blockVersion = 0;       // offset 2, never 0
    uint8_t zero = 0;               // offset 3
    uint16_t imageLength = 0;       // offset 4: L, image bytes after this header
    uint16_t settingsSequence = 0;  // offset 6
    bool operator==(const BlockUpdateHeader&) const = default;
};
inline constexpr int kBlockUpdateHeaderSize = 8;

inline constexpr int kScreenPreviewHeaderSize = 4;  // int32 image length L, then L bytes

// Parsers take the whole payload and fail unless its length is the record's exact size.
[[nodiscard]] std::optional<ClientSettings> ParseClientSettings(const uint8_t* p, int32_t length);
[[nodiscard]] std::optional<Initialization> ParseInitialization(const uint8_t* p, int32_t length);
[[nodiscard]] std::optional<MouseInput> ParseMouseInput(const uint8_t* p, int32_t length);
[[nodiscard]] std::optional<KeyInput> ParseKeyInput(const uint8_t* p, int32_t length);
[[nodiscard]] std::optional<ServerReply> ParseServerReply(const uint8_t* p, int32_t length);
// Reads the first 8 bytes of a block update (length at least 8).
[[nodiscard]] std::optional<BlockUpdateHeader> ParseBlockUpdateHeader(const uint8_t* p,
                                                                      int32_t length);

// Builders write the record's exact size into out.
void BuildClientSettings(const ClientSettings& s, uint8_t* out);
void BuildInitialization(const Initialization& m, uint8_t* out);
void BuildMouseInput(const MouseInput& m, uint8_t* out);
void BuildKeyInput(const KeyInput& k, uint8_t* out);
void BuildServerReply(const ServerReply& r, uint8_t* out);
void BuildBlockUpdateHeader(const BlockUpdateHeader& h, uint8_t* out);

std::array<uint8_t, kClientSettingsSize> EncodeClientSettings(const ClientSettings& s);
std::array<uint8_t, kServerReplySize> EncodeServerReply(const ServerReply& r);

// The one decode step of each receiver: a message's type, length and payload, checked against
// the catalogue's rules and the receiver's state, become either the typed record to act on, a
// message to discard without a word, or a drop with the text to show before closing.

// Discarded silently; the connection stays open.
struct IgnoredMessage {};
// Ends the connection; text is shown first (the text of a drop message for type 9).
struct DroppedMessage {
    std::string text;
};

// A visitor made of lambdas, one per record type, for std::visit on a decoded message.
template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Compilers without aggregate deduction (clang before 17) need the guide spelled out.
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// Server side. A preview request carries nothing the server reads.
struct PreviewRequest {};
// A block version list of exactly the grid's block count; versions points into the payload.
struct VerifyList {
    const uint8_t* versions = nullptr;
    int32_t length = 0;
};
using MessageToServer = std::variant<Initialization, ClientSettings, PreviewRequest, MouseInput,
                                     KeyInput, VerifyList, IgnoredMessage, DroppedMessage>;

// loggedIn is the session's flag for the connection the message came on, blockCount the grid's
// current block count. Pointers in the result point into payload.
[[nodiscard]] MessageToServer DecodeMessageToServer(int32_t type, int32_t length,
                                                    const uint8_t* payload, bool loggedIn,
                                                    int32_t blockCount);

// Client side. image points into the payload; its length is header.imageLength.
struct BlockUpdate {
    BlockUpdateHeader header;
    const uint8_t* image = nullptr;
};
// image points into the payload.
struct ScreenPreview {
    const uint8_t* image = nullptr;
    int32_t imageLength = 0;
};
using MessageToClient =
    std::variant<ServerReply, BlockUpdate, ScreenPreview, IgnoredMessage, DroppedMessage>;

// Pointers in the result point into payload.
[[nodiscard]] MessageToClient DecodeMessageToClient(int32_t type, int32_t length,
                                                    const uint8_t* payload);

// The text a receiver shows for a drop message: "NULL drop message" for an empty payload, the
// text before the first zero among the first 256 bytes, or "Bad drop message" when none is there.
[[nodiscard]] std::string DropMessageText(const uint8_t* payload, int32_t length);

// printf-style formatting for the catalogue's texts; the result is never used as a format.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace lumivo
