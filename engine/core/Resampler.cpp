/*
 * Wraps one soxr stream for interleaved stereo floats, which exists only while the two rates
 * differ. `configure` comes first; `process` and `drain` need the stream it makes, so `active`
 * must be true for them. After a drain, `clear` readies the stream for new input.
 */
#include "core/Resampler.h"

#include <soxr.h>

namespace cadenzo::engine {

Resampler::~Resampler() {
    if (soxr_ != nullptr)
        soxr_delete(soxr_);
}

void Resampler::configure(uint32_t inRate, uint32_t outRate) {
    // Equal rates count as configured without a stream; a stream that could not be made is tried
    // again.
    if (inRate == inRate_ && outRate == outRate_ && (soxr_ != nullptr || inRate == outRate))
        return;
    if (soxr_ != nullptr) {
        soxr_delete(soxr_);
        soxr_ = nullptr;
    }
    inRate_ = inRate;
    outRate_ = outRate;
    if (inRate == outRate)
        return;
    soxr_error_t error = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_ = soxr_create(inRate, outRate, 2, &error, &io, &quality, &runtime);
    if (error != nullptr)
        soxr_ = nullptr;
}

void Resampler::process(const float* in, size_t frames, float* out, size_t capacity, size_t& taken,
                        size_t& given) {
    taken = given = 0;
    soxr_process(soxr_, in, frames, &taken, out, capacity, &given);
}

size_t Resampler::drain(float* out, size_t capacity) {
    size_t given = 0;
    // Null input tells soxr that no more will come, so it gives out its tail.
    soxr_process(soxr_, nullptr, 0, nullptr, out, capacity, &given);
    return given;
}

void Resampler::clear() {
    if (soxr_ != nullptr)
        soxr_clear(soxr_);
}

} // namespace cadenzo::engine
