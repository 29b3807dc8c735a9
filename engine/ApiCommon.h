// Helpers shared by the API entry points.
#pragma once

#include "Engine.h"
#include "ErrorState.h"

namespace cadenzo::engine {

// The live channel `handle`, or null with BASS_ERROR_HANDLE set.
inline ChannelPtr channelOrFail(uint32_t handle) {
    ChannelPtr channel = Engine::instance().find(handle);
    if (channel == nullptr)
        setError(BASS_ERROR_HANDLE);
    return channel;
}

// Opens the byte source that the file-opening functions describe: a path,
// or memory at `file` (offset/length select part of either; length 0 means to
// the end, which memory must not use).
std::unique_ptr<ByteSource> openApiSource(int inMemory, const void* file, int64_t offset,
                                          int64_t length, int& error);

// Wraps a decoder in a new channel and registers it; the handle, or 0 with
// `error` set.
uint32_t createDecoderChannel(DecoderPtr decoder, ChannelKind kind, uint32_t flags,
                              const void* owner, int& error);

// Runs `op` on a channel and, when it succeeds, on the channels linked to it.
template <typename Op>
int withLinks(Channel& channel, Op op) {
    int result = op(channel);
    if (result != BASS_OK)
        return result;
    for (uint32_t other : channel.links())
        if (ChannelPtr linked = Engine::instance().find(other))
            op(*linked);
    return BASS_OK;
}

} // namespace cadenzo::engine
