// Which source frames the frames in a channel's ring came from, so the
// position of what the device has taken can be told while resampling and
// rate changes move the two apart.
//
// Threads: the engine thread adds markers, the application thread resets
// them (with the channel's work lock) and any thread asks for a position.
// The lock is a leaf: nothing else is locked or called inside it.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

namespace cadenzo::engine {

class PositionMarkers {
public:
    // Ring frames [ringStart, ringStart + outFrames) came from source frames
    // [sourceStart, sourceStart + sourceFrames).
    struct Marker {
        uint64_t ringStart;
        uint64_t outFrames;
        int64_t sourceStart;
        int64_t sourceFrames;
        uint32_t musicPosition; // order | row << 16 of module music
    };

    // Adds a marker and drops those the device has read past (`readIndex`).
    void add(const Marker& marker, uint64_t readIndex);
    // Forgets every marker: playback starts again at `position`.
    void reset(int64_t position, uint32_t musicPosition);

    // Source frame at ring index `readIndex`.
    int64_t position(uint64_t readIndex) const;
    // Module order and row at ring index `readIndex`.
    uint32_t musicPosition(uint64_t readIndex) const;

private:
    mutable std::mutex mutex_;
    std::deque<Marker> markers_;
    int64_t basePosition_ = 0;
    uint32_t baseMusicPosition_ = 0;
};

} // namespace cadenzo::engine
