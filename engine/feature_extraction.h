#pragma once
// MFCC front end: 13 cepstra (c1-c12, c0) with deltas and accelerations, one 39-float row per
// 10 ms frame, as the acoustic model was trained on.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tav::engine {

struct WaveRecord {
    std::vector<int16_t> samples;
    int32_t sampleCount = 0;
    int32_t channels = 1;
    int32_t sampleRate = 16000;
};

struct FeatureMatrix {
    int32_t rows = 0;
    int32_t columns = 0;
    std::vector<float> data;  // rows x columns, row by row

    static constexpr int32_t kMaxRows = 49999;
    // Makes a zero-filled matrix; false (and an empty matrix) outside 1..kMaxRows rows or without
    // columns.
    bool Make(int32_t r, int32_t c);
    bool empty() const { return rows == 0; }
    float* row(int32_t r) { return &data[static_cast<size_t>(r) * columns]; }
    const float* row(int32_t r) const { return &data[static_cast<size_t>(r) * columns]; }
};

// Number of 10 ms frames for a recording (may be 0 or negative for very short ones).
int64_t FrameCount(int64_t sampleCount, int32_t sampleRate);

// Computes the 39-column feature matrix; empty when the recording gives no frame or too many.
FeatureMatrix ComputeFeatures(const WaveRecord& wave, bool meanNormalise);

}  // namespace tav::engine
