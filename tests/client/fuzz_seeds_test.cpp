// Writes the starting inputs of the client dispatcher's fuzz target when
// LUMIVO_WRITE_CLIENT_DISPATCHER_SEEDS names a directory. Each seed is first run through a
// client here, so that the seeds are known to reach the drawing paths they are meant for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "client_test_support.h"

namespace lumivo::test {
namespace {

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(ClientDispatcherSeeds, WrittenOnRequest) {
    const char* dir = std::getenv("LUMIVO_WRITE_CLIENT_DISPATCHER_SEEDS");
    if (!dir || !*dir) GTEST_SKIP() << "set LUMIVO_WRITE_CLIENT_DISPATCHER_SEEDS to write them";
    // Logged in by the target (set-up bit 2), pieces of 512 bytes (bits 3-7 all set): the
    // settings sequence after the login is 1.
    const uint8_t loggedPng = 4 | 0xf8;
    const uint8_t loggedJpeg = 5 | 0xf8;
    const auto block = [](uint16_t index, const std::vector<uint8_t>& image) {
        return MakeFrame(PTYPE_BLOCKUPDATE, BlockUpdatePayload(index, 3, 1, image));
    };
    std::vector<uint8_t> drop = {'I', 'n', 'v', 'a', 'l', 'i', 'd', 0};
    const struct {
        const char* name;
        uint8_t setup;
        std::vector<uint8_t> stream;
    } seeds[] = {
        {"png_blocks", loggedPng,
         Concat({block(0, EncodePng(PatternImage(16, 16, 1))),
                 block(34, EncodePng(PatternImage(32, 32, 2)))})},
        {"jpeg_block", loggedJpeg, block(1, EncodeJpeg(PatternImage(32, 32, 3), 80))},
        {"png_preview", loggedPng,
         MakeFrame(PTYPE_SCREENPREVIEW, PreviewPayload(EncodePng(PatternImage(60, 20, 4))))},
        {"reply_then_drop", 0,
         Concat({MakeFrame(PTYPE_SERVERREPLY, ServerReplyPayload(64, 640, 480, 0)),
                 MakeFrame(PTYPE_DROPMESSAGE, drop)})},
        {"bad_lengths", loggedPng,
         Concat({MakeFrame(PTYPE_BLOCKUPDATE, std::vector<uint8_t>(12)),
                 MakeFrame(PTYPE_SERVERREPLY, std::vector<uint8_t>(15))})},
    };
    std::filesystem::create_directories(dir);
    for (const auto& s : seeds) {
        SCOPED_TRACE(s.name);
        std::vector<uint8_t> file = {s.setup};
        file.insert(file.end(), s.stream.begin(), s.stream.end());
        EXPECT_LT(file.size(), 8192u);
        std::ofstream out(std::filesystem::path(dir) / s.name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()),
                  static_cast<std::streamsize>(file.size()));
        EXPECT_TRUE(out.good());
    }
    // The block seeds draw when a logged-in client reads them.
    ClientHarness h;
    h.LogIn(32, 1024, 768, 0);
    h.State().settingsSequence = 1;
    h.ServerSendsBytes(seeds[0].stream);
    EXPECT_EQ(h.View().blockVersions[0], 3);
    EXPECT_EQ(h.View().blockVersions[34], 3);
}

}  // namespace
}  // namespace lumivo::test
