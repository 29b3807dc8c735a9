/*
 * Sums the listed channels into one interleaved stereo float buffer, then scales, limits and
 * rounds it into the device's 16-bit samples. The device comes in through two static callbacks
 * that turn `user` back into the mixer. Mixing and rewinding share one frame count, which tells
 * channels where in device time their sound lands. `prepare` sizes the buffer and must come before
 * the first mix.
 */
#include "core/Mixer.h"

#include "core/MonotonicClock.h"

#include <algorithm>
#include <cmath>

namespace cadenzo::engine {

namespace {

// Mix buffer, in frames; SDL asks for its buffer size or less.
constexpr size_t kMaxMixFrames = 16384;

} // namespace

void Mixer::prepare() {
    buffer_.assign(kMaxMixFrames * 2, 0.0f);
    count_ = 0;
}

void Mixer::restart(int64_t nowNs) {
    frame_ = 0;
    musicGain_ = streamGain_ = masterGain_ = 1.0f;
    busyNs_ = 0;
    lastMixNs_ = nowNs;
}

bool Mixer::add(Channel* channel) {
    if (count_ == kMaxMixChannels)
        return false;
    list_[count_++] = channel;
    return true;
}

void Mixer::remove(Channel* channel) {
    for (size_t i = 0; i < count_; ++i) {
        if (list_[i] == channel) {
            // The last entry fills the gap, so the order is not kept; a sum does not need it. An
            // unknown channel changes nothing.
            list_[i] = list_[--count_];
            break;
        }
    }
}

void Mixer::mixCallback(void* user, int16_t* out, int frames) {
    static_cast<Mixer*>(user)->mix(out, frames);
}

void Mixer::rewindCallback(void* user, int64_t frames) {
    static_cast<Mixer*>(user)->rewind(frames);
}

void Mixer::rewind(int64_t frames) {
    // After 48000 mixed frames, taking back 4096 leaves 43904, where the next mix starts.
    const int64_t frame = frame_.load(std::memory_order_relaxed) - frames;
    frame_.store(frame, std::memory_order_relaxed);
    for (size_t i = 0; i < count_; ++i)
        list_[i]->rewindTo(frame);
}

void Mixer::mix(int16_t* out, int frames) {
    int64_t start = monotonicNs();
    size_t n = static_cast<size_t>(std::max(0, frames));
    if (n * 2 > buffer_.size()) {
        std::fill(out, out + n * 2, int16_t{0});
        return;
    }
    float* buffer = buffer_.data();
    std::fill(buffer, buffer + n * 2, 0.0f);
    float music = musicGain_.load(std::memory_order_relaxed);
    float stream = streamGain_.load(std::memory_order_relaxed);
    const int64_t frame = frame_.load(std::memory_order_relaxed);
    for (size_t i = 0; i < count_; ++i) {
        Channel* channel = list_[i];
        channel->mix(buffer, n, channel->kind() == ChannelKind::Music ? music : stream, frame);
    }
    frame_.store(frame + static_cast<int64_t>(n), std::memory_order_relaxed);
    float master = masterGain_.load(std::memory_order_relaxed);
    for (size_t i = 0; i < n * 2; ++i) {
        float v = buffer[i] * master * 32768.0f;
        // Full scale 1.0 becomes 32768, one more than int16_t holds, so the limit comes before the
        // cast.
        v = std::clamp(v, -32768.0f, 32767.0f);
        out[i] = static_cast<int16_t>(std::lrintf(v));
    }
    int64_t end = monotonicNs();
    lastMixNs_.store(end, std::memory_order_release);
    busyNs_.fetch_add(end - start, std::memory_order_relaxed);
}

} // namespace cadenzo::engine
