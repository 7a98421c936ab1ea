#include "common/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/wire_io.h"

namespace lumivo {
namespace {

TEST(Messages, ClientSettingsLayoutIsLittleEndianFieldByField) {
    const ClientSettings s{0x01020304, -2, 320, 240, 400, 235, 0xBEEF, 0};
    const auto bytes = EncodeClientSettings(s);
    const std::vector<uint8_t> expected = {
        0x04, 0x03, 0x02, 0x01,  // region x
        0xFE, 0xFF, 0xFF, 0xFF,  // region y = -2
        0x40, 0x01, 0x00, 0x00,  // view width 320
        0xF0, 0x00, 0x00, 0x00,  // view height 240
        0x90, 0x01, 0x00, 0x00,  // region width 400
        0xEB, 0x00, 0x00, 0x00,  // region height 235
        0xEF, 0xBE,              // settings sequence
        0x00, 0x00,              // reserved
    };
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected);
    EXPECT_EQ(ParseClientSettings(bytes.data(), kClientSettingsSize), s);
    EXPECT_FALSE(ParseClientSettings(bytes.data(), kClientSettingsSize - 1));
}

TEST(Messages, RecordsRoundTrip) {
    uint8_t buf[64];
    const MouseInput mouse{1024, -1, kMouseLeft | kMouseRight};
    BuildMouseInput(mouse, buf);
    EXPECT_EQ(ParseMouseInput(buf, kMouseInputSize), mouse);

    const KeyInput key{0x1241, 0x0003};
    BuildKeyInput(key, buf);
    EXPECT_EQ(buf[0], 0x41);
    EXPECT_EQ(buf[2], 0x03);
    EXPECT_EQ(ParseKeyInput(buf, kKeyInputSize), key);

    const ServerReply reply{96, 1920, 1080, 1};
    BuildServerReply(reply, buf);
    EXPECT_EQ(ParseServerReply(buf, kServerReplySize), reply);

    const BlockUpdateHeader header{513, 255, 0, 65535, 7};
    BuildBlockUpdateHeader(header, buf);
    const std::vector<uint8_t> expected = {0x01, 0x02, 0xFF, 0x00, 0xFF, 0xFF, 0x07, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8), expected);
    EXPECT_EQ(ParseBlockUpdateHeader(buf, 8), header);
}

// What a decoded message asks of the receiver: act on a record, discard it, or drop with a text.
enum class Verdict { kAccept, kIgnore, kDrop };
struct Acceptance {
    Verdict verdict = Verdict::kAccept;
    std::string text;
};

template <typename Message>
Acceptance Classify(const Message& message) {
    if (std::holds_alternative<IgnoredMessage>(message)) return {Verdict::kIgnore, {}};
    const auto* drop = std::get_if<DroppedMessage>(&message);
    if (drop != nullptr) return {Verdict::kDrop, drop->text};
    return {Verdict::kAccept, {}};
}

struct ServerCase {
    int32_t type;
    int32_t length;
    bool loggedIn;
    Verdict verdict;
    const char* text;
};

TEST(Messages, ServerAcceptanceTable) {
    const ServerCase cases[] = {
        {PTYPE_INITIALIZATION, 44, false, Verdict::kAccept, ""},
        {PTYPE_INITIALIZATION, 44, true, Verdict::kAccept, ""},
        {PTYPE_INITIALIZATION, 43, false, Verdict::kDrop, "Bad PTYPE_INITIALIZATION (43)"},
        {PTYPE_INITIALIZATION, 45, true, Verdict::kDrop, "Bad PTYPE_INITIALIZATION (45)"},
        {PTYPE_CLIENTSETTINGS, 28, false, Verdict::kDrop, "Bad PTYPE_CLIENTSETTINGS (28)"},
        {PTYPE_CLIENTSETTINGS, 28, true, Verdict::kAccept, ""},
        {PTYPE_CLIENTSETTINGS, 27, true, Verdict::kDrop, "Bad PTYPE_CLIENTSETTINGS (27)"},
        {PTYPE_REQUESTFULLSHOT, 0, false, Verdict::kDrop, "Bad PTYPE_REQUESTFULLSHOT"},
        {PTYPE_REQUESTFULLSHOT, 500, true, Verdict::kAccept, ""},
        {PTYPE_MOUSEINPUT, 12, true, Verdict::kAccept, ""},
        {PTYPE_MOUSEINPUT, 12, false, Verdict::kDrop, "Bad PTYPE_MOUSEINPUT (12)"},
        {PTYPE_MOUSEINPUT, 11, true, Verdict::kDrop, "Bad PTYPE_MOUSEINPUT (11)"},
        {PTYPE_KEYINPUT, 4, true, Verdict::kAccept, ""},
        {PTYPE_KEYINPUT, 5, true, Verdict::kDrop, "Bad PTYPE_KEYINPUT (5)"},
        {PTYPE_KEYINPUT, 4, false, Verdict::kDrop, "Bad PTYPE_KEYINPUT (4)"},
        {PTYPE_VERIFYBLOCKS, 12, true, Verdict::kAccept, ""},
        {PTYPE_VERIFYBLOCKS, 11, true, Verdict::kIgnore, ""},
        {PTYPE_VERIFYBLOCKS, 12, false, Verdict::kDrop, "PTYPE_VERIFYBLOCKS while not connected"},
        {PTYPE_SERVERREPLY, 16, true, Verdict::kDrop, "Unknown message type (6, 16)"},
        {PTYPE_BLOCKUPDATE, 8, true, Verdict::kDrop, "Unknown message type (7, 8)"},
        {PTYPE_SCREENPREVIEW, 4, false, Verdict::kDrop, "Unknown message type (8, 4)"},
        {-1, 3, true, Verdict::kDrop, "Unknown message type (-1, 3)"},
        {10, 0, true, Verdict::kDrop, "Unknown message type (10, 0)"},
        {PTYPE_DROPMESSAGE, 0, false, Verdict::kDrop, "NULL drop message"},
    };
    const uint8_t payload[64] = {};
    for (const auto& c : cases) {
        const Acceptance a =
            Classify(DecodeMessageToServer(c.type, c.length, payload, c.loggedIn, 12));
        EXPECT_EQ(a.verdict, c.verdict) << c.type << "/" << c.length << "/" << c.loggedIn;
        EXPECT_EQ(a.text, c.text) << c.type << "/" << c.length;
    }
}

TEST(Messages, ClientAcceptanceTable) {
    uint8_t block[20] = {};
    block[4] = 11;  // L = 11 while the payload carries 12 image bytes: ignored
    uint8_t goodBlock[20] = {};
    goodBlock[4] = 12;
    uint8_t preview[10] = {6, 0, 0, 0};
    uint8_t hostilePreview[10] = {0xFF, 0xFF, 0xFF, 0x7F};  // L = INT32_MAX must not wrap
    struct {
        int32_t type;
        int32_t length;
        const uint8_t* payload;
        Verdict verdict;
        const char* text;
    } cases[] = {
        {PTYPE_SERVERREPLY, 16, block, Verdict::kAccept, ""},
        {PTYPE_SERVERREPLY, 15, block, Verdict::kDrop, "Bad PTYPE_SERVERREPLY (15)"},
        {PTYPE_BLOCKUPDATE, 7, block, Verdict::kDrop, "Bad PTYPE_BLOCKUPDATE (7)"},
        {PTYPE_BLOCKUPDATE, 20, block, Verdict::kIgnore, ""},
        {PTYPE_BLOCKUPDATE, 20, goodBlock, Verdict::kAccept, ""},
        {PTYPE_SCREENPREVIEW, 3, preview, Verdict::kDrop, "Bad PTYPE_SCREENPREVIEW (3)"},
        {PTYPE_SCREENPREVIEW, 10, preview, Verdict::kAccept, ""},
        {PTYPE_SCREENPREVIEW, 9, preview, Verdict::kIgnore, ""},
        {PTYPE_SCREENPREVIEW, 10, hostilePreview, Verdict::kIgnore, ""},
        {PTYPE_INITIALIZATION, 44, block, Verdict::kDrop, "Unknown message type (0, 44)"},
        {PTYPE_VERIFYBLOCKS, 5, block, Verdict::kDrop, "Unknown message type (5, 5)"},
    };
    for (const auto& c : cases) {
        const Acceptance a = Classify(DecodeMessageToClient(c.type, c.length, c.payload));
        EXPECT_EQ(a.verdict, c.verdict) << c.type << "/" << c.length;
        EXPECT_EQ(a.text, c.text) << c.type << "/" << c.length;
    }
}

TEST(Messages, DropMessageTextRule) {
    std::vector<uint8_t> longest(255, 'x');
    longest.push_back(0);
    EXPECT_EQ(DropMessageText(longest.data(), 256), std::string(255, 'x'));

    std::vector<uint8_t> unterminated(300, 'y');
    unterminated[256] = 0;  // a zero beyond the first 256 bytes does not count
    EXPECT_EQ(DropMessageText(unterminated.data(), 300), "Bad drop message");

    const uint8_t shortUnterminated[3] = {'a', 'b', 'c'};  // never read past the payload
    EXPECT_EQ(DropMessageText(shortUnterminated, 3), "Bad drop message");

    const uint8_t percent[] = "100% %s %n";
    EXPECT_EQ(DropMessageText(percent, sizeof percent), "100% %s %n");
    EXPECT_EQ(DropMessageText(nullptr, 0), "NULL drop message");
    const uint8_t empty[] = {0};
    EXPECT_EQ(DropMessageText(empty, 1), "");
}

// Every type at every length from 0 to past the largest record, logged in and not: exactly one
// length (or, where the type has no size, every length) decodes into the type's record, read
// from the payload the message came with; every other length drops with the type's text.
TEST(Messages, EveryServerBoundTypeAtEveryLength) {
    constexpr int32_t kBlocks = 12;
    std::vector<uint8_t> payload(64);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + 1);
    const uint8_t* p = payload.data();
    struct Rule {
        int32_t type;
        int32_t size;  // the one length accepted; -1: any length
        bool needsLogin;
        std::string (*dropText)(int32_t length);  // for a wrong length or no login
    };
    const Rule rules[] = {
        {PTYPE_INITIALIZATION, 44, false,
         [](int32_t n) { return FormatText("Bad PTYPE_INITIALIZATION (%i)", n); }},
        {PTYPE_CLIENTSETTINGS, 28, true,
         [](int32_t n) { return FormatText("Bad PTYPE_CLIENTSETTINGS (%i)", n); }},
        {PTYPE_REQUESTFULLSHOT, -1, true,
         [](int32_t) { return std::string("Bad PTYPE_REQUESTFULLSHOT"); }},
        {PTYPE_MOUSEINPUT, 12, true,
         [](int32_t n) { return FormatText("Bad PTYPE_MOUSEINPUT (%i)", n); }},
        {PTYPE_KEYINPUT, 4, true,
         [](int32_t n) { return FormatText("Bad PTYPE_KEYINPUT (%i)", n); }},
    };
    for (const Rule& rule : rules) {
        for (const bool loggedIn : {false, true}) {
            for (int32_t length = 0; length <= 64; ++length) {
                const MessageToServer m = DecodeMessageToServer(
                    rule.type, length, length ? p : nullptr, loggedIn, kBlocks);
                const bool accepted =
                    (loggedIn || !rule.needsLogin) && (rule.size < 0 || length == rule.size);
                const auto* drop = std::get_if<DroppedMessage>(&m);
                ASSERT_EQ(drop == nullptr, accepted) << rule.type << "/" << length;
                if (drop) {
                    EXPECT_EQ(drop->text, rule.dropText(length)) << rule.type << "/" << length;
                    continue;
                }
                switch (rule.type) {
                    case PTYPE_INITIALIZATION: {
                        const auto& init = std::get<Initialization>(m);
                        EXPECT_EQ(init.digest[15], p[15]);
                        EXPECT_EQ(init.settings, ParseClientSettings(p + 16, 28));
                        break;
                    }
                    case PTYPE_CLIENTSETTINGS:
                        EXPECT_EQ(std::get<ClientSettings>(m), ParseClientSettings(p, 28));
                        break;
                    case PTYPE_REQUESTFULLSHOT:
                        EXPECT_TRUE(std::holds_alternative<PreviewRequest>(m));
                        break;
                    case PTYPE_MOUSEINPUT:
                        EXPECT_EQ(std::get<MouseInput>(m),
                                  (MouseInput{GetI32(p), GetI32(p + 4), GetI32(p + 8)}));
                        break;
                    case PTYPE_KEYINPUT:
                        EXPECT_EQ(std::get<KeyInput>(m), (KeyInput{GetU16(p), GetU16(p + 2)}));
                        break;
                }
            }
        }
    }
    // The verify list: only a list of the grid's block count is acted on, and only after login.
    for (int32_t length = 0; length <= 64; ++length) {
        const MessageToServer out =
            DecodeMessageToServer(PTYPE_VERIFYBLOCKS, length, p, false, kBlocks);
        EXPECT_EQ(std::get<DroppedMessage>(out).text, "PTYPE_VERIFYBLOCKS while not connected");
        const MessageToServer in =
            DecodeMessageToServer(PTYPE_VERIFYBLOCKS, length, p, true, kBlocks);
        if (length != kBlocks) {
            EXPECT_TRUE(std::holds_alternative<IgnoredMessage>(in)) << length;
            continue;
        }
        const auto& list = std::get<VerifyList>(in);
        EXPECT_EQ(list.versions, p);
        EXPECT_EQ(list.length, kBlocks);
    }
}

TEST(Messages, EveryClientBoundTypeAtEveryLength) {
    std::vector<uint8_t> payload(64, 0x5A);
    uint8_t* p = payload.data();
    PutU16(p + 4, 12);  // as a block update: 12 image bytes, so 20 bytes in all
    PutI32(p, 6);       // as a preview: 6 image bytes, so 10 in all (a block index of 6)
    for (int32_t length = 0; length <= 64; ++length) {
        const uint8_t* in = length ? p : nullptr;
        const MessageToClient reply = DecodeMessageToClient(PTYPE_SERVERREPLY, length, in);
        if (length == kServerReplySize) {
            EXPECT_EQ(std::get<ServerReply>(reply), ParseServerReply(p, kServerReplySize));
        } else {
            EXPECT_EQ(std::get<DroppedMessage>(reply).text,
                      FormatText("Bad PTYPE_SERVERREPLY (%i)", length));
        }

        const MessageToClient block = DecodeMessageToClient(PTYPE_BLOCKUPDATE, length, in);
        if (length < kBlockUpdateHeaderSize) {
            EXPECT_EQ(std::get<DroppedMessage>(block).text,
                      FormatText("Bad PTYPE_BLOCKUPDATE (%i)", length));
        } else if (length == 20) {
            const auto& update = std::get<BlockUpdate>(block);
            EXPECT_EQ(update.header, ParseBlockUpdateHeader(p, 8));
            EXPECT_EQ(update.image, p + kBlockUpdateHeaderSize);
        } else {
            EXPECT_TRUE(std::holds_alternative<IgnoredMessage>(block)) << length;
        }

        const MessageToClient preview = DecodeMessageToClient(PTYPE_SCREENPREVIEW, length, in);
        if (length < kScreenPreviewHeaderSize) {
            EXPECT_EQ(std::get<DroppedMessage>(preview).text,
                      FormatText("Bad PTYPE_SCREENPREVIEW (%i)", length));
        } else if (length == 10) {
            const auto& shot = std::get<ScreenPreview>(preview);
            EXPECT_EQ(shot.image, p + kScreenPreviewHeaderSize);
            EXPECT_EQ(shot.imageLength, 6);
        } else {
            EXPECT_TRUE(std::holds_alternative<IgnoredMessage>(preview)) << length;
        }

        // The other direction's types and unknown ones are refused by type at every length.
        const int32_t others[] = {PTYPE_INITIALIZATION,
                                  PTYPE_CLIENTSETTINGS,
                                  PTYPE_REQUESTFULLSHOT,
                                  PTYPE_MOUSEINPUT,
                                  PTYPE_KEYINPUT,
                                  PTYPE_VERIFYBLOCKS,
                                  10,
                                  -7};
        for (const int32_t type : others) {
            EXPECT_EQ(std::get<DroppedMessage>(DecodeMessageToClient(type, length, in)).text,
                      FormatText("Unknown message type (%i, %i)", type, length));
        }
    }
}

}  // namespace
}  // namespace lumivo
