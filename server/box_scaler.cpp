#include "server/box_scaler.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#define LUMIVO_SCALER_SSE2 1
#endif

// How the tables work. The samples of destination pixel (j, i) form one running sequence of
// ceil(sx) * ceil(sy) x positions that depends only on j, and ceil(sy) y positions that depend only
// on i. Consecutive sub-rows of a row that truncate to the same source row form a run; within a run
// the x positions climb by 0.4, so the columns they hit are contiguous and each one is hit a few
// times. For every column j and run the tables hold those hit counts as weights, five pixels per
// 16-byte load; a destination pixel is then a handful of multiply-adds instead of a floating-point
// walk. Both the x and the y walks are done once per geometry with exactly the arithmetic of the
// sampling rule, so the results are the same to the bit.

namespace lumivo {
namespace {

// The step between samples: the single-precision value nearest 0.4, used as a double.
constexpr double kStep = static_cast<double>(0.4f);
constexpr int kBytesPerPixel = 3;
constexpr int kChunkPixels = 5;  // whole pixels in one 16-byte load
constexpr int kChunkBytes = 16;
// Channel sums are kept in 16-bit lanes: 255 * 257 = 65535 is the largest that fits.
constexpr uint64_t kMaxTabledSamples = 257;
// Tables larger than this cost more than they save; the plain walk runs instead.
constexpr size_t kMaxTableBytes = size_t{64} << 20;

// Iterations of a counter that starts at 0.0, adds 1.0 and repeats while below the factor, run
// once at least when the factor is positive.
uint64_t CounterSteps(float factor) {
    if (!(factor > 0.0f)) return 0;
    return std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(static_cast<double>(factor))));
}

double StartPosition(int index, float factor) {
    const double f = factor;
    return index * f - f * 0.5 * kStep;
}

// The source index a position truncates to (towards zero), or -1 outside 0 .. limit - 1.
int64_t Truncate(double position, int limit) {
    if (position > -1.0 && position < limit) return static_cast<int64_t>(position);
    return -1;
}

#if LUMIVO_SCALER_SSE2
// Loads 16 bytes from p; the safe form never reads at or past end.
template <bool kSafe>
inline __m128i Load16(const uint8_t* p, const uint8_t* end) {
    if constexpr (kSafe) {
        alignas(16) uint8_t buffer[kChunkBytes] = {};
        std::memcpy(buffer, p, std::min<size_t>(kChunkBytes, static_cast<size_t>(end - p)));
        return _mm_load_si128(reinterpret_cast<const __m128i*>(buffer));
    } else {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
}
#endif

}  // namespace

bool CBoxScaler::Scale(const uint8_t* src, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth,
                       int dstHeight) {
    if (src == nullptr || dst == nullptr || srcWidth < 1 || srcHeight < 1 || dstWidth < 1 ||
        dstHeight < 1) {
        return false;
    }
    Prepare(srcWidth, srcHeight, dstWidth, dstHeight);
    if (m_bTabled) {
        ScaleTabled(src, dst);
    } else {
        ScaleDirect(src, dst);
    }
    return true;
}

void CBoxScaler::Prepare(int srcWidth, int srcHeight, int dstWidth, int dstHeight) {
    if (srcWidth == m_nSrcWidth && srcHeight == m_nSrcHeight && dstWidth == m_nDstWidth &&
        dstHeight == m_nDstHeight) {
        return;
    }
    m_nSrcWidth = srcWidth;
    m_nSrcHeight = srcHeight;
    m_nDstWidth = dstWidth;
    m_nDstHeight = dstHeight;
    m_fScaleX = static_cast<float>(static_cast<double>(srcWidth) / dstWidth);
    m_fScaleY = static_cast<float>(static_cast<double>(srcHeight) / dstHeight);
    m_nStepsX = CounterSteps(m_fScaleX);
    m_nStepsY = CounterSteps(m_fScaleY);
    m_bTabled = false;
#if LUMIVO_SCALER_SSE2
    const uint64_t rowTableBytes =
        static_cast<uint64_t>(dstHeight) * (m_nStepsY + 1) * (sizeof(RowGroup) + 1);
    const uint64_t sourceRowBytes = static_cast<uint64_t>(srcWidth) * kBytesPerPixel;
    if (m_nStepsX * m_nStepsY <= kMaxTabledSamples && rowTableBytes <= kMaxTableBytes &&
        sourceRowBytes <= static_cast<uint64_t>(INT32_MAX)) {
        BuildRowGroups();
        m_bTabled = BuildColumnChunks();
    }
#endif
    if (!m_bTabled) {
        // Keep no tables of a geometry the walk serves.
        m_vRowStart = {};
        m_vRowGroups = {};
        m_vRowNeedsSafeLoad = {};
        m_vRunFirst = {};
        m_vRunEnd = {};
        m_vRunChunkBase = {};
        m_vRunChunkCount = {};
        m_vRunSamples = {};
        m_vChunkOffset = {};
        m_vChunkWeights = {};
        m_vInverse = {};
    }
}

void CBoxScaler::BuildRowGroups() {
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> runIds;
    m_vRunFirst.clear();
    m_vRunEnd.clear();
    m_vRowGroups.clear();
    m_vRowStart.assign(1, 0);
    const size_t rowBytes = static_cast<size_t>(m_nSrcWidth) * kBytesPerPixel;
    for (int i = 0; i < m_nDstHeight; ++i) {
        double y = StartPosition(i, m_fScaleY);
        int64_t current = -1;
        uint32_t first = 0;
        auto closeRun = [&](uint32_t end) {
            if (current < 0) return;
            auto [it, added] =
                runIds.try_emplace({first, end}, static_cast<uint32_t>(m_vRunFirst.size()));
            if (added) {
                m_vRunFirst.push_back(first);
                m_vRunEnd.push_back(end);
            }
            m_vRowGroups.push_back({static_cast<size_t>(current) * rowBytes, it->second});
        };
        for (uint32_t k = 0; k < m_nStepsY; ++k, y += kStep) {
            const int64_t row = Truncate(y, m_nSrcHeight);
            if (row != current) {
                closeRun(k);
                current = row;
                first = k;
            }
        }
        closeRun(static_cast<uint32_t>(m_nStepsY));
        m_vRowStart.push_back(static_cast<uint32_t>(m_vRowGroups.size()));
    }
}

bool CBoxScaler::BuildColumnChunks() {
    const size_t runs = m_vRunFirst.size();
    const uint64_t samples = m_nStepsX * m_nStepsY;
    std::vector<int64_t> columns(samples);
    auto walkColumn = [&](int j) {
        double x = StartPosition(j, m_fScaleX);
        for (uint64_t s = 0; s < samples; ++s, x += kStep) columns[s] = Truncate(x, m_nSrcWidth);
    };
    // First and last source column a run of destination column j hits (-1 when none).
    auto runSpan = [&](size_t run, int64_t& first, int64_t& last) {
        first = last = -1;
        for (uint64_t s = m_vRunFirst[run] * m_nStepsX; s < m_vRunEnd[run] * m_nStepsX; ++s) {
            if (columns[s] < 0) continue;
            if (first < 0) first = columns[s];
            last = columns[s];
        }
    };
    auto chunksFor = [](int64_t first, int64_t last) {
        return first < 0 ? uint32_t{0} : static_cast<uint32_t>((last - first) / kChunkPixels + 1);
    };

    // Every column gives a run the same number of chunks (padded with zero weights), so the
    // loops of one destination row have the same trip counts all along.
    m_vRunChunkCount.assign(runs, 0);
    for (int j = 0; j < m_nDstWidth; ++j) {
        walkColumn(j);
        for (size_t r = 0; r < runs; ++r) {
            int64_t first, last;
            runSpan(r, first, last);
            m_vRunChunkCount[r] = std::max(m_vRunChunkCount[r], chunksFor(first, last));
        }
    }
    m_vRunChunkBase.assign(runs, 0);
    uint64_t perColumn = 0;
    for (size_t r = 0; r < runs; ++r) {
        m_vRunChunkBase[r] = static_cast<uint32_t>(perColumn);
        perColumn += m_vRunChunkCount[r];
    }
    const uint64_t tableBytes =
        static_cast<uint64_t>(m_nDstWidth) *
        (perColumn * (sizeof(ChunkWeights) + sizeof(int32_t)) + runs * sizeof(uint32_t));
    if (tableBytes > kMaxTableBytes) return false;
    m_nChunksPerColumn = static_cast<uint32_t>(perColumn);

    const size_t chunks = static_cast<size_t>(m_nDstWidth) * perColumn;
    m_vChunkOffset.assign(chunks, 0);
    m_vChunkWeights.assign(chunks, ChunkWeights{});
    m_vRunSamples.assign(static_cast<size_t>(m_nDstWidth) * runs, 0);
    size_t maxOffset = 0;
    for (int j = 0; j < m_nDstWidth; ++j) {
        walkColumn(j);
        for (size_t r = 0; r < runs; ++r) {
            int64_t first, last;
            runSpan(r, first, last);
            if (first < 0) continue;
            const size_t base = static_cast<size_t>(j) * perColumn + m_vRunChunkBase[r];
            for (uint32_t c = 0; c < chunksFor(first, last); ++c) {
                const size_t offset =
                    static_cast<size_t>(first + c * kChunkPixels) * kBytesPerPixel;
                m_vChunkOffset[base + c] = static_cast<int32_t>(offset);
                maxOffset = std::max(maxOffset, offset);
            }
            uint32_t& hits = m_vRunSamples[static_cast<size_t>(j) * runs + r];
            for (uint64_t s = m_vRunFirst[r] * m_nStepsX; s < m_vRunEnd[r] * m_nStepsX; ++s) {
                if (columns[s] < 0) continue;
                const int64_t pos = columns[s] - first;
                uint16_t* w = m_vChunkWeights[base + pos / kChunkPixels].w;
                for (int ch = 0; ch < kBytesPerPixel; ++ch) {
                    ++w[(pos % kChunkPixels) * kBytesPerPixel + ch];
                }
                ++hits;
            }
        }
    }

    // A row whose loads could reach past the end of the source is read through a bounded copy.
    const size_t sourceBytes =
        static_cast<size_t>(m_nSrcWidth) * static_cast<size_t>(m_nSrcHeight) * kBytesPerPixel;
    m_vRowNeedsSafeLoad.assign(m_nDstHeight, false);
    for (int i = 0; i < m_nDstHeight; ++i) {
        for (uint32_t g = m_vRowStart[i]; g < m_vRowStart[i + 1]; ++g) {
            if (m_vRowGroups[g].rowOffset + maxOffset + kChunkBytes > sourceBytes) {
                m_vRowNeedsSafeLoad[i] = true;
            }
        }
    }

    // 1 / hits for the truncated mean; no samples give 0 (black).
    m_vInverse.assign(samples + 1, 0.0f);
    for (uint64_t d = 1; d <= samples; ++d) m_vInverse[d] = 1.0f / static_cast<float>(d);
    return true;
}

void CBoxScaler::ScaleTabled(const uint8_t* src, uint8_t* dst) const {
#if LUMIVO_SCALER_SSE2
    const size_t runs = m_vRunFirst.size();
    const uint8_t* end =
        src + static_cast<size_t>(m_nSrcWidth) * static_cast<size_t>(m_nSrcHeight) * kBytesPerPixel;
    // Plain pointers: the byte stores below could alias anything a vector holds.
    const int32_t* offsets = m_vChunkOffset.data();
    const ChunkWeights* weights = m_vChunkWeights.data();
    const uint32_t* runSamples = m_vRunSamples.data();
    const uint32_t* runChunkBase = m_vRunChunkBase.data();
    const uint32_t* runChunkCount = m_vRunChunkCount.data();
    const float* inverse = m_vInverse.data();
    const size_t perColumn = m_nChunksPerColumn;
    const int width = m_nDstWidth;
    const __m128i zero = _mm_setzero_si128();
    const __m128 half = _mm_set1_ps(0.5f);
    for (int i = 0; i < m_nDstHeight; ++i) {
        uint8_t* out = dst + static_cast<size_t>(i) * width * kBytesPerPixel;
        const RowGroup* groups = m_vRowGroups.data() + m_vRowStart[i];
        const RowGroup* groupsEnd = m_vRowGroups.data() + m_vRowStart[i + 1];
        auto scaleRow = [&]<bool kSafe>() {
            for (int j = 0; j < width; ++j, out += kBytesPerPixel) {
                __m128i lo = zero;
                __m128i hi = zero;
                uint32_t hits = 0;
                const size_t column = static_cast<size_t>(j) * perColumn;
                const uint32_t* samples = runSamples + static_cast<size_t>(j) * runs;
                for (const RowGroup* g = groups; g != groupsEnd; ++g) {
                    const uint8_t* row = src + g->rowOffset;
                    hits += samples[g->run];
                    const size_t base = column + runChunkBase[g->run];
                    const int32_t* off = offsets + base;
                    const __m128i* w = reinterpret_cast<const __m128i*>(weights + base);
                    for (uint32_t c = runChunkCount[g->run]; c != 0; --c, ++off, w += 2) {
                        const __m128i v = Load16<kSafe>(row + *off, end);
                        lo = _mm_add_epi16(
                            lo, _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), _mm_load_si128(w)));
                        hi = _mm_add_epi16(
                            hi, _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), _mm_load_si128(w + 1)));
                    }
                }
                // Lane k of lo/hi holds byte k / k + 8 of the loads: blue in bytes 0, 3, 6, 9, 12,
                // green in 1, 4, 7, 10, 13, red in 2, 5, 8, 11, 14 (byte 15 has weight 0).
                const __m128i u = _mm_add_epi16(lo, _mm_srli_si128(hi, 2));
                __m128i t = _mm_add_epi16(u, _mm_srli_si128(u, 6));
                t = _mm_add_epi16(t, _mm_srli_si128(u, 12));
                t = _mm_add_epi16(t, _mm_slli_si128(hi, 4));
                // Truncated mean: (sum + 0.5) / hits in single precision lands strictly inside
                // (q, q + 1) for sums up to 255 * 257, so truncation gives the integer quotient.
                const __m128 sums = _mm_cvtepi32_ps(_mm_unpacklo_epi16(t, zero));
                const __m128 mean = _mm_mul_ps(_mm_add_ps(sums, half), _mm_set1_ps(inverse[hits]));
                const __m128i bytes =
                    _mm_packus_epi16(_mm_packs_epi32(_mm_cvttps_epi32(mean), zero), zero);
                const uint32_t pixel = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
                std::memcpy(out, &pixel, kBytesPerPixel);
            }
        };
        if (m_vRowNeedsSafeLoad[i]) {
            scaleRow.template operator()<true>();
        } else {
            scaleRow.template operator()<false>();
        }
    }
#else
    ScaleDirect(src, dst);
#endif
}

void CBoxScaler::ScaleDirect(const uint8_t* src, uint8_t* dst) const {
    const size_t rowBytes = static_cast<size_t>(m_nSrcWidth) * kBytesPerPixel;
    for (int i = 0; i < m_nDstHeight; ++i) {
        for (int j = 0; j < m_nDstWidth; ++j) {
            uint64_t sums[kBytesPerPixel] = {0, 0, 0};
            uint64_t hits = 0;
            double y = StartPosition(i, m_fScaleY);
            double x = StartPosition(j, m_fScaleX);
            // x and y only grow, so once either has left the source no later sample can land.
            for (uint64_t k = 0; k < m_nStepsY && y < m_nSrcHeight && x < m_nSrcWidth;
                 ++k, y += kStep) {
                const int64_t row = Truncate(y, m_nSrcHeight);
                for (uint64_t s = 0; s < m_nStepsX && x < m_nSrcWidth; ++s, x += kStep) {
                    const int64_t col = Truncate(x, m_nSrcWidth);
                    if (row < 0 || col < 0) continue;
                    const uint8_t* p = src + static_cast<size_t>(row) * rowBytes +
                                       static_cast<size_t>(col) * kBytesPerPixel;
                    for (int ch = 0; ch < kBytesPerPixel; ++ch) sums[ch] += p[ch];
                    ++hits;
                }
            }
            uint8_t* out = dst + (static_cast<size_t>(i) * m_nDstWidth + j) * kBytesPerPixel;
            for (int ch = 0; ch < kBytesPerPixel; ++ch) {
                const uint64_t mean = hits >= 2 ? sums[ch] / hits : sums[ch];
                out[ch] = static_cast<uint8_t>(std::min<uint64_t>(mean, 255));
            }
        }
    }
}

bool ScaleImage(const uint8_t* src, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth,
                int dstHeight) {
    CBoxScaler scaler;
    return scaler.Scale(src, srcWidth, srcHeight, dst, dstWidth, dstHeight);
}

}  // namespace lumivo
