/*
 * Thin bridge that lets a separately loaded library turn its decoder into an engine stream, set
 * the error code, ask whether the engine is initialised, and free the streams registered under its
 * owner pointer. Creation takes ownership of the decoder before checking arguments, so a refused
 * call destroys it too.
 */
#include "api/EngineHooks.h"

#include "api/ApiCommon.h"

using namespace cadenzo::engine;

int cadenzo_engine_create_stream(Decoder* decoder, uint32_t flags, const void* owner,
                                 uint32_t* handle) {
    DecoderPtr owned(decoder);
    if (owned == nullptr || handle == nullptr)
        return BASS_ERROR_ILLEGAL_PARAM;
    return createDecoderChannel(std::move(owned), ChannelKind::FileStream, flags, owner, *handle);
}

void cadenzo_engine_set_error(int code) {
    setError(code);
}

int cadenzo_engine_initialised(void) {
    return Engine::instance().initialised() ? 1 : 0;
}

void cadenzo_engine_release_streams(const void* owner) {
    Engine::instance().freeChannelsOf(owner);
}
