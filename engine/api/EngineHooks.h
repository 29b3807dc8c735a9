// What the WMA add-on (libbasswma.so) needs from the engine it links to:
// handing over a decoder to become an engine stream, setting the calling
// thread's error code, and freeing its streams before it is unloaded. These
// are exported from libbass.so beside the API but are not part of it.
#pragma once

#include "api/EngineApi.h"
#include "decode/Decoder.h"

extern "C" {

// Takes over `decoder` (also on failure) and makes a stream of it: BASS_OK
// with `*handle` set, or an error code. `owner` identifies the library the
// decoder's code lives in.
CADENZO_ENGINE_INTERNAL int cadenzo_engine_create_stream(cadenzo::engine::Decoder* decoder,
                                                         uint32_t flags, const void* owner,
                                                         uint32_t* handle);
// Sets the calling thread's error code, as every API call does.
CADENZO_ENGINE_INTERNAL void cadenzo_engine_set_error(int code);
// Non-zero once BASS_Init has succeeded.
CADENZO_ENGINE_INTERNAL int cadenzo_engine_initialised(void);
// Frees every stream whose decoder came from `owner`.
CADENZO_ENGINE_INTERNAL void cadenzo_engine_release_streams(const void* owner);
}
