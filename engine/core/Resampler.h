// Float stereo resampling from a channel's playback rate to the device rate
// (soxr, high quality), or a pass-through when the two agree.
// Used by one thread at a time (the channel's engine thread, or the
// application thread with the channel's work lock).
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct soxr* soxr_t;

namespace cadenzo::engine {

class Resampler {
public:
    Resampler() = default;
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Makes ready to turn `inRate` into `outRate`; keeps the current state
    // when those have not changed.
    void configure(uint32_t inRate, uint32_t outRate);
    // False when the rates agree and frames pass through unchanged.
    bool active() const { return soxr_ != nullptr; }

    // Takes up to `frames` frames of `in`, writes up to `capacity` frames to
    // `out`; sets `taken` and `given`.
    void process(const float* in, size_t frames, float* out, size_t capacity, size_t& taken,
                 size_t& given);
    // Ends the input and takes out what is held, a piece at a time; returns
    // the frames written, 0 once empty.
    size_t drain(float* out, size_t capacity);
    // Forgets the input held (after a seek, or once drained).
    void clear();

private:
    soxr_t soxr_ = nullptr;
    uint32_t inRate_ = 0;
    uint32_t outRate_ = 0;
};

} // namespace cadenzo::engine
