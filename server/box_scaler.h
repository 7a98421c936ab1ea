// Box-filter scaling of pictures in the server's pixel layout: 3 bytes per pixel in the order
// blue, green, red, rows packed without padding and stored bottom-up.
//
// The sampling is fixed to the last bit because it decides which pixels the client sees. The
// factors sx = source width / destination width and sy = source height / destination height are
// single precision; the step is the single-precision value nearest 0.4; positions are doubles.
// Destination pixel (j, i) starts at x = j*sx - sx*0.5*step, y = i*sy - sy*0.5*step and walks
// ceil(sy) sub-rows of ceil(sx) samples, adding the step to x after every sample and to y after
// every sub-row; x runs on across sub-rows. A sample lands on source pixel (trunc x, trunc y) when
// that lies inside the source. The pixel is the truncated mean of its samples, black with none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace lumivo {

// Scales pictures with the box filter above. The sampling tables of one geometry (source and
// destination sizes) are built on first use and kept while the geometry repeats, so a scaler
// owned by the frame loop allocates nothing per frame.
class CBoxScaler {
  public:
    // Which row kernel runs on x86-64: the widest the processor offers (AVX2 where present), or
    // the SSE2 baseline that every x86-64 processor has. Other processors walk the samples.
    enum class Kernel { Widest, Baseline };

    CBoxScaler() = default;
    explicit CBoxScaler(Kernel kernel) : m_eKernel(kernel) {}

    // Scales src (srcWidth x srcHeight) into dst (dstWidth x dstHeight). Returns false and leaves
    // dst untouched when a pointer is null or any size is below 1.
    bool Scale(const uint8_t* src, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth,
               int dstHeight);
    // Writes only destination rows firstRow .. endRow - 1 (row 0 at the bottom, clipped to the
    // picture), exactly as Scale writes them; the other rows are left as they are. False as for
    // Scale.
    bool ScaleRows(const uint8_t* src, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth,
                   int dstHeight, int firstRow, int endRow);
    // The destination rows, as [first, end), among whose samples may be source rows
    // firstSourceRow .. endSourceRow - 1 under this geometry: a row outside it reads none of
    // them. Empty (first == end) when the sizes are below 1 or the source rows are none.
    [[nodiscard]] std::pair<int, int> RowsReading(int srcWidth, int srcHeight, int dstWidth,
                                                  int dstHeight, int firstSourceRow,
                                                  int endSourceRow);

  private:
    // One run of consecutive sub-rows of a destination row that read the same source row.
    struct RowGroup {
        size_t rowOffset;  // byte offset of the source row
        uint32_t run;      // index of the run's sub-row range
    };
    // One 16-byte load (5 pixels x 3 channels, the 16th byte unused) of a run for both
    // destination columns p = 0, 1 of a column pair: where it starts within the source row, and
    // the sample counts as weights. The low and the high 8 bytes of the load widen to 16-bit
    // lanes; lane k of lo[p] weighs byte k, lane k of hi[p] byte k + 8. hits[p] counts the
    // samples of the run that land in the source on its first chunk, 0 on the others.
    struct alignas(16) Chunk {
        int32_t offset[2];
        uint32_t hits[2];
        uint16_t lo[2][8];
        uint16_t hi[2][8];
    };
    // The loads of one destination row, flattened over its row groups so that every column pair
    // runs the same loop: chunk c of a group, for all column pairs.
    struct LoadPlan {
        size_t rowOffset;
        const Chunk* chunks;  // indexed by column pair
    };

    void Prepare(int srcWidth, int srcHeight, int dstWidth, int dstHeight);
    void BuildRowGroups();
    bool BuildRunChunks();
    void BuildRowSpans();
    void ScaleTabled(const uint8_t* src, uint8_t* dst, int firstRow, int endRow);
    void ScaleDirect(const uint8_t* src, uint8_t* dst, int firstRow, int endRow) const;

    Kernel m_eKernel = Kernel::Widest;
    int m_nSrcWidth = 0;
    int m_nSrcHeight = 0;
    int m_nDstWidth = 0;
    int m_nDstHeight = 0;
    float m_fScaleX = 0.0f;
    float m_fScaleY = 0.0f;
    uint64_t m_nStepsX = 0;  // samples per sub-row
    uint64_t m_nStepsY = 0;  // sub-rows per pixel
    bool m_bTabled = false;  // tables built; otherwise the plain sampling walk runs

    // Per destination row, the lowest and the highest source row its sub-rows may land on; both
    // never fall from one row to the next.
    std::vector<int> m_vRowSpanFirst;
    std::vector<int> m_vRowSpanLast;
    std::vector<uint32_t> m_vRowStart;  // dst height + 1 entries into m_vRowGroups
    std::vector<RowGroup> m_vRowGroups;
    std::vector<uint8_t> m_vRowNeedsSafeLoad;  // a 16-byte load of the row could pass the end
    std::vector<uint32_t> m_vRunFirst;         // first sub-row of each run
    std::vector<uint32_t> m_vRunEnd;           // one past its last sub-row
    std::vector<uint32_t> m_vRunChunks;        // loads per column pair, the same for all
    std::vector<size_t> m_vRunChunkBase;       // first chunk of each run in m_vChunks
    size_t m_nPairs = 0;                       // destination columns in pairs, the last padded
    std::vector<Chunk> m_vChunks;              // [run][chunk][column pair]
    std::vector<float> m_vInverse;             // 1 / sample count, 0 for none
    std::vector<LoadPlan> m_vLoadPlan;         // room for the loads of the busiest row
};

// Scales once with a scaler of its own (tables built for this call); see CBoxScaler::Scale.
bool ScaleImage(const uint8_t* src, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth,
                int dstHeight);

}  // namespace lumivo
