// Which of a channel's ring frames the mixer put at which device frames, for
// a device that holds much more than it plays at once: where in the ring
// hearing is, and how far to step the ring back when the device takes back
// what it has not played.
//
// Each record says: device frames [deviceStart, deviceStart + frames) came
// from ring frames [ringStart, ringStart + frames). Records that continue
// one another are merged, so a channel playing without a break keeps one.
//
// Threads: the mixer records and truncates with the device locked (one
// writer at a time); any thread may ask `ringIndexAt` without a lock. The
// writer marks its changes with an odd sequence number and readers try again
// when they saw one, or when it changed while they read (a sequence lock).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace cadenzo::engine {

class MixLog {
public:
    void record(int64_t deviceStart, uint64_t ringStart, uint64_t frames) {
        if (frames == 0)
            return;
        beginWrite();
        if (count_ > 0) {
            Slot& last = slot(count_ - 1);
            const auto lastDevice = last.deviceStart.load(std::memory_order_relaxed);
            const auto lastRing = last.ringStart.load(std::memory_order_relaxed);
            const auto lastFrames = last.frames.load(std::memory_order_relaxed);
            if (lastDevice + static_cast<int64_t>(lastFrames) == deviceStart &&
                lastRing + lastFrames == ringStart) {
                last.frames.store(lastFrames + frames, std::memory_order_relaxed);
                endWrite();
                return;
            }
        }
        if (count_ == kSlots) {
            first_ = (first_ + 1) % kSlots;
            --count_;
        }
        Slot& s = slot(count_);
        s.deviceStart.store(deviceStart, std::memory_order_relaxed);
        s.ringStart.store(ringStart, std::memory_order_relaxed);
        s.frames.store(frames, std::memory_order_relaxed);
        ++count_;
        endWrite();
    }

    // Forgets what was mixed from device frame `deviceFrame` on; returns the
    // ring index that was mixed there, or `fallback` when nothing recorded
    // covers it.
    uint64_t truncate(int64_t deviceFrame, uint64_t fallback) {
        const uint64_t index = find(deviceFrame, fallback);
        beginWrite();
        while (count_ > 0) {
            Slot& last = slot(count_ - 1);
            const int64_t start = last.deviceStart.load(std::memory_order_relaxed);
            if (start >= deviceFrame) {
                --count_;
                continue;
            }
            const auto kept = static_cast<uint64_t>(deviceFrame - start);
            if (last.frames.load(std::memory_order_relaxed) > kept)
                last.frames.store(kept, std::memory_order_relaxed);
            break;
        }
        endWrite();
        return index;
    }

    void clear() {
        beginWrite();
        count_ = 0;
        first_ = 0;
        endWrite();
    }

    // The ring index heard at device frame `deviceFrame`: within a record,
    // its place there; before every record, where the first one starts;
    // after a record (a stall or the end), where that one stopped;
    // `fallback` when there are no records.
    uint64_t ringIndexAt(int64_t deviceFrame, uint64_t fallback) const {
        for (;;) {
            const uint32_t before = sequence_.load(std::memory_order_acquire);
            if ((before & 1) != 0)
                continue;
            const uint64_t index = find(deviceFrame, fallback);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence_.load(std::memory_order_relaxed) == before)
                return index;
        }
    }

private:
    static constexpr size_t kSlots = 32;
    struct Slot {
        std::atomic<int64_t> deviceStart{0};
        std::atomic<uint64_t> ringStart{0};
        std::atomic<uint64_t> frames{0};
    };

    Slot& slot(size_t i) { return slots_[(first_ + i) % kSlots]; }
    const Slot& slot(size_t i) const { return slots_[(first_ + i) % kSlots]; }

    uint64_t find(int64_t deviceFrame, uint64_t fallback) const {
        const size_t count = count_.load(std::memory_order_relaxed);
        if (count == 0)
            return fallback;
        for (size_t i = count; i-- > 0;) {
            const Slot& s = slot(i);
            const int64_t start = s.deviceStart.load(std::memory_order_relaxed);
            if (start <= deviceFrame) {
                const uint64_t into = static_cast<uint64_t>(deviceFrame - start);
                const uint64_t frames = s.frames.load(std::memory_order_relaxed);
                return s.ringStart.load(std::memory_order_relaxed) +
                       (into < frames ? into : frames);
            }
        }
        return slot(0).ringStart.load(std::memory_order_relaxed);
    }

    void beginWrite() {
        sequence_.store(sequence_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
    }
    void endWrite() { sequence_.fetch_add(1, std::memory_order_release); }

    std::array<Slot, kSlots> slots_;
    std::atomic<size_t> count_{0};
    std::atomic<size_t> first_{0};
    std::atomic<uint32_t> sequence_{0};
};

} // namespace cadenzo::engine
