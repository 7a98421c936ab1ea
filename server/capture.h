// The server's picture of the client's region and its block grid: the view settings in force,
// the capture surfaces, the reference image that change detection compares against, and the
// per-block tables that tell which blocks the client still has to be sent.
//
// Pictures are packed bottom-up blue-green-red (3 bytes per pixel, row 0 = bottom row). The grid
// is sized from the screen: (screen width / block size + 1) x (screen height / block size + 1)
// blocks, numbered row by row from the bottom. View pixel (j, i) lies at grid point
// (j + region x, i + region y).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/debug_check.h"
#include "common/messages.h"
#include "common/pixel_view.h"
#include "platform/screen_source.h"
#include "server/change_area.h"
#include "server/server_config.h"

namespace lumivo {

// The client's view as the capture uses it; setup fits it to the screen.
struct ViewSettings {
    int32_t regionX = 0;
    int32_t regionY = 0;
    int32_t regionWidth = 400;
    int32_t regionHeight = 235;
    int32_t viewWidth = 320;
    int32_t viewHeight = 240;
    uint16_t settingsSequence = 65535;
    bool operator==(const ViewSettings&) const = default;
};

// Size of a block's image inside the view (both at least 1).
struct BlockExtent {
    int width = 0;
    int height = 0;
    bool operator==(const BlockExtent&) const = default;
};

// Block size the grid works with: the configured one (at least 1), raised to the smallest size
// at which the grid has no more blocks than a 16-bit block index can number.
[[nodiscard]] int32_t EffectiveBlockSize(int screenWidth, int screenHeight,
                                         int32_t configuredBlockSize);
// Blocks per row or column for a screen side: side / block size + 1.
[[nodiscard]] int32_t GridCells(int side, int32_t blockSize);

class CCaptureGrid {
  public:
    CCaptureGrid(IScreenSource& screen, const ServerConfig& config);

    // Takes over a client's settings as the view settings in force (fitted at the next setup).
    void SetViewSettings(const ClientSettings& settings);
    [[nodiscard]] const ViewSettings& View() const { return m_view; }

    // Frees everything, reads the screen size, fits the view settings to the screen, allocates
    // the images, buffers and tables (every block due) and copies the region once. False when
    // the screen size cannot be read or memory runs out (then nothing is left), or when the
    // first copy fails (then everything stays set up).
    bool CreateCaptureSurfaces();
    // Whether the last setup failed because memory ran out.
    [[nodiscard]] bool SetupRanOutOfMemory() const { return m_bOutOfMemory; }
    // Releases every surface, buffer and table; the encoder capacity becomes 0.
    void FreeCaptureSurfaces();
    // Copies the region into the capture surface; false (and nothing copied) when there is no
    // capture surface or the screen cannot be read.
    bool CaptureRegion();
    // Copies the whole screen into the full-screen surface; false when there is none or the
    // screen cannot be read.
    bool CaptureFullScreen();

    // Takes the screen's report of what changed since the last call into Changes(), cut to the
    // region. Everything counts as changed when whole is set, when the screen does not know,
    // when its report is longer than kMaxReportRects, and in the first frame after a setup or
    // after a failed copy. Call it before the copy it stands for.
    void TakeScreenChanges(bool whole);
    [[nodiscard]] const CChangeArea& Changes() const { return m_changes; }
    // Adds rect, in region pixels, to Changes() (for a check of a part nobody reported).
    void AddChange(const ScreenRect& rect) { m_changes.Add(rect, 0, 0); }
    [[nodiscard]] IScreenSource& Screen() { return m_rScreen; }
    // Copies what Changes() names from the screen into the capture surface: the whole region
    // when everything changed. False when there is no capture surface or a copy fails; then the
    // next TakeScreenChanges counts everything as changed.
    bool CaptureChanges();
    // Reports longer than this cost more to follow than one whole pass.
    static constexpr size_t kMaxReportRects = 1024;

    // Compares viewImage (view width x view height) with the reference image, copies it over
    // and raises, at most once per frame, the version of every sent block whose pixels changed.
    void DetectChanges(const uint8_t* viewImage, int32_t frame);
    // The same over view columns firstColumn .. endColumn - 1 of view rows firstRow ..
    // endRow - 1 only (cut to the view). When the view image is known to equal the reference
    // elsewhere, the tables end as DetectChanges would leave them.
    void DetectChangesIn(const uint8_t* viewImage, int32_t frame, int firstColumn, int endColumn,
                         int firstRow, int endRow);
    // Block p's pixels that lie in the view, where they lie in the reference image (rows a view
    // row apart); nothing when p is outside the grid or its block has no pixels in the view.
    // Valid until the next DetectChanges or setup.
    [[nodiscard]] std::optional<ConstPixelView> BlockView(int32_t p) const;
    // The same pixels copied packed into the block image buffer (BlockImage()).
    [[nodiscard]] std::optional<BlockExtent> ReadBlockImage(int32_t p);
    // The client's list of the versions it holds, one byte per block: every block whose byte is
    // 0 or differs from its version becomes due. Ignored unless length equals the block count.
    void ApplyVerifyBlocks(const uint8_t* list, int32_t length);
    [[nodiscard]] int32_t GetBlockCount() const { return m_nBlocksPerRow * m_nBlocksPerColumn; }
    // The first block at or after p that has pixels in the view (the only ones ReadBlockImage
    // cuts); the block count when there is none. The blocks with pixels in the view form one
    // rectangle of the grid, so this takes constant time.
    [[nodiscard]] int32_t NextBlockInView(int32_t p) const;

    // Whether the view is scaled (its size differs from the region's).
    [[nodiscard]] bool IsScaled() const {
        return m_view.viewWidth != m_view.regionWidth || m_view.viewHeight != m_view.regionHeight;
    }
    [[nodiscard]] bool HasCaptureSurface() const { return !m_vCapture.empty(); }
    [[nodiscard]] bool HasFullScreenSurface() const { return !m_vFullScreen.empty(); }
    [[nodiscard]] const uint8_t* CaptureSurface() const { return m_vCapture.data(); }
    [[nodiscard]] const uint8_t* FullScreenSurface() const { return m_vFullScreen.data(); }
    [[nodiscard]] uint8_t* ScaledImage() { return m_vScaled.data(); }
    [[nodiscard]] const uint8_t* ReferenceImage() const { return m_vReference.data(); }
    // The picture a frame compares: the capture surface, or the scaled image when scaled.
    [[nodiscard]] const uint8_t* ViewImage() const {
        return IsScaled() ? m_vScaled.data() : m_vCapture.data();
    }
    [[nodiscard]] const uint8_t* BlockImage() const { return m_vBlockImage.data(); }
    // A block update under construction: 8 header bytes, then room for encoderCapacity bytes,
    // which every image of a block fits that a block update can carry (BlockImageCapacity).
    [[nodiscard]] uint8_t* BlockMessage() { return m_vBlockMessage.data(); }
    [[nodiscard]] int32_t EncoderCapacity() const { return m_nEncoderCapacity; }

    [[nodiscard]] int ScreenWidth() const { return m_nScreenWidth; }
    [[nodiscard]] int ScreenHeight() const { return m_nScreenHeight; }
    // Block size of the grid in force (0 before the first setup).
    [[nodiscard]] int32_t BlockSize() const { return m_nBlockSize; }
    [[nodiscard]] int32_t BlocksPerRow() const { return m_nBlocksPerRow; }
    [[nodiscard]] int32_t BlocksPerColumn() const { return m_nBlocksPerColumn; }

    // The per-block tables (p must lie in the grid).
    [[nodiscard]] uint8_t BlockVersion(int32_t p) const { return m_vBlockVersion[Index(p)]; }
    [[nodiscard]] uint8_t LastSentVersion(int32_t p) const { return m_vLastSentVersion[Index(p)]; }
    [[nodiscard]] uint32_t HoldoffStart(int32_t p) const { return m_vHoldoffStart[Index(p)]; }
    [[nodiscard]] int32_t LastBumpedFrame(int32_t p) const { return m_vLastBumpedFrame[Index(p)]; }
    // Whether block p is due: its version differs from the one last sent.
    [[nodiscard]] bool IsDue(int32_t p) const { return BlockVersion(p) != LastSentVersion(p); }
    // Records that block p went out with its current version; its hold-off runs from
    // holdoffStart (a tick wait start, 0 for none).
    void MarkSent(int32_t p, uint32_t holdoffStart);
    // Records that no image of block p's pixels could be made: the same pixels would fail
    // again, so the block waits until change detection finds any of them changed (or the next
    // setup), due or not.
    void MarkEncodeFailed(int32_t p);
    [[nodiscard]] bool EncodeFailed(int32_t p) const { return m_vEncodeFailed[Index(p)] != 0; }

  private:
    // A stretch of view columns that lies in one grid column (block column -1: in none).
    struct ColumnRun {
        int first = 0;
        int count = 0;
        int32_t blockColumn = -1;
    };
    // A block's rectangle in view pixels, cut to the view.
    struct BlockRect {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    [[nodiscard]] std::optional<BlockRect> ComputeBlockRect(int32_t p) const;
    void FitViewToScreen();
    bool Allocate();
    bool CopyChangedRect(const ScreenRect& rect);
    void BuildColumnRuns();
    // Whether a change of block p would raise its version in this frame.
    [[nodiscard]] bool CanRise(int32_t p, int32_t frame) const;
    void Raise(int32_t p, int32_t frame);
    [[nodiscard]] size_t Index(int32_t p) const {
        LUMIVO_DCHECK(p >= 0 && p < GetBlockCount());
        return static_cast<size_t>(p);
    }

    IScreenSource& m_rScreen;
    const ServerConfig& m_rConfig;
    ViewSettings m_view;
    int m_nScreenWidth = 0;
    int m_nScreenHeight = 0;
    int32_t m_nBlockSize = 0;
    int32_t m_nBlocksPerRow = 0;
    int32_t m_nBlocksPerColumn = 0;
    int32_t m_nEncoderCapacity = 0;
    std::vector<uint8_t> m_vCapture;
    std::vector<uint8_t> m_vFullScreen;
    std::vector<uint8_t> m_vReference;
    std::vector<uint8_t> m_vScaled;
    std::vector<uint8_t> m_vBlockImage;
    std::vector<uint8_t> m_vBlockMessage;
    std::vector<ColumnRun> m_vColumnRuns;
    std::vector<uint8_t> m_vBlockVersion;
    std::vector<uint8_t> m_vLastSentVersion;
    std::vector<uint32_t> m_vHoldoffStart;
    std::vector<int32_t> m_vLastBumpedFrame;
    std::vector<uint8_t> m_vInView;        // 1: the block has pixels in the view
    std::vector<uint8_t> m_vEncodeFailed;  // 1: its pixels gave no image since they last changed
    // The grid rectangle of those blocks: columns and rows, first and one past the last.
    int32_t m_nInViewColumn = 0;
    int32_t m_nInViewColumnEnd = 0;
    int32_t m_nInViewRow = 0;
    int32_t m_nInViewRowEnd = 0;
    ScreenChanges m_report;  // the screen's last report, its memory kept
    CChangeArea m_changes;
    bool m_bWholeNext = true;  // the next frame takes everything (after setup, failure)
    bool m_bOutOfMemory = false;
};

}  // namespace lumivo
