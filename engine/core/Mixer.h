// The mixer: the channels the device plays, the global gains, and the mix
// and rewind the device calls.
//
// Threads: `mix` runs on the device thread; a deep device also mixes and
// rewinds on the thread that asks it for a remix, always with the device
// locked. The mix list changes only with the device locked (`add`,
// `remove`, `clear`), so the device thread walks it without a lock; the
// mix allocates nothing and takes no lock. The gains and the clocks are
// atomics any thread reads or sets.
#pragma once

#include "core/Channel.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace cadenzo::engine {

constexpr size_t kMaxMixChannels = 256;

class Mixer {
public:
    // Before a device opens (nothing mixes meanwhile): an empty list and a
    // mix buffer; once it opened, before it starts: frames counted from 0,
    // unit gains, no busy time, and `nowNs` as the last mix.
    void prepare();
    void restart(int64_t nowNs);

    // Device locked: adds a channel (false when the list is full), removes
    // one, or empties the list.
    bool add(Channel* channel);
    void remove(Channel* channel);
    void clear() { count_ = 0; }

    // The device's functions; `user` is the mixer.
    static void mixCallback(void* user, int16_t* out, int frames);
    static void rewindCallback(void* user, int64_t frames);

    // Stores `gain` (linear) for channels of that kind, or for everything.
    void setMusicGain(float gain) { musicGain_.store(gain); }
    void setStreamGain(float gain) { streamGain_.store(gain); }
    void setMasterGain(float gain) { masterGain_.store(gain); }
    float gainFor(ChannelKind kind) const {
        return kind == ChannelKind::Music ? musicGain_.load() : streamGain_.load();
    }

    // Time of the last mix (monotonicNs).
    int64_t lastMixNs() const { return lastMixNs_.load(std::memory_order_acquire); }
    // Time spent mixing and producing sound, for the CPU figure.
    void addBusyTime(int64_t ns) { busyNs_.fetch_add(ns, std::memory_order_relaxed); }
    int64_t busyNs() const { return busyNs_.load(); }

private:
    void mix(int16_t* out, int frames);
    // The device took back the last `frames` frames mixed.
    void rewind(int64_t frames);

    std::array<Channel*, kMaxMixChannels> list_{};
    size_t count_ = 0;
    std::vector<float> buffer_;
    std::atomic<int64_t> lastMixNs_{0};
    std::atomic<int64_t> frame_{0}; // frames mixed, less those rewound
    std::atomic<int64_t> busyNs_{0};
    std::atomic<float> musicGain_{1.0f};
    std::atomic<float> streamGain_{1.0f};
    std::atomic<float> masterGain_{1.0f};
};

} // namespace cadenzo::engine
