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
// The AVX2 kernel is chosen at run time. Not on Windows: GCC there cannot align the stack for
// 256-bit spills.
#if defined(__GNUC__) && !defined(_WIN32)
#include <immintrin.h>
#define LUMIVO_SCALER_AVX2 1
#endif
#endif

// How the tables work. The samples of destination pixel (j, i) form one running sequence of
// ceil(sx) * ceil(sy) x positions that depends only on j, and ceil(sy) y positions that depend only
// on i. Consecutive sub-rows of a row that truncate to the same source row form a run; within a run
// the x positions climb by 0.4, so the columns they hit are contiguous and each one is hit at most
// a few times. For every run and column j the tables hold those hit counts as 16-bit weights of
// 16-byte loads of five source pixels (chunks); a destination pixel is then a handful of
// multiply-adds instead of a floating-point walk. Both the x and the y walks are done once per
// geometry with exactly the arithmetic of the sampling rule, so the results are the same to the
// bit.
//
// The row kernels take destination columns in pairs (two independent sums in flight, or one
// 256-bit register), and walk the chunks of all row groups of a destination row as one flat list:
// every pair of the row then runs the same loop, which the branch predictor learns.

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

}  // namespace

bool CBoxScaler::Scale(const uint8_t* src, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth,
                       int dstHeight) {
    if (src == nullptr || dst == nullptr || srcWidth < 1 || srcHeight < 1 || dstWidth < 1 ||
        dstHeight < 1) {
        return false;
    }
    return ScaleRows(src, srcWidth, srcHeight, dst, dstWidth, dstHeight, 0, dstHeight);
}

bool CBoxScaler::ScaleRows(const uint8_t* src, int srcWidth, int srcHeight, uint8_t* dst,
                           int dstWidth, int dstHeight, int firstRow, int endRow) {
    if (src == nullptr || dst == nullptr || srcWidth < 1 || srcHeight < 1 || dstWidth < 1 ||
        dstHeight < 1) {
        return false;
    }
    Prepare(srcWidth, srcHeight, dstWidth, dstHeight);
    firstRow = std::clamp(firstRow, 0, dstHeight);
    endRow = std::clamp(endRow, firstRow, dstHeight);
    if (m_bTabled) {
        ScaleTabled(src, dst, firstRow, endRow);
    } else {
        ScaleDirect(src, dst, firstRow, endRow);
    }
    return true;
}

std::pair<int, int> CBoxScaler::RowsReading(int srcWidth, int srcHeight, int dstWidth,
                                            int dstHeight, int firstSourceRow, int endSourceRow) {
    if (srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1 ||
        firstSourceRow >= endSourceRow) {
        return {0, 0};
    }
    Prepare(srcWidth, srcHeight, dstWidth, dstHeight);
    // Both spans only grow with the row, so the rows that meet the band are one stretch: from
    // the first whose span ends at or above the band's first row, to before the first whose
    // span starts at or above the band's end.
    const auto first = std::partition_point(m_vRowSpanLast.begin(), m_vRowSpanLast.end(),
                                            [&](int last) { return last < firstSourceRow; }) -
                       m_vRowSpanLast.begin();
    const auto end = std::partition_point(m_vRowSpanFirst.begin(), m_vRowSpanFirst.end(),
                                          [&](int f) { return f < endSourceRow; }) -
                     m_vRowSpanFirst.begin();
    if (end <= first) return {0, 0};
    return {static_cast<int>(first), static_cast<int>(end)};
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
    BuildRowSpans();
#if LUMIVO_SCALER_SSE2
    const uint64_t rowTableBytes =
        static_cast<uint64_t>(dstHeight) * (m_nStepsY + 1) * (sizeof(RowGroup) + 1);
    const uint64_t sourceRowBytes = static_cast<uint64_t>(srcWidth) * kBytesPerPixel;
    if (m_nStepsX * m_nStepsY <= kMaxTabledSamples && rowTableBytes <= kMaxTableBytes &&
        sourceRowBytes <= static_cast<uint64_t>(INT32_MAX)) {
        BuildRowGroups();
        m_bTabled = BuildRunChunks();
    }
#endif
    if (!m_bTabled) {
        // Keep no tables of a geometry the walk serves.
        m_vRowStart = {};
        m_vRowGroups = {};
        m_vRowNeedsSafeLoad = {};
        m_vRunFirst = {};
        m_vRunEnd = {};
        m_vRunChunks = {};
        m_vRunChunkBase = {};
        m_vChunks = {};
        m_vInverse = {};
        m_vLoadPlan = {};
    }
}

void CBoxScaler::BuildRowSpans() {
    m_vRowSpanFirst.assign(m_nDstHeight, 0);
    m_vRowSpanLast.assign(m_nDstHeight, 0);
    int previousLast = 0;
    for (int i = 0; i < m_nDstHeight; ++i) {
        double y = StartPosition(i, m_fScaleY);
        int64_t first = -1;
        int64_t last = -1;
        for (uint64_t k = 0; k < m_nStepsY; ++k, y += kStep) {
            const int64_t row = Truncate(y, m_nSrcHeight);
            if (row < 0) continue;
            if (first < 0) first = row;
            last = row;
        }
        // A row that samples no source row at all stands at its neighbour's end, which keeps
        // both spans from falling; it may then be counted as reading that row, never missed.
        if (first < 0) first = last = previousLast;
        m_vRowSpanFirst[i] = static_cast<int>(first);
        m_vRowSpanLast[i] = static_cast<int>(last);
        previousLast = static_cast<int>(last);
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

bool CBoxScaler::BuildRunChunks() {
    const size_t runs = m_vRunFirst.size();
    m_nPairs = (static_cast<size_t>(m_nDstWidth) + 1) / 2;
    const uint64_t samples = m_nStepsX * m_nStepsY;
    std::vector<int64_t> columns(samples);
    auto walkColumn = [&](int j) {
        double x = StartPosition(j, m_fScaleX);
        for (uint64_t s = 0; s < samples; ++s, x += kStep) columns[s] = Truncate(x, m_nSrcWidth);
    };
    // First and last source column a run of the walked column hits (-1 when none).
    auto runSpan = [&](size_t run, int64_t& first, int64_t& last) {
        first = last = -1;
        for (uint64_t s = m_vRunFirst[run] * m_nStepsX; s < m_vRunEnd[run] * m_nStepsX; ++s) {
            if (columns[s] < 0) continue;
            if (first < 0) first = columns[s];
            last = columns[s];
        }
    };

    // Every column gives a run the same number of chunks, so that all column pairs of a row run
    // the same loop; a loop whose length changed from pair to pair would be mispredicted.
    m_vRunChunks.assign(runs, 1);
    for (int j = 0; j < m_nDstWidth; ++j) {
        walkColumn(j);
        for (size_t r = 0; r < runs; ++r) {
            int64_t first, last;
            runSpan(r, first, last);
            if (first < 0) continue;
            const auto chunks = static_cast<uint32_t>((last - first) / kChunkPixels + 1);
            m_vRunChunks[r] = std::max(m_vRunChunks[r], chunks);
        }
    }
    m_vRunChunkBase.assign(runs, 0);
    uint64_t chunksPerPair = 0;
    for (size_t r = 0; r < runs; ++r) {
        m_vRunChunkBase[r] = static_cast<size_t>(chunksPerPair * m_nPairs);
        chunksPerPair += m_vRunChunks[r];
    }
    const uint64_t tableBytes = m_nPairs * chunksPerPair * sizeof(Chunk);
    if (tableBytes > kMaxTableBytes) return false;

    m_vChunks.assign(static_cast<size_t>(chunksPerPair * m_nPairs), Chunk{});
    int64_t maxOffset = 0;
    for (int j = 0; j < m_nDstWidth; ++j) {
        walkColumn(j);
        const size_t pair = static_cast<size_t>(j) / 2;
        const int p = j % 2;
        for (size_t r = 0; r < runs; ++r) {
            // Chunk c of the pair.
            auto chunk = [&](int64_t c) -> Chunk& {
                return m_vChunks[m_vRunChunkBase[r] + static_cast<size_t>(c) * m_nPairs + pair];
            };
            int64_t first, last;
            runSpan(r, first, last);
            // The loads start at the first column hit, moved left where they would run past the
            // row end, so that the loads of short rows stay inside the picture.
            const int64_t span = int64_t{kChunkPixels} * m_vRunChunks[r];
            const int64_t start =
                first < 0 ? 0 : std::min(first, std::max<int64_t>(0, m_nSrcWidth - span));
            for (uint32_t c = 0; c < m_vRunChunks[r]; ++c) {
                const int64_t offset = (start + int64_t{kChunkPixels} * c) * kBytesPerPixel;
                chunk(c).offset[p] = static_cast<int32_t>(offset);
                maxOffset = std::max(maxOffset, offset);
            }
            uint32_t& hits = chunk(0).hits[p];
            for (uint64_t s = m_vRunFirst[r] * m_nStepsX; s < m_vRunEnd[r] * m_nStepsX; ++s) {
                if (columns[s] < 0) continue;
                const int64_t pos = columns[s] - start;
                Chunk& hit = chunk(pos / kChunkPixels);
                for (int ch = 0; ch < kBytesPerPixel; ++ch) {
                    const int64_t byte = pos % kChunkPixels * kBytesPerPixel + ch;
                    ++(byte < 8 ? hit.lo[p][byte] : hit.hi[p][byte - 8]);
                }
                ++hits;
            }
        }
    }

    // A row whose loads could reach past the end of the source checks every load.
    const size_t sourceBytes =
        static_cast<size_t>(m_nSrcWidth) * static_cast<size_t>(m_nSrcHeight) * kBytesPerPixel;
    m_vRowNeedsSafeLoad.assign(m_nDstHeight, 0);
    size_t busiest = 0;
    for (int i = 0; i < m_nDstHeight; ++i) {
        size_t loads = 0;
        for (uint32_t g = m_vRowStart[i]; g < m_vRowStart[i + 1]; ++g) {
            loads += m_vRunChunks[m_vRowGroups[g].run];
            if (m_vRowGroups[g].rowOffset + static_cast<size_t>(maxOffset) + kChunkBytes >
                sourceBytes) {
                m_vRowNeedsSafeLoad[i] = 1;
            }
        }
        busiest = std::max(busiest, loads);
    }
    m_vLoadPlan.resize(busiest);

    // 1 / hits for the truncated mean; no samples give 0 (black).
    m_vInverse.assign(samples + 1, 0.0f);
    for (uint64_t d = 1; d <= samples; ++d) m_vInverse[d] = 1.0f / static_cast<float>(d);
    return true;
}

#if LUMIVO_SCALER_SSE2
namespace {

// What a row kernel needs besides the loads of its row.
struct RowTarget {
    const uint8_t* src;
    size_t sourceBytes;
    const float* inverse;  // indexed by sample count
    size_t pairs;          // destination column pairs
    size_t width;          // destination columns
    uint8_t* out;          // the destination row
};

// The 16 bytes at offset `at` of a picture of `size` bytes; bytes past its end read as 0.
template <bool kBounded>
inline __m128i LoadChunk(const uint8_t* picture, size_t at, size_t size) {
    if constexpr (kBounded) {
        if (at + kChunkBytes > size) {
            alignas(16) uint8_t buffer[kChunkBytes] = {};
            if (at < size) std::memcpy(buffer, picture + at, size - at);
            return _mm_load_si128(reinterpret_cast<const __m128i*>(buffer));
        }
    }
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(picture + at));
}

// Stores the pixels of column pair q, each in the low three bytes. A fourth byte stored lands on
// the next pixel, which is written after it; only the last pair of a row may end the row.
inline void StorePair(const RowTarget& t, size_t q, uint32_t pixel0, uint32_t pixel1) {
    uint8_t* out = t.out + 2 * q * kBytesPerPixel;
    if (2 * q + 2 < t.width) {
        std::memcpy(out, &pixel0, 4);
        std::memcpy(out + kBytesPerPixel, &pixel1, 4);
        return;
    }
    std::memcpy(out, &pixel0, kBytesPerPixel);
    if (2 * q + 1 < t.width) std::memcpy(out + kBytesPerPixel, &pixel1, kBytesPerPixel);
}

// The weighted 16-bit sums of the loads of a pixel come in lo/hi, lane k holding byte k / k + 8:
// blue in bytes 0, 3, 6, 9, 12, green in 1, 4, 7, 10, 13, red in 2, 5, 8, 11, 14 (byte 15 has
// weight 0). Adds them into the three channel sums in lanes 0 to 2.
inline __m128i ChannelSums(__m128i lo, __m128i hi) {
    const __m128i u = _mm_add_epi16(lo, _mm_srli_si128(hi, 2));
    __m128i t = _mm_add_epi16(u, _mm_srli_si128(u, 6));
    t = _mm_add_epi16(t, _mm_srli_si128(u, 12));
    return _mm_add_epi16(t, _mm_slli_si128(hi, 4));
}

// Truncated mean: (sum + 0.5) / hits in single precision lands strictly inside (q, q + 1) for
// sums up to 255 * 257, so truncation gives the integer quotient. Returns the three channel means
// in the low three bytes.
inline uint32_t MeanPixel(__m128i lo, __m128i hi, float inverse) {
    const __m128i zero = _mm_setzero_si128();
    const __m128 sums = _mm_cvtepi32_ps(_mm_unpacklo_epi16(ChannelSums(lo, hi), zero));
    const __m128 mean = _mm_mul_ps(_mm_add_ps(sums, _mm_set1_ps(0.5f)), _mm_set1_ps(inverse));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(_mm_cvttps_epi32(mean), zero), zero);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
}

// One destination row, two columns at a time: the same loops, twice the independent work.
// (Plan is CBoxScaler::LoadPlan, a private type, hence the template parameter.)
template <bool kBounded, class Plan>
void ScaleRowSse2(const Plan* plan, size_t loads, const RowTarget t) {
    const __m128i zero = _mm_setzero_si128();
    for (size_t q = 0; q < t.pairs; ++q) {
        __m128i lo0 = zero, hi0 = zero, lo1 = zero, hi1 = zero;
        uint32_t hits0 = 0, hits1 = 0;
        for (const Plan* p = plan; p != plan + loads; ++p) {
            const auto& chunk = p->chunks[q];
            hits0 += chunk.hits[0];
            hits1 += chunk.hits[1];
            const size_t at0 = p->rowOffset + static_cast<size_t>(chunk.offset[0]);
            const size_t at1 = p->rowOffset + static_cast<size_t>(chunk.offset[1]);
            const auto* w = reinterpret_cast<const __m128i*>(chunk.lo);  // lo[0..1], hi[0..1]
            const __m128i v0 = LoadChunk<kBounded>(t.src, at0, t.sourceBytes);
            const __m128i v1 = LoadChunk<kBounded>(t.src, at1, t.sourceBytes);
            lo0 = _mm_add_epi16(lo0, _mm_mullo_epi16(_mm_unpacklo_epi8(v0, zero), w[0]));
            lo1 = _mm_add_epi16(lo1, _mm_mullo_epi16(_mm_unpacklo_epi8(v1, zero), w[1]));
            hi0 = _mm_add_epi16(hi0, _mm_mullo_epi16(_mm_unpackhi_epi8(v0, zero), w[2]));
            hi1 = _mm_add_epi16(hi1, _mm_mullo_epi16(_mm_unpackhi_epi8(v1, zero), w[3]));
        }
        StorePair(t, q, MeanPixel(lo0, hi0, t.inverse[hits0]),
                  MeanPixel(lo1, hi1, t.inverse[hits1]));
    }
}

#if LUMIVO_SCALER_AVX2
// The same with both columns of a pair in one register, column 0 in the low 128-bit lane and
// column 1 in the high one; every step above stays within its lane.
template <bool kBounded, class Plan>
__attribute__((target("avx2"))) void ScaleRowAvx2(const Plan* plan, size_t loads,
                                                  const RowTarget t) {
    const __m256i zero = _mm256_setzero_si256();
    for (size_t q = 0; q < t.pairs; ++q) {
        __m256i lo = zero, hi = zero;
        uint32_t hits0 = 0, hits1 = 0;
        for (const Plan* p = plan; p != plan + loads; ++p) {
            const auto& chunk = p->chunks[q];
            hits0 += chunk.hits[0];
            hits1 += chunk.hits[1];
            const size_t at0 = p->rowOffset + static_cast<size_t>(chunk.offset[0]);
            const size_t at1 = p->rowOffset + static_cast<size_t>(chunk.offset[1]);
            const __m256i v = _mm256_inserti128_si256(
                _mm256_castsi128_si256(LoadChunk<kBounded>(t.src, at0, t.sourceBytes)),
                LoadChunk<kBounded>(t.src, at1, t.sourceBytes), 1);
            // The chunks are 16-byte aligned only.
            const __m256i wlo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk.lo));
            const __m256i whi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk.hi));
            lo = _mm256_add_epi16(lo, _mm256_mullo_epi16(_mm256_unpacklo_epi8(v, zero), wlo));
            hi = _mm256_add_epi16(hi, _mm256_mullo_epi16(_mm256_unpackhi_epi8(v, zero), whi));
        }
        const __m256i u = _mm256_add_epi16(lo, _mm256_srli_si256(hi, 2));
        __m256i sums = _mm256_add_epi16(u, _mm256_srli_si256(u, 6));
        sums = _mm256_add_epi16(sums, _mm256_srli_si256(u, 12));
        sums = _mm256_add_epi16(sums, _mm256_slli_si256(hi, 4));
        const __m256 inverse =
            _mm256_set_m128(_mm_set1_ps(t.inverse[hits1]), _mm_set1_ps(t.inverse[hits0]));
        const __m256 mean =
            _mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(_mm256_unpacklo_epi16(sums, zero)),
                                        _mm256_set1_ps(0.5f)),
                          inverse);
        const __m256i bytes =
            _mm256_packus_epi16(_mm256_packs_epi32(_mm256_cvttps_epi32(mean), zero), zero);
        StorePair(t, q, static_cast<uint32_t>(_mm256_extract_epi32(bytes, 0)),
                  static_cast<uint32_t>(_mm256_extract_epi32(bytes, 4)));
    }
}

bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif

}  // namespace
#endif

void CBoxScaler::ScaleTabled(const uint8_t* src, uint8_t* dst, int firstRow, int endRow) {
#if LUMIVO_SCALER_SSE2
    const size_t width = static_cast<size_t>(m_nDstWidth);
    RowTarget target{
        src,
        static_cast<size_t>(m_nSrcWidth) * static_cast<size_t>(m_nSrcHeight) * kBytesPerPixel,
        m_vInverse.data(),
        m_nPairs,
        width,
        dst + static_cast<size_t>(firstRow) * width * kBytesPerPixel};
#if LUMIVO_SCALER_AVX2
    const bool avx2 = m_eKernel == Kernel::Widest && HasAvx2();
#endif
    LoadPlan* plan = m_vLoadPlan.data();
    for (int i = firstRow; i < endRow; ++i, target.out += width * kBytesPerPixel) {
        size_t loads = 0;
        for (uint32_t g = m_vRowStart[i]; g < m_vRowStart[i + 1]; ++g) {
            const RowGroup& group = m_vRowGroups[g];
            const size_t count = m_vRunChunks[group.run];
            const Chunk* chunks = m_vChunks.data() + m_vRunChunkBase[group.run];
            for (size_t c = 0; c < count; ++c) {
                plan[loads++] = {group.rowOffset, chunks + c * m_nPairs};
            }
        }
        const bool bounded = m_vRowNeedsSafeLoad[i] != 0;
#if LUMIVO_SCALER_AVX2
        if (avx2) {
            bounded ? ScaleRowAvx2<true>(plan, loads, target)
                    : ScaleRowAvx2<false>(plan, loads, target);
            continue;
        }
#endif
        bounded ? ScaleRowSse2<true>(plan, loads, target)
                : ScaleRowSse2<false>(plan, loads, target);
    }
#else
    ScaleDirect(src, dst, firstRow, endRow);
#endif
}

void CBoxScaler::ScaleDirect(const uint8_t* src, uint8_t* dst, int firstRow, int endRow) const {
    const size_t rowBytes = static_cast<size_t>(m_nSrcWidth) * kBytesPerPixel;
    for (int i = firstRow; i < endRow; ++i) {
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
