// Fuzz target: capture setup, change detection, block cutting and block lists under hostile
// client settings, once straight on a capture grid and once through a logged-in session and the
// frame pump.
//
// Input: bytes 0-1 and 2-3 the screen width and height (little-endian, taken modulo 300, plus
// 1), byte 4 the configured block size (as it is, 0 to 255), byte 5 the set-up (bit 0: JPEG;
// bits 1-2: frame pump steps after each record, 0 to 3; bit 3: block lists of exactly the block
// count). Then records of 32 bytes: a ClientSettings record (28 bytes), the block list length
// (16 bits), the byte the list is filled with (0xFF: each block's own version) and where the
// screen changes. At most 8 records are used.
//
// The screen stays small, so every surface (whose size is bounded by the screen) is too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/md5.h"
#include "common/messages.h"
#include "common/wire_io.h"
#include "platform/fake/fake_socket.h"
#include "platform/fake/fake_timers.h"
#include "platform/fake/memory_screen.h"
#include "platform/fake/recording_injector.h"
#include "server/block_encoder.h"
#include "server/box_scaler.h"
#include "server/capture.h"
#include "server/lumivo_server.h"
#include "server/pump_observer.h"
#include "server/server_imaging.h"

namespace {

using namespace lumivo;

constexpr int kMaxScreenSide = 300;
constexpr size_t kHeaderSize = 6;
constexpr size_t kRecordSize = 32;
constexpr size_t kMaxRecords = 8;

struct Record {
    ClientSettings settings;
    int32_t listLength = 0;
    uint8_t listFill = 0;
    uint8_t change = 0;
};

class NullStatus : public IStatusOutput {
  public:
    void SetStatusText(const std::string&) override {}
};

void Check(bool ok) {
    if (!ok) std::abort();
}

// A few pixels of the screen change: a short run on a row picked by seed.
void ChangeScreen(MemoryScreen& screen, int width, int height, uint8_t seed) {
    const int y = (seed * 7) % height;
    for (int k = 0; k < 5; ++k) {
        const int x = (seed * 13 + k * 17) % width;
        screen.SetPixel(x, y, static_cast<uint8_t>(seed + k), static_cast<uint8_t>(~seed), 99);
    }
}

std::vector<uint8_t> BlockList(const CCaptureGrid& grid, const Record& record, bool exact) {
    const int32_t count = grid.GetBlockCount();
    const size_t length = static_cast<size_t>(exact ? count : record.listLength);
    std::vector<uint8_t> list(length, record.listFill);
    if (record.listFill == 0xFF) {
        for (size_t k = 0; k < length && k < static_cast<size_t>(count); ++k) {
            list[k] = grid.BlockVersion(static_cast<int32_t>(k));
        }
    }
    return list;
}

// What every setup promises, whatever the client asked for.
void CheckSetup(const CCaptureGrid& grid, int width, int height, int32_t configuredBlockSize) {
    const ViewSettings& v = grid.View();
    Check(v.viewWidth >= 1 && v.viewWidth <= width && v.viewHeight >= 1 && v.viewHeight <= height);
    Check(v.regionWidth >= 1 && v.regionWidth <= width && v.regionHeight >= 1 &&
          v.regionHeight <= height);
    Check(static_cast<int64_t>(v.regionX) + v.regionWidth <= width &&
          static_cast<int64_t>(v.regionY) + v.regionHeight <= height);
    const int32_t bs = grid.BlockSize();
    Check(bs >= std::max<int32_t>(configuredBlockSize, 1));
    Check(grid.BlocksPerRow() == width / bs + 1 && grid.BlocksPerColumn() == height / bs + 1);
    Check(grid.GetBlockCount() >= 1 && grid.GetBlockCount() <= kMaxBlockCount);
    // Room for the raw block and more, within what a block update can state.
    Check(grid.EncoderCapacity() > std::min(bs * bs * 3, kMaxBlockImageLength - 1) &&
          grid.EncoderCapacity() <= kMaxBlockImageLength);
    Check(grid.HasCaptureSurface() && grid.HasFullScreenSurface());
    for (int32_t p = 0; p < grid.GetBlockCount(); ++p) {
        Check(grid.BlockVersion(p) == 1 && grid.LastSentVersion(p) == 0 && grid.IsDue(p));
    }
}

// How many of the view's columns (or rows) side pixels from origin on land in [0, gridSide).
int64_t InGrid(int32_t origin, int side, int64_t gridSide) {
    const int64_t first = std::max<int64_t>(origin, 0);
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(origin) + side, gridSide);
    return std::max<int64_t>(end - first, 0);
}

// Detection, block cutting and a block list on a grid that has just been set up.
void ExerciseGrid(CCaptureGrid& grid, MemoryScreen& screen, CBoxScaler& scaler,
                  const Record& record, bool exact, int32_t& frame) {
    const ViewSettings& v = grid.View();
    const size_t viewBytes = static_cast<size_t>(v.viewWidth) * v.viewHeight * 3;
    const int32_t count = grid.GetBlockCount();
    for (int pass = 0; pass < 2; ++pass) {
        ++frame;
        Check(grid.CaptureRegion());
        if (grid.IsScaled()) {
            Check(scaler.Scale(grid.CaptureSurface(), v.regionWidth, v.regionHeight,
                               grid.ScaledImage(), v.viewWidth, v.viewHeight));
        }
        std::vector<uint8_t> versions(static_cast<size_t>(count));
        for (int32_t p = 0; p < count; ++p) versions[p] = grid.BlockVersion(p);
        grid.DetectChanges(grid.ViewImage(), frame);
        Check(std::memcmp(grid.ReferenceImage(), grid.ViewImage(), viewBytes) == 0);
        for (int32_t p = 0; p < count; ++p) {
            const uint8_t now = grid.BlockVersion(p);
            const uint8_t once = versions[p] == 255 ? 1 : versions[p] + 1;
            Check(now != 0 && (now == versions[p] || now == once));
        }
        // Every block is cut (and sent, as the pump would), and a few indices off the grid. The
        // blocks' images share out exactly the view pixels whose grid point lies in the grid.
        int64_t area = 0;
        for (int32_t p = -2; p < count + 2; ++p) {
            const auto extent = grid.ReadBlockImage(p);
            if (p < 0 || p >= count) Check(!extent.has_value());
            if (!extent) continue;
            Check(extent->width >= 1 && extent->height >= 1 && extent->width <= grid.BlockSize() &&
                  extent->height <= grid.BlockSize() && extent->width <= v.viewWidth &&
                  extent->height <= v.viewHeight);
            area += static_cast<int64_t>(extent->width) * extent->height;
            grid.MarkSent(p, 0);
        }
        Check(area ==
              InGrid(v.regionX, v.viewWidth, grid.BlocksPerRow() * grid.BlockSize()) *
                  InGrid(v.regionY, v.viewHeight, grid.BlocksPerColumn() * grid.BlockSize()));
        ChangeScreen(screen, grid.ScreenWidth(), grid.ScreenHeight(), record.change);
    }

    const std::vector<uint8_t> list = BlockList(grid, record, exact);
    std::vector<uint8_t> lastSent(static_cast<size_t>(count));
    for (int32_t p = 0; p < count; ++p) lastSent[p] = grid.LastSentVersion(p);
    grid.ApplyVerifyBlocks(list.data(), static_cast<int32_t>(list.size()));
    for (int32_t p = 0; p < count; ++p) {
        const bool applies = list.size() == static_cast<size_t>(count);
        const bool held = applies && list[p] != 0 && list[p] == grid.BlockVersion(p);
        const uint8_t expected = !applies || held ? lastSent[p] : 0;
        Check(grid.LastSentVersion(p) == expected);
    }
}

std::vector<uint8_t> Frame(int32_t type, const uint8_t* payload, size_t length) {
    std::vector<uint8_t> frame(8 + length);
    PutI32(frame.data(), type);
    PutI32(frame.data() + 4, static_cast<int32_t>(length));
    if (length > 0) std::memcpy(frame.data() + 8, payload, length);
    return frame;
}

// The same records through a logged-in session: the first one in the login, the others as
// settings messages, each followed by a block list and a few frames.
void RunThroughSession(MemoryScreen& screen, ServerConfig config,
                       const std::vector<Record>& records, int steps, bool exact) {
    ManualClock clock(1000);
    FakeNetwork network(clock);
    FakeTimers timers(clock);
    RecordingInjector injector;
    NullStatus status;
    CNoPumpReports pumpReports;
    config.maxBlocksPerFrame = 4;
    config.SetPassword("pw");
    CLumivoServer server(ServerPlatform{network, clock, timers}, screen, injector, status,
                         pumpReports);
    server.Config() = config;
    CServerImaging& imaging = server.Imaging();
    (void)server.StartServing();
    server.FramePumpTimerProc();  // opens the listener
    auto conn = network.Dial(static_cast<unsigned>(config.port));
    if (!conn) return;
    conn->SetSendCapacity(1 << 22);

    for (size_t r = 0; r < records.size(); ++r) {
        if (r == 0) {
            Initialization init;
            init.digest = ComputePasswordDigest("pw");
            init.settings = records[0].settings;
            uint8_t payload[kInitializationSize];
            BuildInitialization(init, payload);
            conn->Deliver(Frame(PTYPE_INITIALIZATION, payload, sizeof payload));
        } else {
            const auto payload = EncodeClientSettings(records[r].settings);
            conn->Deliver(Frame(PTYPE_CLIENTSETTINGS, payload.data(), payload.size()));
        }
        network.RunPending();
        for (int s = 0; s <= steps; ++s) {
            clock.Advance(static_cast<uint32_t>(config.frameInterval));
            imaging.FramePumpTimerProc();
            if (s == 0) {
                const std::vector<uint8_t> list = BlockList(imaging.Grid(), records[r], exact);
                conn->Deliver(Frame(PTYPE_VERIFYBLOCKS, list.data(), list.size()));
                network.RunPending();
            }
            ChangeScreen(screen, imaging.Grid().ScreenWidth(), imaging.Grid().ScreenHeight(),
                         records[r].change);
            conn->ClearSent();
        }
        if (conn->ClosedByProgram()) break;
    }
    conn->PeerClose();
    network.RunPending();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeaderSize + kRecordSize) return 0;
    const int width = 1 + GetU16(data) % kMaxScreenSide;
    const int height = 1 + GetU16(data + 2) % kMaxScreenSide;
    const int32_t blockSize = data[4];
    const uint8_t setup = data[5];
    const int steps = (setup >> 1) & 3;
    const bool exact = (setup & 8) != 0;

    std::vector<Record> records;
    for (size_t pos = kHeaderSize; pos + kRecordSize <= size && records.size() < kMaxRecords;
         pos += kRecordSize) {
        const auto settings = ParseClientSettings(data + pos, kClientSettingsSize);
        if (!settings) return 0;  // a 28-byte record always parses
        records.push_back(
            Record{*settings, GetU16(data + pos + 28), data[pos + 30], data[pos + 31]});
    }

    MemoryScreen screen(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            screen.SetPixel(x, y, static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                            static_cast<uint8_t>(x ^ y));
        }
    }
    ServerConfig config = MakeDefaultServerConfig();
    config.blockSize = blockSize;
    config.useJpeg = setup & 1;

    CCaptureGrid grid(screen, config);
    CBoxScaler scaler;
    int32_t frame = 0;
    for (const Record& record : records) {
        grid.SetViewSettings(record.settings);
        Check(grid.CreateCaptureSurfaces());
        CheckSetup(grid, width, height, blockSize);
        ExerciseGrid(grid, screen, scaler, record, exact, frame);
    }
    grid.FreeCaptureSurfaces();
    Check(!grid.HasCaptureSurface() && grid.GetBlockCount() == 0 && grid.EncoderCapacity() == 0);

    RunThroughSession(screen, config, records, steps, exact);
    return 0;
}
