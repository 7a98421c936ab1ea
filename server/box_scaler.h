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
#include <vector>

namespace lumivo {

// Scales pictures with the box filter above. The sampling tables of one geometry (source and
// destination sizes) are built on first use and kept while the geometry repeats, so a scaler
// owned by the frame loop allocates nothing per frame.
class CBoxScaler {
  public:
    // Scales src (srcWidth x srcHeight) into dst (dstWidth x dstHeight). Returns false and leaves
    // dst untouched when a pointer is null or any size is below 1.
    bool Scale(const uint8_t* src, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth,
               int dstHeight);

  private:
    // One run of consecutive sub-rows of a destination row that read the same source row.
    struct RowGroup {
        size_t rowOffset;  // byte offset of the source row
        uint32_t run;      // index into m_vRuns
    };
    // Weights of one 16-byte load: 5 pixels x 3 channels, the 16th byte unused.
    struct alignas(16) ChunkWeights {
        uint16_t w[16];
    };

    void Prepare(int srcWidth, int srcHeight, int dstWidth, int dstHeight);
    void BuildRowGroups();
    bool BuildColumnChunks();
    void ScaleTabled(const uint8_t* src, uint8_t* dst) const;
    void ScaleDirect(const uint8_t* src, uint8_t* dst) const;

    int m_nSrcWidth = 0;
    int m_nSrcHeight = 0;
    int m_nDstWidth = 0;
    int m_nDstHeight = 0;
    float m_fScaleX = 0.0f;
    float m_fScaleY = 0.0f;
    uint64_t m_nStepsX = 0;  // samples per sub-row
    uint64_t m_nStepsY = 0;  // sub-rows per pixel
    bool m_bTabled = false;  // tables built; otherwise the plain sampling walk runs

    std::vector<uint32_t> m_vRowStart;  // dst height + 1 entries into m_vRowGroups
    std::vector<RowGroup> m_vRowGroups;
    std::vector<bool> m_vRowNeedsSafeLoad;  // a 16-byte load of the row could pass the image end
    std::vector<uint32_t> m_vRunFirst;      // first sub-row of each run
    std::vector<uint32_t> m_vRunEnd;        // one past its last sub-row
    std::vector<uint32_t> m_vRunChunkBase;  // chunk position of each run within a column
    std::vector<uint32_t> m_vRunChunkCount;
    uint32_t m_nChunksPerColumn = 0;
    std::vector<uint32_t> m_vRunSamples;  // [column][run]: samples that land in the source
    std::vector<int32_t> m_vChunkOffset;  // [column][chunk]: byte offset within the source row
    std::vector<ChunkWeights> m_vChunkWeights;
    std::vector<float> m_vInverse;  // 1 / sample count, 0 for none
};

// Scales once with a scaler of its own (tables built for this call); see CBoxScaler::Scale.
bool ScaleImage(const uint8_t* src, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth,
                int dstHeight);

}  // namespace lumivo
