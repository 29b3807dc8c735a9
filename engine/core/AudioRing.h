// A single-producer single-consumer ring of float stereo frames at the device
// rate, between a channel's engine thread (the writer) and the device thread
// (the reader). Indices count frames from the channel's creation and never
// wrap. Frames the device has already taken stay in the ring for a while (the
// history) so that the spectrum, the levels and the sample data of what is
// audible can be read from any thread without stopping the device.
//
// Threads: `write` and `writable` belong to the writer, `readable`,
// `mixInto` and `advance` to the device thread; `reset` is called only while
// both are kept out (the channel's work lock and the device lock held);
// `copyHistory` may be called from any thread and fails instead of returning
// frames that were overwritten while it copied. Because it may read a slot
// while the writer refills it, slots are written and read as relaxed atomics
// and the writer announces what it is about to overwrite (`claimed_`) before
// touching the slots, a sequence lock in the memory model's terms.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace cadenzo::engine {

class AudioRing {
public:
    void allocate(size_t capacityFrames, size_t historyFrames);

    size_t capacity() const { return capacity_; }
    uint64_t readIndex() const { return read_.load(std::memory_order_acquire); }
    uint64_t writeIndex() const { return write_.load(std::memory_order_acquire); }

    size_t writable() const;
    void write(const float* frames, size_t count);

    size_t readable() const;
    // Adds `count` frames, each side multiplied by a gain that moves linearly
    // from (l0, r0) to (l1, r1) over the first `rampFrames` frames (or all of
    // them, if fewer) and stays there, to `out` (interleaved stereo).
    void mixInto(float* out, size_t count, float l0, float r0, float l1, float r1,
                 size_t rampFrames) const;
    void advance(size_t count);
    // Steps the read index back to `index` (device thread, or with the
    // device locked), as far as the history still holds; returns where it
    // went.
    uint64_t rewindRead(uint64_t index);

    // Discards everything not yet read (and the history).
    void reset();

    // Oldest frame index still held (history included).
    uint64_t oldestValid() const;

    // Copies the frames [end - count, end) to `out`; false when some of them
    // are not in the ring (never written, or overwritten).
    bool copyHistory(uint64_t end, size_t count, float* out) const;

private:
    std::unique_ptr<float[]> data_;
    size_t capacity_ = 0;
    size_t history_ = 0;
    std::atomic<uint64_t> read_{0};
    std::atomic<uint64_t> write_{0};
    std::atomic<uint64_t> validFrom_{0};
    // End of the frames the writer is writing or has written: ahead of
    // `write_` while a write is in progress.
    std::atomic<uint64_t> claimed_{0};
};

} // namespace cadenzo::engine
