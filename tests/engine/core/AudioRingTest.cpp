// The ring between a channel's engine thread and the device, driven from one
// thread: every frame carries its own index (left) and its negation (right),
// so a frame read from the wrong slot shows at once.

#include "core/AudioRing.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

using cadenzo::engine::AudioRing;

namespace {

std::vector<float> framesFrom(uint64_t first, size_t count) {
    std::vector<float> frames(count * 2);
    for (size_t i = 0; i < count; ++i) {
        frames[2 * i] = static_cast<float>(first + i);
        frames[2 * i + 1] = -static_cast<float>(first + i);
    }
    return frames;
}

// The frames the device would take next, at unit gain.
std::vector<float> mixed(const AudioRing& ring, size_t count) {
    std::vector<float> out(count * 2, 0.0f);
    ring.mixInto(out.data(), count, 1, 1, 1, 1, 0);
    return out;
}

struct Traffic {
    const char* name;
    size_t capacity;
    size_t history;
    size_t writeChunk; // frames offered per write
    size_t readChunk;  // frames taken per read
};

const Traffic kTraffic[] = {
    {"reads_smaller_than_writes", 8, 0, 5, 3},
    {"writes_smaller_than_reads", 8, 0, 3, 5},
    {"whole_ring_at_once", 8, 0, 8, 8},
    {"history_kept_behind_reads", 8, 3, 5, 2},
    {"single_frames", 5, 2, 1, 1},
    {"chunks_not_dividing_the_ring", 7, 2, 4, 3},
};

class RingTraffic : public testing::TestWithParam<Traffic> {};

// Many times round the ring in partial writes and reads: whatever was
// written comes out once, in order, and the history behind the read index
// stays readable until the writer needs its slots.
TEST_P(RingTraffic, EveryFrameComesOutOnceInOrderAndTheHistoryHolds) {
    const Traffic& t = GetParam();
    AudioRing ring;
    ring.allocate(t.capacity, t.history);
    uint64_t written = 0;
    uint64_t read = 0;
    for (int round = 0; round < 40; ++round) {
        // The writer may fill every slot that is neither unread nor history.
        const uint64_t keptFrom = read > t.history ? read - t.history : 0;
        ASSERT_EQ(ring.writable(), t.capacity - (written - keptFrom)) << "round " << round;
        const size_t w = std::min(t.writeChunk, ring.writable());
        ring.write(framesFrom(written, w).data(), w);
        written += w;
        ASSERT_EQ(ring.writeIndex(), written);
        ASSERT_EQ(ring.readable(), written - read);

        const size_t r = std::min(t.readChunk, ring.readable());
        ASSERT_EQ(mixed(ring, r), framesFrom(read, r)) << "round " << round;
        ring.advance(r);
        read += r;
        ASSERT_EQ(ring.readIndex(), read);

        const size_t held = static_cast<size_t>(std::min<uint64_t>(read, t.history));
        std::vector<float> history(held * 2);
        ASSERT_TRUE(ring.copyHistory(read, held, history.data())) << "round " << round;
        ASSERT_EQ(history, framesFrom(read - held, held)) << "round " << round;
    }
    EXPECT_GT(written, 4 * t.capacity) << "the traffic went round the ring a few times";
}

INSTANTIATE_TEST_SUITE_P(Cases, RingTraffic, testing::ValuesIn(kTraffic),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioRing, HistoryCopiesFailForFramesNotHeld) {
    AudioRing ring;
    ring.allocate(4, 0);
    ring.write(framesFrom(0, 4).data(), 4);
    ring.advance(4);
    ring.write(framesFrom(4, 4).data(), 4); // frames 0..3 overwritten by 4..7
    std::vector<float> out(8 * 2);
    struct Row {
        uint64_t end;
        size_t count;
        bool held;
    };
    const Row rows[] = {
        {8, 4, true},  // 4..7: the ring's whole content
        {6, 2, true},  // 4..5
        {5, 2, false}, // 3..4: 3 was overwritten
        {4, 4, false}, // 0..3: all overwritten
        {9, 1, false}, // 8: never written
        {8, 5, false}, // more than the ring holds
        {1, 2, false}, // would start before frame 0
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ring.copyHistory(row.end, row.count, out.data()), row.held)
            << "frames up to " << row.end << ", " << row.count << " of them";
        if (row.held) {
            out.resize(row.count * 2);
            EXPECT_EQ(out, framesFrom(row.end - row.count, row.count));
            out.resize(8 * 2);
        }
    }
}

TEST(AudioRing, ResetDropsUnreadFramesAndHistory) {
    AudioRing ring;
    ring.allocate(8, 4);
    ring.write(framesFrom(0, 6).data(), 6);
    ring.advance(3);
    ring.reset();
    EXPECT_EQ(ring.readable(), 0u);
    EXPECT_EQ(ring.readIndex(), 6u);
    EXPECT_EQ(ring.oldestValid(), 6u);
    EXPECT_EQ(ring.writable(), 8u);
    std::vector<float> out(2);
    EXPECT_FALSE(ring.copyHistory(3, 1, out.data())) << "history from before the reset";
    EXPECT_EQ(ring.rewindRead(0), 6u) << "no rewinding into what was dropped";
    ring.write(framesFrom(6, 2).data(), 2);
    EXPECT_EQ(mixed(ring, 2), framesFrom(6, 2));
}

TEST(AudioRing, RewindStaysWithinTheHistory) {
    struct Row {
        size_t history;
        uint64_t readFrames; // taken before the rewind
        uint64_t target;
        uint64_t landed;
    };
    const Row rows[] = {
        {4, 6, 3, 3}, // 6 - 3 = 3 back, within 4 of history
        {4, 6, 1, 2}, // 6 - 4 = 2 is the oldest held
        {4, 3, 0, 0}, // fewer than 4 read: back to the start
        {4, 6, 9, 6}, // never forward past the read index
        {0, 6, 2, 6}, // no history: nowhere to go
    };
    for (const Row& row : rows) {
        AudioRing ring;
        ring.allocate(16, row.history);
        ring.write(framesFrom(0, 8).data(), 8);
        ring.advance(static_cast<size_t>(row.readFrames));
        EXPECT_EQ(ring.rewindRead(row.target), row.landed)
            << "history " << row.history << ", read " << row.readFrames << ", to " << row.target;
        EXPECT_EQ(ring.readIndex(), row.landed);
        EXPECT_EQ(mixed(ring, 1), framesFrom(row.landed, 1)) << "reading again from there";
    }
}

TEST(AudioRing, MixRampsTheGainsThenHoldsThem) {
    AudioRing ring;
    ring.allocate(8, 0);
    std::vector<float> ones(6 * 2, 1.0f);
    ring.write(ones.data(), 6);
    std::vector<float> out(6 * 2, 0.5f); // mixed into what is already there
    // Left 0 -> 1 and right 1 -> 0 over 4 frames: t = 0, 1/4, 2/4, 3/4, then 1.
    ring.mixInto(out.data(), 6, 0.0f, 1.0f, 1.0f, 0.0f, 4);
    const float left[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(out[2 * i], 0.5f + left[i]) << "frame " << i;
        EXPECT_FLOAT_EQ(out[2 * i + 1], 0.5f + (1.0f - left[i])) << "frame " << i;
    }
}

} // namespace
