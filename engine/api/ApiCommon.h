// Helpers shared by the API entry points.
#pragma once

#include "core/Engine.h"
#include "core/ErrorState.h"

namespace cadenzo::engine {

// The live channel `handle`, or null with BASS_ERROR_HANDLE set.
inline ChannelPtr channelOrFail(uint32_t handle) {
    ChannelPtr channel = Engine::instance().find(handle);
    if (channel == nullptr)
        setError(BASS_ERROR_HANDLE);
    return channel;
}

// Wraps a decoder in a new channel and registers it; BASS_OK with `handle`
// set, or an error code.
int createDecoderChannel(DecoderPtr decoder, ChannelKind kind, uint32_t flags, const void* owner,
                         uint32_t& handle);

// Runs `op` on a channel and, when it succeeds, on the channels linked to it.
template <typename Op> int withLinks(Channel& channel, Op op) {
    int result = op(channel);
    if (result != BASS_OK)
        return result;
    for (uint32_t other : channel.links())
        if (ChannelPtr linked = Engine::instance().find(other))
            op(*linked);
    return BASS_OK;
}

} // namespace cadenzo::engine
