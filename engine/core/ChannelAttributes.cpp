/*
 * Keeps the current volume, pan, rate and gain under one mutex and publishes to other threads
 * through atomics. Setting or sliding a value changes only the stored state: a slide moves when
 * advance is called, and volume, pan and gain reach the device gains only at the next updateGains.
 * The rate needs no such step, as it is stored straight into its atomic.
 */
#include "core/ChannelAttributes.h"

#include <cmath>
#include <cstdlib>

namespace cadenzo::engine {

void ChannelAttributes::set(int rate, int volume, int pan) {
    std::lock_guard<std::mutex> lk(mutex_);
    // Zero passes this test and is stored as 0, which stands for the channel's own rate.
    if (rate >= 0) {
        rateSlide_.active = false;
        storeRate(static_cast<uint32_t>(rate));
    }
    if (volume >= 0) {
        volumeSlide_.active = false;
        volume_ = volume;
    }
    if (pan >= -100 && pan <= 100) {
        panSlide_.active = false;
        pan_ = pan;
    }
    noteSlides();
}

void ChannelAttributes::get(uint32_t& rate, uint32_t& volume, int& pan) const {
    std::lock_guard<std::mutex> lk(mutex_);
    uint32_t r = playRate_.load();
    rate = r != 0 ? r : ownRate_;
    volume = static_cast<uint32_t>(volume_);
    pan = pan_;
}

void ChannelAttributes::slide(int rate, int volume, int pan, uint32_t timeMs) {
    std::lock_guard<std::mutex> lk(mutex_);
    auto now = std::chrono::steady_clock::now();
    // A slide starts from the value held now, so one begun midway through another carries on
    // without a jump.
    auto begin = [&](Slide& s, double from, double to) {
        s.active = true;
        s.from = from;
        s.to = to;
        s.start = now;
        s.durationMs = timeMs;
    };
    if (rate >= 0) {
        uint32_t r = playRate_.load();
        begin(rateSlide_, r != 0 ? r : ownRate_, rate == 0 ? ownRate_ : rate);
    }
    if (volume >= 0)
        begin(volumeSlide_, volume_, volume);
    if (pan >= -100 && pan <= 100)
        begin(panSlide_, pan_, pan);
    // Set even if no argument was in range; the next advance then clears it through noteSlides.
    anySlide_.store(true);
}

bool ChannelAttributes::advance() {
    if (!anySlide_.load(std::memory_order_relaxed))
        return false;
    std::lock_guard<std::mutex> lk(mutex_);
    auto now = std::chrono::steady_clock::now();
    // From 100 to 0 over 1000 ms, 250 ms in gives t = 0.25 and 75. A zero duration lands on the
    // target at the first advance.
    auto step = [&](Slide& s) -> double {
        double t =
            s.durationMs <= 0
                ? 1.0
                : std::chrono::duration<double, std::milli>(now - s.start).count() / s.durationMs;
        if (t >= 1.0) {
            s.active = false;
            return s.to;
        }
        return s.from + (s.to - s.from) * t;
    };
    if (rateSlide_.active)
        storeRate(static_cast<uint32_t>(std::lround(step(rateSlide_))));
    if (volumeSlide_.active)
        volume_ = static_cast<int>(std::lround(step(volumeSlide_)));
    if (panSlide_.active)
        pan_ = static_cast<int>(std::lround(step(panSlide_)));
    noteSlides();
    return true;
}

void ChannelAttributes::setGain(float gain) {
    std::lock_guard<std::mutex> lk(mutex_);
    gain_ = gain;
}

float ChannelAttributes::gain() const {
    std::lock_guard<std::mutex> lk(mutex_);
    return gain_;
}

void ChannelAttributes::updateGains(bool logVolume, bool logPan) {
    std::lock_guard<std::mutex> lk(mutex_);
    // Volume 60 gives 0.1 on the log curve and 0.6 on the linear one. Zero bypasses the curve,
    // which would leave about 0.003.
    float v = 0.0f;
    if (volume_ > 0)
        v = logVolume ? static_cast<float>(std::pow(10.0, (volume_ - 100) / 40.0))
                      : static_cast<float>(volume_) / 100.0f;
    float left = 1.0f;
    float right = 1.0f;
    float away = static_cast<float>(std::abs(pan_));
    float side = 1.0f;
    // Only the side panned away from is lowered: linear pan 40 leaves right at 1 and left at 0.6.
    if (pan_ != 0) {
        if (std::abs(pan_) >= 100)
            side = 0.0f;
        else if (logPan)
            side = static_cast<float>(std::pow(10.0, -away / 40.0));
        else
            side = 1.0f - away / 100.0f;
    }
    if (pan_ > 0)
        left = side;
    else if (pan_ < 0)
        right = side;
    gainL_.store(v * left * gain_);
    gainR_.store(v * right * gain_);
}

} // namespace cadenzo::engine
