/*
 * Builds a whole WAV file in one byte vector: the header first, its sizes computed from the frame
 * count, then the samples. The sample function is called once per frame and channel, and each
 * value is clamped, scaled to the chosen width and appended low byte first.
 */
#include "WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace cadenzo::testing {

void putLittleEndian16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void putLittleEndian32(std::vector<uint8_t>& v, uint32_t x) {
    putLittleEndian16(v, x & 0xFFFF);
    putLittleEndian16(v, x >> 16);
}

namespace {

void putTag(std::vector<uint8_t>& v, const char* tag) {
    for (int i = 0; i < 4; ++i) {
        v.push_back(static_cast<uint8_t>(tag[i]));
    }
}

} // namespace

std::vector<uint8_t> makeWav(const WavFormat& format, size_t frames,
                             const std::function<double(size_t, int)>& sample) {
    const bool isFloat = format.bits < 0;
    const uint16_t sampleBits = static_cast<uint16_t>(std::abs(format.bits));
    const uint16_t formatTag = format.formatTag != 0 ? format.formatTag : (isFloat ? 3 : 1);
    // Bytes per frame over all channels: 16-bit stereo gives 2 * 16 / 8 = 4.
    const uint32_t blockAlign = format.channels * sampleBits / 8u;
    const uint32_t dataBytes = static_cast<uint32_t>(frames) * blockAlign;
    constexpr uint32_t kListChunkBytes = 12; // "LIST", size 4, "INFO"
    std::vector<uint8_t> v;
    putTag(v, "RIFF");
    // The RIFF size leaves out its own tag and size field: 4 for "WAVE", 24 for the format chunk
    // and 8 for the data header make 36. With 44100 frames of 4 bytes it is 176436, or 176448 with
    // the extra chunk.
    putLittleEndian32(v, 36 + dataBytes + (format.chunkBeforeFormat ? kListChunkBytes : 0));
    putTag(v, "WAVE");
    if (format.chunkBeforeFormat) {
        putTag(v, "LIST");
        putLittleEndian32(v, 4);
        putTag(v, "INFO");
    }
    putTag(v, "fmt ");
    putLittleEndian32(v, 16);
    putLittleEndian16(v, formatTag);
    putLittleEndian16(v, format.channels);
    putLittleEndian32(v, format.rate);
    putLittleEndian32(v, format.rate * blockAlign);
    putLittleEndian16(v, static_cast<uint16_t>(blockAlign));
    putLittleEndian16(v, sampleBits);
    putTag(v, "data");
    putLittleEndian32(v, dataBytes);
    for (size_t i = 0; i < frames; ++i) {
        // Channels vary fastest, which interleaves the samples within each frame.
        for (int c = 0; c < format.channels; ++c) {
            double s = std::clamp(sample(i, c), -1.0, 1.0);
            if (isFloat) {
                float f = static_cast<float>(s);
                uint32_t u;
                // Copies the float's bit pattern; a cast would convert its value instead.
                std::memcpy(&u, &f, 4);
                putLittleEndian32(v, u);
            } else if (sampleBits == 8) {
                // Unsigned samples centre on 128, so -1, 0 and 1 become 1, 128 and 255.
                v.push_back(static_cast<uint8_t>(std::lround(s * 127.0) + 128));
            } else if (sampleBits == 16) {
                putLittleEndian16(
                    v, static_cast<uint16_t>(static_cast<int16_t>(std::lround(s * 32767.0))));
            } else if (sampleBits == 24) {
                // Only the low three bytes are kept: -0.5 rounds to -4194304 and is written as 00
                // 00 C0.
                auto x = static_cast<int32_t>(std::lround(s * 8388607.0));
                v.push_back(static_cast<uint8_t>(x));
                v.push_back(static_cast<uint8_t>(x >> 8));
                v.push_back(static_cast<uint8_t>(x >> 16));
            } else {
                putLittleEndian32(
                    v, static_cast<uint32_t>(static_cast<int32_t>(std::lround(s * 2147483647.0))));
            }
        }
    }
    return v;
}

} // namespace cadenzo::testing
