// A channel's volume, pan and playback rate, the slides that move them over
// time, and the device gains that follow from volume and pan.
//
// Threads: the application thread sets and slides; the engine thread (or,
// for decode-only channels, the caller) advances the slides; the device
// thread reads the gains and the engine thread the rate, both lock-free. The
// lock is a leaf.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace cadenzo::engine {

// A pan argument that leaves the pan as it is.
constexpr int kPanUnchanged = -1000;

class ChannelAttributes {
public:
    explicit ChannelAttributes(uint32_t ownRate) : ownRate_(ownRate) {}

    // Rate in Hz (0 = own rate), volume 0..100, pan -100..100; a negative
    // rate or volume and kPanUnchanged leave that one as it is. Stops the
    // slide of each one set.
    void set(int rate, int volume, int pan);
    void get(uint32_t& rate, uint32_t& volume, int& pan) const;
    void slide(int rate, int volume, int pan, uint32_t timeMs);
    // Moves the slides to now; true when one was active.
    bool advance();
    bool sliding() const { return anySlide_.load(); }

    // Playback rate, 0 when it is the channel's own.
    uint32_t playRate() const { return playRate_.load(std::memory_order_relaxed); }

    // A linear factor on top of volume and pan (1 = unity); no slide.
    void setGain(float gain);
    float gain() const;

    // Recomputes the device gains from volume, pan and gain with the given
    // curves.
    void updateGains(bool logVolume, bool logPan);
    float gainLeft() const { return gainL_.load(std::memory_order_relaxed); }
    float gainRight() const { return gainR_.load(std::memory_order_relaxed); }

private:
    struct Slide {
        bool active = false;
        double from = 0;
        double to = 0;
        std::chrono::steady_clock::time_point start;
        double durationMs = 0;
    };
    void storeRate(uint32_t rate) { playRate_.store(rate == ownRate_ ? 0 : rate); }
    void noteSlides() {
        anySlide_.store(rateSlide_.active || volumeSlide_.active || panSlide_.active);
    }

    const uint32_t ownRate_;
    mutable std::mutex mutex_;
    int volume_ = 100;
    int pan_ = 0;
    float gain_ = 1.0f;
    Slide rateSlide_, volumeSlide_, panSlide_;
    std::atomic<bool> anySlide_{false};
    std::atomic<uint32_t> playRate_{0};
    std::atomic<float> gainL_{1.0f};
    std::atomic<float> gainR_{1.0f};
};

} // namespace cadenzo::engine
