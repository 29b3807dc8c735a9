#pragma once
// The tests' one WAV writer: a RIFF WAVE file built in memory from a sample
// function, in any of the sample formats the readers and the engine take.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace cadenzo::testing {

struct WavFormat {
    uint32_t rate = 44100;
    uint16_t channels = 2;
    // 8 (unsigned), 16, 24, 32 (integer) or -32 (float).
    int bits = 16;
    // The header's format tag; 0 names the samples' own (1 for integers, 3
    // for floats), another value a format the samples are not in.
    uint16_t formatTag = 0;
    // A chunk between "WAVE" and "fmt ": readers that expect the canonical
    // header reject the file, decoders that walk chunks accept it.
    bool chunkBeforeFormat = false;
};

// Appends `x` in little-endian order: the WAV writer's own, for tests that
// build other files (Ogg pages, say) byte by byte.
void putLittleEndian16(std::vector<uint8_t>& v, uint32_t x);
void putLittleEndian32(std::vector<uint8_t>& v, uint32_t x);

// `sample(frame, channel)` gives values in [-1, 1]; others are clipped.
std::vector<uint8_t> makeWav(const WavFormat& format, size_t frames,
                             const std::function<double(size_t, int)>& sample);

} // namespace cadenzo::testing
