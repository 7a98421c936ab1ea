#include "server/capture.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "server/block_encoder.h"

namespace lumivo {

namespace {

constexpr int kBytesPerPixel = 3;

size_t PictureBytes(int width, int height) {
    return static_cast<size_t>(width) * static_cast<size_t>(height) * kBytesPerPixel;
}

}  // namespace

int32_t GridCells(int side, int32_t blockSize) {
    return side / blockSize + 1;
}

int32_t EffectiveBlockSize(int screenWidth, int screenHeight, int32_t configuredBlockSize) {
    int32_t size = std::max<int32_t>(configuredBlockSize, 1);
    // The count only falls as the size grows, and at the larger side plus one it is 1 x 1.
    while (static_cast<int64_t>(GridCells(screenWidth, size)) * GridCells(screenHeight, size) >
           kMaxBlockCount) {
        ++size;
    }
    return size;
}

CCaptureGrid::CCaptureGrid(IScreenSource& screen, const ServerConfig& config)
    : m_rScreen(screen), m_rConfig(config) {}

void CCaptureGrid::SetViewSettings(const ClientSettings& settings) {
    m_view.regionX = settings.regionX;
    m_view.regionY = settings.regionY;
    m_view.viewWidth = settings.viewWidth;
    m_view.viewHeight = settings.viewHeight;
    m_view.regionWidth = settings.regionWidth;
    m_view.regionHeight = settings.regionHeight;
    m_view.settingsSequence = settings.settingsSequence;
}

void CCaptureGrid::FreeCaptureSurfaces() {
    // swap with empty vectors so that the memory itself is given back
    std::vector<uint8_t>().swap(m_vCapture);
    std::vector<uint8_t>().swap(m_vFullScreen);
    std::vector<uint8_t>().swap(m_vReference);
    std::vector<uint8_t>().swap(m_vScaled);
    std::vector<uint8_t>().swap(m_vBlockImage);
    std::vector<uint8_t>().swap(m_vBlockMessage);
    std::vector<ColumnRun>().swap(m_vColumnRuns);
    std::vector<uint8_t>().swap(m_vBlockVersion);
    std::vector<uint8_t>().swap(m_vLastSentVersion);
    std::vector<uint32_t>().swap(m_vHoldoffStart);
    std::vector<int32_t>().swap(m_vLastBumpedFrame);
    std::vector<uint8_t>().swap(m_vInView);
    std::vector<uint8_t>().swap(m_vEncodeFailed);
    m_nEncoderCapacity = 0;
    m_nBlocksPerRow = 0;
    m_nBlocksPerColumn = 0;
}

void CCaptureGrid::FitViewToScreen() {
    ViewSettings& v = m_view;
    // Larger than the screen or than any view a client can show: lowered to it; below 1 (a
    // hostile or broken client): raised to 1. The region is bounded by the screen.
    v.viewWidth = std::clamp(v.viewWidth, 1, std::min(m_nScreenWidth, kMaxViewSide));
    v.viewHeight = std::clamp(v.viewHeight, 1, std::min(m_nScreenHeight, kMaxViewSide));
    v.regionWidth = std::clamp(v.regionWidth, 1, m_nScreenWidth);
    v.regionHeight = std::clamp(v.regionHeight, 1, m_nScreenHeight);
    // A region reaching past the right or bottom edge is moved back to end at it; negative
    // origins stay (their pixels have no block and come out black).
    if (static_cast<int64_t>(v.regionX) + v.regionWidth >= m_nScreenWidth) {
        v.regionX = m_nScreenWidth - v.regionWidth;
    }
    if (static_cast<int64_t>(v.regionY) + v.regionHeight >= m_nScreenHeight) {
        v.regionY = m_nScreenHeight - v.regionHeight;
    }
}

bool CCaptureGrid::Allocate() {
    const ViewSettings& v = m_view;
    const int64_t raw = static_cast<int64_t>(m_nBlockSize) * m_nBlockSize * kBytesPerPixel;
    if (raw > INT32_MAX) return false;
    // Every image a block update can carry fits, whatever the block's pixels.
    const int32_t capacity = BlockImageCapacity(m_rConfig.useJpeg != 0, m_nBlockSize, m_nBlockSize);
    m_bOutOfMemory = false;
    // Memory that cannot be had fails the setup instead of ending the program.
    try {
        m_vReference.assign(PictureBytes(v.viewWidth, v.viewHeight), 0);
        if (IsScaled()) m_vScaled.assign(PictureBytes(v.viewWidth, v.viewHeight), 0);
        m_vBlockImage.assign(static_cast<size_t>(raw), 0);
        m_vBlockMessage.assign(static_cast<size_t>(capacity) + kBlockUpdateHeaderSize, 0);
        m_nEncoderCapacity = capacity;

        m_nBlocksPerRow = GridCells(m_nScreenWidth, m_nBlockSize);
        m_nBlocksPerColumn = GridCells(m_nScreenHeight, m_nBlockSize);
        const auto count = static_cast<size_t>(GetBlockCount());
        m_vBlockVersion.assign(count, 1);
        m_vLastSentVersion.assign(count, 0);
        m_vHoldoffStart.assign(count, 0);
        m_vLastBumpedFrame.assign(count, 0);
        m_vInView.assign(count, 0);
        m_vEncodeFailed.assign(count, 0);
        m_nInViewColumn = m_nBlocksPerRow;
        m_nInViewColumnEnd = 0;
        m_nInViewRow = m_nBlocksPerColumn;
        m_nInViewRowEnd = 0;
        for (size_t k = 0; k < count; ++k) {
            if (!ComputeBlockRect(static_cast<int32_t>(k))) continue;
            m_vInView[k] = 1;
            const auto column = static_cast<int32_t>(k) % m_nBlocksPerRow;
            const auto row = static_cast<int32_t>(k) / m_nBlocksPerRow;
            m_nInViewColumn = std::min(m_nInViewColumn, column);
            m_nInViewColumnEnd = std::max(m_nInViewColumnEnd, column + 1);
            m_nInViewRow = std::min(m_nInViewRow, row);
            m_nInViewRowEnd = std::max(m_nInViewRowEnd, row + 1);
        }
        BuildColumnRuns();

        m_vCapture.assign(PictureBytes(v.regionWidth, v.regionHeight), 0);
        m_vFullScreen.assign(PictureBytes(m_nScreenWidth, m_nScreenHeight), 0);
    } catch (const std::bad_alloc&) {
        // A grid whose tables were only partly made would be read past their ends: none at all.
        FreeCaptureSurfaces();
        m_bOutOfMemory = true;
        return false;
    }
    return true;
}

void CCaptureGrid::BuildColumnRuns() {
    const int width = m_view.viewWidth;
    const int64_t bs = m_nBlockSize;
    int j = 0;
    while (j < width) {
        const int64_t gx = j + static_cast<int64_t>(m_view.regionX);
        ColumnRun run;
        run.first = j;
        int64_t end = width;  // first view column after the run
        if (gx < 0) {
            end = std::min<int64_t>(width, j - gx);
        } else if (gx / bs < m_nBlocksPerRow) {
            run.blockColumn = static_cast<int32_t>(gx / bs);
            end = std::min<int64_t>(width, j + (bs - gx % bs));
        }
        run.count = static_cast<int>(end - j);
        m_vColumnRuns.push_back(run);
        j = static_cast<int>(end);
    }
}

bool CCaptureGrid::CreateCaptureSurfaces() {
    FreeCaptureSurfaces();
    m_bOutOfMemory = false;
    // The reference starts black: the next frame must look at every pixel.
    m_bWholeNext = true;
    int width = 0;
    int height = 0;
    if (!m_rScreen.GetScreenSize(width, height) || width < 1 || height < 1) return false;
    m_nScreenWidth = width;
    m_nScreenHeight = height;
    m_nBlockSize = EffectiveBlockSize(width, height, m_rConfig.blockSize);
    FitViewToScreen();
    LUMIVO_DCHECK(m_nBlockSize >= 1 && m_view.viewWidth >= 1 && m_view.viewHeight >= 1);
    LUMIVO_DCHECK(m_view.regionWidth >= 1 && m_view.regionHeight >= 1);
    if (!Allocate()) return false;
    try {
        return CaptureRegion();
    } catch (const std::bad_alloc&) {  // the screen's own buffer for the copy
        FreeCaptureSurfaces();
        m_bOutOfMemory = true;
        return false;
    }
}

bool CCaptureGrid::CaptureRegion() {
    if (m_vCapture.empty()) return false;
    return m_rScreen.CopyRect(m_view.regionX, m_view.regionY, m_view.regionWidth,
                              m_view.regionHeight, m_vCapture.data());
}

void CCaptureGrid::TakeScreenChanges(bool whole) {
    m_rScreen.TakeChanges(m_report);
    m_changes.Clear(m_view.regionWidth, m_view.regionHeight);
    if (whole || m_bWholeNext || !m_report.known || m_report.rects.size() > kMaxReportRects) {
        m_changes.MarkAll();
    } else {
        for (const ScreenRect& r : m_report.rects) m_changes.Add(r, m_view.regionX, m_view.regionY);
    }
    m_bWholeNext = false;
}

bool CCaptureGrid::CaptureChanges() {
    bool ok = HasCaptureSurface();
    if (ok && m_changes.IsAll()) {
        ok = CaptureRegion();
    } else if (ok) {
        for (const ScreenRect& r : m_changes.Rects()) ok = CopyChangedRect(r) && ok;
    }
    if (!ok) m_bWholeNext = true;  // what was not copied must not be forgotten
    return ok;
}

bool CCaptureGrid::CopyChangedRect(const ScreenRect& rect) {
    // The capture surface is bottom-up: the rectangle's bottom row lands on this row, and the
    // screen writes its rows a region row apart, straight into their place.
    const PixelView surface =
        PackedView(m_vCapture.data(), m_view.regionWidth, m_view.regionHeight);
    const PixelView target =
        surface.Part(rect.x, m_view.regionHeight - rect.y - rect.height, rect.width, rect.height);
    return m_rScreen.CopyRectTo(m_view.regionX + rect.x, m_view.regionY + rect.y, target);
}

bool CCaptureGrid::CaptureFullScreen() {
    if (m_vFullScreen.empty()) return false;
    return m_rScreen.CopyRect(0, 0, m_nScreenWidth, m_nScreenHeight, m_vFullScreen.data());
}

bool CCaptureGrid::CanRise(int32_t p, int32_t frame) const {
    const size_t k = Index(p);
    // Never sent: due anyway. Raised in this frame already: at most once per frame.
    return m_vLastSentVersion[k] != 0 && m_vLastBumpedFrame[k] != frame;
}

void CCaptureGrid::Raise(int32_t p, int32_t frame) {
    const size_t k = Index(p);
    if (++m_vBlockVersion[k] == 0) m_vBlockVersion[k] = 1;  // 0 is never a version
    m_vLastBumpedFrame[k] = frame;
}

void CCaptureGrid::DetectChanges(const uint8_t* viewImage, int32_t frame) {
    DetectChangesIn(viewImage, frame, 0, m_view.viewWidth, 0, m_view.viewHeight);
}

void CCaptureGrid::DetectChangesIn(const uint8_t* viewImage, int32_t frame, int firstColumn,
                                   int endColumn, int firstRow, int endRow) {
    if (viewImage == nullptr || m_vReference.empty()) return;
    firstColumn = std::clamp(firstColumn, 0, m_view.viewWidth);
    endColumn = std::clamp(endColumn, firstColumn, m_view.viewWidth);
    firstRow = std::clamp(firstRow, 0, m_view.viewHeight);
    endRow = std::clamp(endRow, firstRow, m_view.viewHeight);
    if (firstColumn == endColumn) return;
    const size_t rowBytes = static_cast<size_t>(m_view.viewWidth) * kBytesPerPixel;
    const size_t spanOffset = static_cast<size_t>(firstColumn) * kBytesPerPixel;
    const size_t spanBytes = static_cast<size_t>(endColumn - firstColumn) * kBytesPerPixel;
    // The column runs that meet the span, and how far the first one reaches into it.
    auto run = std::upper_bound(m_vColumnRuns.begin(), m_vColumnRuns.end(), firstColumn,
                                [](int column, const ColumnRun& r) { return column < r.first; });
    if (run != m_vColumnRuns.begin()) --run;
    for (int i = firstRow; i < endRow; ++i) {
        const uint8_t* src = viewImage + i * rowBytes + spanOffset;
        uint8_t* ref = m_vReference.data() + i * rowBytes + spanOffset;
        // Most rows of a desktop do not change: one compare settles them.
        if (std::memcmp(src, ref, spanBytes) == 0) continue;
        const int64_t gy = i + static_cast<int64_t>(m_view.regionY);
        // Pixels outside the grid have no block to mark; they are only copied.
        if (gy >= 0 && gy / m_nBlockSize < m_nBlocksPerColumn) {
            const auto rowBase = static_cast<int32_t>(gy / m_nBlockSize) * m_nBlocksPerRow;
            for (auto r = run; r != m_vColumnRuns.end() && r->first < endColumn; ++r) {
                if (r->blockColumn < 0) continue;
                const int32_t p = rowBase + r->blockColumn;
                // Only blocks that can still rise in this frame, or whose image could not be
                // made, need their pixels compared.
                uint8_t& failed = m_vEncodeFailed[Index(p)];
                const bool canRise = CanRise(p, frame);
                if (!canRise && failed == 0) continue;
                const int first = std::max(r->first, firstColumn);
                const int end = std::min(r->first + r->count, endColumn);
                const size_t offset = static_cast<size_t>(first - firstColumn) * kBytesPerPixel;
                const size_t bytes = static_cast<size_t>(end - first) * kBytesPerPixel;
                if (std::memcmp(src + offset, ref + offset, bytes) == 0) continue;
                failed = 0;  // new pixels may encode
                if (canRise) Raise(p, frame);
            }
        }
        std::memcpy(ref, src, spanBytes);
    }
}

std::optional<CCaptureGrid::BlockRect> CCaptureGrid::ComputeBlockRect(int32_t p) const {
    const int64_t bs = m_nBlockSize;
    const int64_t column = p % m_nBlocksPerRow;
    const int64_t row = p / m_nBlocksPerRow;
    int64_t x = column * bs - m_view.regionX;
    int64_t y = row * bs - m_view.regionY;
    int64_t width = bs;
    int64_t height = bs;
    // Cut by the left or bottom edge of the view.
    if (x < 0 && x > -bs) {
        width = bs + x;
        x = 0;
    }
    if (y < 0 && y > -bs) {
        height = bs + y;
        y = 0;
    }
    if (x < 0 || y < 0 || x >= m_view.viewWidth || y >= m_view.viewHeight) return std::nullopt;
    // Cut by the right or top edge.
    width = std::min<int64_t>(width, m_view.viewWidth - x);
    height = std::min<int64_t>(height, m_view.viewHeight - y);
    return BlockRect{static_cast<int>(x), static_cast<int>(y), static_cast<int>(width),
                     static_cast<int>(height)};
}

std::optional<ConstPixelView> CCaptureGrid::BlockView(int32_t p) const {
    if (p < 0 || p >= GetBlockCount() || m_vReference.empty()) return std::nullopt;
    // Most blocks of a large screen lie outside a small view; the pass asks for them every frame.
    if (!m_vInView[Index(p)]) return std::nullopt;
    const BlockRect r = *ComputeBlockRect(p);
    return PackedView(m_vReference.data(), m_view.viewWidth, m_view.viewHeight)
        .Part(r.x, r.y, r.width, r.height);
}

std::optional<BlockExtent> CCaptureGrid::ReadBlockImage(int32_t p) {
    const std::optional<ConstPixelView> block = BlockView(p);
    if (!block) return std::nullopt;
    const size_t blockRowBytes = block->RowBytes();
    LUMIVO_DCHECK(static_cast<size_t>(block->height) * blockRowBytes <= m_vBlockImage.size());
    for (int k = 0; k < block->height; ++k) {
        std::memcpy(m_vBlockImage.data() + k * blockRowBytes, block->Row(k), blockRowBytes);
    }
    return BlockExtent{block->width, block->height};
}

int32_t CCaptureGrid::NextBlockInView(int32_t p) const {
    const int32_t count = GetBlockCount();
    if (p >= count || m_nInViewColumn >= m_nInViewColumnEnd) return count;
    p = std::max(p, 0);
    int32_t row = p / m_nBlocksPerRow;
    int32_t column = p % m_nBlocksPerRow;
    if (row < m_nInViewRow) {
        row = m_nInViewRow;
        column = m_nInViewColumn;
    } else if (column >= m_nInViewColumnEnd) {
        ++row;
        column = m_nInViewColumn;
    } else {
        column = std::max(column, m_nInViewColumn);
    }
    if (row >= m_nInViewRowEnd) return count;
    return row * m_nBlocksPerRow + column;
}

void CCaptureGrid::ApplyVerifyBlocks(const uint8_t* list, int32_t length) {
    const int32_t count = GetBlockCount();
    if (list == nullptr || count <= 0 || length != count) return;
    for (size_t k = 0; k < static_cast<size_t>(count); ++k) {
        if (list[k] == 0 || m_vBlockVersion[k] == 0 || list[k] != m_vBlockVersion[k]) {
            m_vLastSentVersion[k] = 0;
        }
    }
}

void CCaptureGrid::MarkEncodeFailed(int32_t p) {
    m_vEncodeFailed[Index(p)] = 1;
}

void CCaptureGrid::MarkSent(int32_t p, uint32_t holdoffStart) {
    const size_t k = Index(p);
    m_vLastSentVersion[k] = m_vBlockVersion[k];
    m_vHoldoffStart[k] = holdoffStart;
}

}  // namespace lumivo
