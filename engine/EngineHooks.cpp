/*
 * Entry points through which code outside the engine turns its own decoder into a stream channel,
 * sets the error code, asks whether the engine is running and frees the channels of one owner.
 */
#include "EngineHooks.h"

#include "ApiCommon.h"

using namespace cadenzo::engine;

uint32_t cadenzo_engine_create_stream(Decoder* decoder, uint32_t flags, const void* owner,
                                      int* error) {
    // Ownership is taken first, so failure leaves the caller nothing to delete.
    DecoderPtr owned(decoder);
    int code = BASS_OK;
    uint32_t handle = 0;
    if (owned == nullptr)
        code = BASS_ERROR_ILLEGAL_PARAM;
    else
        handle = createDecoderChannel(std::move(owned), ChannelKind::FileStream, flags, owner, code);
    if (error != nullptr)
        *error = code;
    setError(code);
    return handle;
}

void cadenzo_engine_set_error(int code) { setError(code); }

int cadenzo_engine_initialised(void) { return Engine::instance().initialised() ? 1 : 0; }

void cadenzo_engine_release_streams(const void* owner) { Engine::instance().freeChannelsOf(owner); }
