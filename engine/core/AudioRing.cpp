#include "core/AudioRing.h"

#include <algorithm>

namespace cadenzo::engine {

namespace {

// Samples the history readers may copy while the writer reuses their slots
// are written and copied as relaxed atomics (plain moves on the machines we
// build for); copyHistory then checks whether its copy was overwritten.
void storeSample(float& slot, float value) {
    std::atomic_ref<float>(slot).store(value, std::memory_order_relaxed);
}

float loadSample(float& slot) {
    return std::atomic_ref<float>(slot).load(std::memory_order_relaxed);
}

} // namespace

void AudioRing::allocate(size_t capacityFrames, size_t historyFrames) {
    data_.reset(new float[capacityFrames * 2]());
    capacity_ = capacityFrames;
    history_ = historyFrames;
    read_.store(0);
    write_.store(0);
    validFrom_.store(0);
    claimed_.store(0);
}

size_t AudioRing::writable() const {
    uint64_t r = read_.load(std::memory_order_acquire);
    uint64_t w = write_.load(std::memory_order_relaxed);
    uint64_t keepFrom = r > history_ ? r - history_ : 0;
    keepFrom = std::max(keepFrom, validFrom_.load(std::memory_order_relaxed));
    uint64_t used = w - std::min(keepFrom, r);
    return used >= capacity_ ? 0 : capacity_ - static_cast<size_t>(used);
}

void AudioRing::write(const float* frames, size_t count) {
    uint64_t w = write_.load(std::memory_order_relaxed);
    // Announce the slots about to be overwritten before overwriting them, so
    // that a history copy that read any of them sees the claim afterwards.
    claimed_.store(w + count, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    size_t done = 0;
    while (done < count) {
        size_t slot = static_cast<size_t>((w + done) % capacity_);
        size_t n = std::min(count - done, capacity_ - slot);
        float* dst = data_.get() + slot * 2;
        const float* src = frames + done * 2;
        for (size_t i = 0; i < n * 2; ++i)
            storeSample(dst[i], src[i]);
        done += n;
    }
    write_.store(w + count, std::memory_order_release);
}

size_t AudioRing::readable() const {
    return static_cast<size_t>(write_.load(std::memory_order_acquire) -
                               read_.load(std::memory_order_relaxed));
}

void AudioRing::mixInto(float* out, size_t count, float l0, float r0, float l1, float r1,
                        size_t rampFrames) const {
    uint64_t r = read_.load(std::memory_order_relaxed);
    const size_t ramp = std::min(count, rampFrames);
    const float step = ramp > 0 ? 1.0f / static_cast<float>(ramp) : 0.0f;
    size_t done = 0;
    while (done < count) {
        size_t slot = static_cast<size_t>((r + done) % capacity_);
        size_t n = std::min(count - done, capacity_ - slot);
        const float* src = data_.get() + slot * 2;
        float* dst = out + done * 2;
        for (size_t i = 0; i < n; ++i) {
            float t = std::min(1.0f, static_cast<float>(done + i) * step);
            dst[2 * i] += src[2 * i] * (l0 + (l1 - l0) * t);
            dst[2 * i + 1] += src[2 * i + 1] * (r0 + (r1 - r0) * t);
        }
        done += n;
    }
}

void AudioRing::advance(size_t count) {
    read_.store(read_.load(std::memory_order_relaxed) + count, std::memory_order_release);
}

uint64_t AudioRing::rewindRead(uint64_t index) {
    const uint64_t r = read_.load(std::memory_order_relaxed);
    // The writer keeps `history_` frames behind the read index and the ones
    // since the last reset; nothing older may be read again.
    uint64_t oldest = r > history_ ? r - history_ : 0;
    oldest = std::max(oldest, validFrom_.load(std::memory_order_relaxed));
    index = std::clamp(index, std::min(oldest, r), r);
    read_.store(index, std::memory_order_release);
    return index;
}

void AudioRing::reset() {
    uint64_t w = write_.load(std::memory_order_relaxed);
    read_.store(w, std::memory_order_release);
    validFrom_.store(w, std::memory_order_release);
}

uint64_t AudioRing::oldestValid() const {
    uint64_t w = write_.load(std::memory_order_acquire);
    uint64_t oldest = w > capacity_ ? w - capacity_ : 0;
    return std::max(oldest, validFrom_.load(std::memory_order_acquire));
}

bool AudioRing::copyHistory(uint64_t end, size_t count, float* out) const {
    if (count > capacity_ || end < count)
        return false;
    uint64_t start = end - count;
    if (start < validFrom_.load(std::memory_order_acquire) ||
        end > write_.load(std::memory_order_acquire))
        return false;
    for (size_t i = 0; i < count; ++i) {
        size_t slot = static_cast<size_t>((start + i) % capacity_);
        out[2 * i] = loadSample(data_[slot * 2]);
        out[2 * i + 1] = loadSample(data_[slot * 2 + 1]);
    }
    // The writer may have reused slots while we copied, or be reusing them
    // now: the fence pairs with the one in write, so any slot it touched
    // shows in its claim.
    std::atomic_thread_fence(std::memory_order_acquire);
    uint64_t claimed = claimed_.load(std::memory_order_relaxed);
    return claimed <= capacity_ || start >= claimed - capacity_;
}

} // namespace cadenzo::engine
