// What an Opus packet's first bytes tell (RFC 6716, 3.1): its length in
// samples at 48 kHz and its coding mode, read without decoding it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cadenzo::engine {

// A packet never holds more than 120 ms.
constexpr int kMaxOpusPacketSamples = 5760;

// The samples a packet decodes to, from its TOC byte (the configuration's
// frame length) and its frame count (the TOC's code, and for code 3 the
// count in the second byte); 0 for an empty or malformed packet.
inline int opusPacketSamples(const uint8_t* data, size_t bytes) {
    if (bytes < 1)
        return 0;
    const int config = data[0] >> 3;
    constexpr int kSilkFrames[4] = {480, 960, 1920, 2880}; // 10, 20, 40, 60 ms
    int frame = 0;
    if (config < 12)
        frame = kSilkFrames[config & 3];
    else if (config < 16)
        frame = 480 << (config & 1); // hybrid: 10, 20 ms
    else
        frame = 120 << (config & 3); // CELT: 2.5, 5, 10, 20 ms
    int frames = 1;
    switch (data[0] & 3) {
    case 0:
        break;
    case 1:
    case 2:
        frames = 2;
        break;
    default:
        if (bytes < 2)
            return 0;
        frames = data[1] & 0x3F;
        break;
    }
    const int samples = frame * frames;
    return samples <= kMaxOpusPacketSamples ? samples : 0;
}

// Whether a packet (of at least one byte) is coded in the CELT mode alone:
// configurations 16 to 31; 0 to 11 are SILK, 12 to 15 hybrid.
inline bool isCeltOnlyPacket(const uint8_t* data) {
    return (data[0] >> 3) >= 16;
}

} // namespace cadenzo::engine
