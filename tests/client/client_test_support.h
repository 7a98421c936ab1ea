// Stand-ins and helpers for the client's unit tests: recording message output, a view window,
// a screen of settable size, a temporary configuration directory, a harness that owns a whole
// client on the fake network, and small PNG and JPEG images made in memory.
#pragma once

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "client/key_input.h"
#include "client/lumivo_client.h"
#include "client/memory_back_buffer.h"
#include "client/stylus_input.h"
#include "common/wire_io.h"
#include "platform/fake/fake_socket.h"
#include "platform/fake/fake_timers.h"
#include "platform/fake/manual_clock.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/unique_temp_dir.h"

namespace lumivo::test {

class RecordingMessages : public IMessageOutput {
  public:
    void ShowMessage(const std::string& text) override {
        texts.push_back(text);
        if (onShow) onShow(text);
    }
    [[nodiscard]] std::string Last() const { return texts.empty() ? "" : texts.back(); }
    std::vector<std::string> texts;
    std::function<void(const std::string&)> onShow;
};

class FakeViewWindow : public IRemoteViewWindow {
  public:
    void EndView() override { ++endCount; }
    int endCount = 0;
};

class FakeScreen : public IScreenMetrics {
  public:
    void GetScreenSize(int32_t& w, int32_t& h) override {
        w = width;
        h = height;
    }
    void Portrait() { width = 240, height = 320; }
    void Landscape() { width = 320, height = 240; }
    int32_t width = 240;
    int32_t height = 320;
};

// A fresh directory under the system's temporary directory, removed with its files.
class TempDir {
  public:
    TempDir() : m_sPath(testing_support::MakeUniqueTempDir("lumivo-client-")) {}
    ~TempDir() {
        std::error_code ignored;
        if (!m_sPath.empty()) std::filesystem::remove_all(m_sPath, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::string& Path() const { return m_sPath; }

  private:
    std::string m_sPath;
};

using Frame = std::pair<int32_t, std::vector<uint8_t>>;

inline std::vector<uint8_t> MakeFrame(int32_t type, const std::vector<uint8_t>& payload) {
    return testing_support::FrameBytes(type, payload);
}

// Splits bytes into frames; a cut frame fails the test.
inline std::vector<Frame> SplitFrames(const std::vector<uint8_t>& bytes) {
    std::vector<Frame> out;
    size_t pos = 0;
    while (pos + 8 <= bytes.size()) {
        const int32_t type = GetI32(&bytes[pos]);
        const auto length = static_cast<size_t>(GetI32(&bytes[pos + 4]));
        if (pos + 8 + length > bytes.size()) break;
        out.emplace_back(
            type, std::vector<uint8_t>(bytes.begin() + pos + 8, bytes.begin() + pos + 8 + length));
        pos += 8 + length;
    }
    EXPECT_EQ(pos, bytes.size()) << "a frame was cut";
    return out;
}

// Images are given as rows of samples (3 per pixel), first row first.
struct TestImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> samples;  // width x height x 3
    [[nodiscard]] const uint8_t* At(int x, int row) const {
        return samples.data() + (static_cast<size_t>(row) * width + x) * 3;
    }
};

// Sample values that tell pixels apart: (seed + x, seed + 2 row, seed + x + row), mod 256.
inline TestImage PatternImage(int width, int height, int seed) {
    TestImage image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.samples.data() + (static_cast<size_t>(row) * width + x) * 3;
            p[0] = static_cast<uint8_t>(seed + x);
            p[1] = static_cast<uint8_t>(seed + 2 * row);
            p[2] = static_cast<uint8_t>(seed + x + row);
        }
    }
    return image;
}

inline void PngWriteToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// A PNG of the given colour type and bit depth whose rows are filled from bytes (cycled).
inline std::vector<uint8_t> EncodePngRaw(int width, int height, int colourType, int bitDepth,
                                         const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "PNG encoding failed";
        return {};
    }
    png_set_write_fn(png, &out, PngWriteToVector, nullptr);
    png_set_IHDR(png, info, width, height, bitDepth, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[256];
        for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};
        png_set_PLTE(png, info, palette, 256);
    }
    png_write_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<uint8_t> row(rowBytes);
    size_t cursor = 0;
    for (int y = 0; y < height; ++y) {
        for (size_t i = 0; i < rowBytes; ++i) row[i] = bytes[cursor++ % bytes.size()];
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

inline std::vector<uint8_t> EncodePng(const TestImage& image) {
    return EncodePngRaw(image.width, image.height, PNG_COLOR_TYPE_RGB, 8, image.samples);
}

inline void JpegInitDestination(j_compress_ptr) {}
inline boolean JpegEmptyBuffer(j_compress_ptr) {
    return FALSE;
}
inline void JpegTermDestination(j_compress_ptr) {}

// A baseline JPEG whose components are the image's samples as they stand (no colour
// transform), so that a decoder gives the same samples back, up to the lossy coding.
inline std::vector<uint8_t> EncodeJpeg(const TestImage& image, int quality) {
    std::vector<uint8_t> out(static_cast<size_t>(image.width) * image.height * 3 + 4096);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_destination_mgr dest{};
    dest.next_output_byte = out.data();
    dest.free_in_buffer = out.size();
    dest.init_destination = JpegInitDestination;
    dest.empty_output_buffer = JpegEmptyBuffer;
    dest.term_destination = JpegTermDestination;
    cinfo.dest = &dest;
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.At(0, static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    out.resize(out.size() - dest.free_in_buffer);
    jpeg_destroy_compress(&cinfo);
    return out;
}

inline std::vector<uint8_t> BlockUpdatePayload(uint16_t index, uint8_t version, uint16_t sequence,
                                               const std::vector<uint8_t>& image) {
    std::vector<uint8_t> out(kBlockUpdateHeaderSize);
    BlockUpdateHeader header{index, version, 0, static_cast<uint16_t>(image.size()), sequence};
    BuildBlockUpdateHeader(header, out.data());
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

inline std::vector<uint8_t> PreviewPayload(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> out(kScreenPreviewHeaderSize);
    PutI32(out.data(), static_cast<int32_t>(image.size()));
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

inline std::vector<uint8_t> ServerReplyPayload(int32_t blockSize, int32_t screenWidth,
                                               int32_t screenHeight, int32_t imageFormat) {
    const auto bytes = EncodeServerReply({blockSize, screenWidth, screenHeight, imageFormat});
    return {bytes.begin(), bytes.end()};
}

// A whole client on the fake network, with the view window and the server's end.
class ClientHarness {
  public:
    ClientHarness()
        : client(ClientPlatform{network, clock, timers, messages, buffer, screen}, dir.Path()) {}

    // Start-up, then what Connect does: password stored, view by orientation, connect, view
    // opened and registered, the connect completed. The login is then in Sent().
    void OpenSession(const std::string& password = "secret") {
        ASSERT_TRUE(client.StartUp());
        client.Config().SetPassword(password);
        client.ResetViewForOrientation();
        client.Session().ConnectToServer(client.Config().port, client.Config().AddressText());
        ASSERT_TRUE(client.Session().Connection().IsOpen());
        client.Session().RegisterOpenView(&client.View());
        client.View().OnInitDialog(window);
        server = network.CompleteConnect(ConnectionSocket());
        ASSERT_TRUE(server);
    }
    // Opens the session and lets the server reply.
    void LogIn(int32_t blockSize = 32, int32_t screenWidth = 1024, int32_t screenHeight = 768,
               int32_t imageFormat = 0) {
        OpenSession();
        ServerSends(PTYPE_SERVERREPLY,
                    ServerReplyPayload(blockSize, screenWidth, screenHeight, imageFormat));
        ASSERT_TRUE(client.Session().IsLoggedIn());
    }
    // The server sends one frame; the client reads what is there.
    void ServerSends(int32_t type, const std::vector<uint8_t>& payload) {
        ServerSendsBytes(MakeFrame(type, payload));
    }
    void ServerSendsBytes(const std::vector<uint8_t>& bytes) {
        server->Deliver(bytes);
        network.RunPending();
    }
    [[nodiscard]] std::vector<Frame> Sent() const { return SplitFrames(server->Sent()); }
    void ClearSent() { server->ClearSent(); }
    [[nodiscard]] std::vector<std::vector<uint8_t>> SentOfType(int32_t type) const {
        std::vector<std::vector<uint8_t>> out;
        for (auto& [t, payload] : Sent()) {
            if (t == type) out.push_back(payload);
        }
        return out;
    }
    [[nodiscard]] std::vector<ClientSettings> SentSettings() const {
        std::vector<ClientSettings> out;
        for (auto& payload : SentOfType(PTYPE_CLIENTSETTINGS)) {
            auto settings =
                ParseClientSettings(payload.data(), static_cast<int32_t>(payload.size()));
            EXPECT_TRUE(settings);
            if (settings) out.push_back(*settings);
        }
        return out;
    }
    [[nodiscard]] std::vector<KeyInput> SentKeys() const {
        std::vector<KeyInput> out;
        for (auto& payload : SentOfType(PTYPE_KEYINPUT)) {
            auto key = ParseKeyInput(payload.data(), static_cast<int32_t>(payload.size()));
            if (key) out.push_back(*key);
        }
        return out;
    }
    [[nodiscard]] std::vector<MouseInput> SentMice() const {
        std::vector<MouseInput> out;
        for (auto& payload : SentOfType(PTYPE_MOUSEINPUT)) {
            auto mouse = ParseMouseInput(payload.data(), static_cast<int32_t>(payload.size()));
            if (mouse) out.push_back(*mouse);
        }
        return out;
    }
    // A key press as the platform delivers it to PreTranslateMessage.
    bool PressKey(uint32_t vk, bool shift = false, bool control = false) {
        return PreTranslateMessage(State().input,
                                   KeyMessage{true, vk, clock.GetTickCount(), control, shift});
    }
    // An arrow on the D-pad: the arrow's code, then the D-pad's own.
    void PressDpad(uint32_t arrowVk, bool control = false) {
        PressKey(arrowVk, false, control);
        PressKey(kVkDpad, false, control);
    }
    // The D-pad's action press: the action code, then Return.
    void PressAction() {
        PressKey(kVkAction);
        PressKey(kVkReturn);
    }
    void Tick() { timers.Fire(CRemoteView::kFrameTimerId); }
    void VerifyTick() { timers.Fire(CRemoteView::kVerifyTimerId); }

    FakeSocket& ConnectionSocket() { return *network.Sockets().at(0); }
    ClientState& State() { return client.State(); }
    ViewState& View() { return client.State().view; }

    ManualClock clock{5000};
    FakeNetwork network{clock};
    FakeTimers timers{clock};
    RecordingMessages messages;
    CMemoryBackBuffer buffer;
    FakeScreen screen;
    TempDir dir;
    CLumivoClient client;
    FakeViewWindow window;
    std::shared_ptr<FakeConnection> server;
};

}  // namespace lumivo::test
