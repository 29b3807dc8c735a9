// The channel effects: a peaking equaliser band, a feedback echo and a
// reverb. Each works on float stereo frames at the channel's own rate, after
// the DSP callbacks. Parameters are checked on the way in and kept as given,
// so reading them back returns what was set.
#pragma once

#include "api/EngineApi.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace cadenzo::engine {

class Effect {
public:
    virtual ~Effect() = default;
    virtual uint32_t type() const = 0;
    // False (nothing changed) when a value is out of range.
    virtual bool setParameters(const void* params) = 0;
    virtual void getParameters(void* params) const = 0;
    virtual void process(float* frames, size_t count) = 0;
};

// Null for a type that is not one of BASS_FX_ECHO, BASS_FX_PARAMEQ,
// BASS_FX_REVERB.
std::unique_ptr<Effect> createEffect(uint32_t type, uint32_t rate);

} // namespace cadenzo::engine
