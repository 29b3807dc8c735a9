// An Opus packet's length and mode from its first bytes, as the Ogg Opus
// decoder numbers its samples by them: every frame length of the three
// modes, each frame-count code, and the packets that tell none.

#include "decode/OpusPacket.h"

#include <gtest/gtest.h>
#include <vector>

using namespace cadenzo::engine;

namespace {

// A TOC byte: configuration, stereo flag, frame-count code.
uint8_t toc(int config, int code) {
    return static_cast<uint8_t>(config << 3 | code);
}

TEST(OpusPacket, SamplesFromTheTocAndFrameCount) {
    struct Row {
        const char* name;
        std::vector<uint8_t> packet;
        int samples;
        bool celtOnly;
    };
    const Row rows[] = {
        {"SILK 10 ms", {toc(0, 0), 0}, 480, false},
        {"SILK 20 ms", {toc(1, 0), 0}, 960, false},
        {"SILK 40 ms", {toc(6, 0), 0}, 1920, false},
        {"SILK 60 ms", {toc(11, 0), 0}, 2880, false},
        {"hybrid 10 ms", {toc(12, 0), 0}, 480, false},
        {"hybrid 20 ms", {toc(15, 0), 0}, 960, false},
        {"CELT 2.5 ms", {toc(16, 0), 0}, 120, true},
        {"CELT 5 ms", {toc(21, 0), 0}, 240, true},
        {"CELT 10 ms", {toc(26, 0), 0}, 480, true},
        {"CELT 20 ms", {toc(31, 0), 0}, 960, true},
        {"two equal frames (code 1)", {toc(31, 1), 0, 0}, 1920, true},
        {"two frames of their own sizes (code 2)", {toc(1, 2), 1, 0, 0}, 1920, false},
        {"code 3: six frames of 20 ms, 120 ms", {toc(31, 3), 6, 0}, 5760, true},
        {"code 3: three frames of 2.5 ms", {toc(16, 3), 0x80 | 3, 0}, 360, true},
        {"code 3: seven frames of 20 ms, past 120 ms", {toc(31, 3), 7, 0}, 0, true},
        {"code 3: three frames of 60 ms, past 120 ms", {toc(3, 3), 3, 0}, 0, false},
        {"code 3 without its count", {toc(31, 3)}, 0, true},
        {"code 3 with no frames", {toc(31, 3), 0}, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(opusPacketSamples(row.packet.data(), row.packet.size()), row.samples);
        EXPECT_EQ(isCeltOnlyPacket(row.packet.data()), row.celtOnly);
    }
    EXPECT_EQ(opusPacketSamples(nullptr, 0), 0) << "an empty packet";
}

} // namespace
