// The bit rates of MPEG audio frames, one table for the file readers and
// the engine's own frame parser.
#pragma once

#include <cstdint>

namespace cadenzo::mpeg {

// kbit/s by [MPEG 1 ? 0 : 1 (MPEG 2 and 2.5)][layer - 1][bit-rate index];
// index 0 (free format) and 15 (invalid) hold 0.
inline constexpr uint16_t kBitratesKbps[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};

// The bit rate of a frame of MPEG 1 (`mpeg1`) or MPEG 2 or 2.5, `layer`
// 1 to 3, bit-rate index `index` 0 to 15.
constexpr uint16_t bitrateKbps(bool mpeg1, int layer, int index) {
    return kBitratesKbps[mpeg1 ? 0 : 1][layer - 1][index];
}

} // namespace cadenzo::mpeg
