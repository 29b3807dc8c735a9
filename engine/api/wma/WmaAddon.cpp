// The WMA add-on's API. Its streams are ordinary engine streams made from a
// WMA decoder that lives in this library; before the library is unloaded,
// its streams are freed so the engine never calls into unloaded code.
#include "api/EngineHooks.h"
#include "decode/wma/WmaDecoder.h"

using namespace cadenzo::engine;

namespace {

// Identifies this library's decoders to the engine.
const char kOwner = 0;

// Records any code, BASS_OK included, through the engine's exported hook, so a later
// BASS_ErrorGetCode sees it.
template <typename T> T wmaFail(int code, T value) {
    cadenzo_engine_set_error(code);
    return value;
}

template <typename T> T unavailable(T value) {
    return wmaFail(BASS_ERROR_NOT_AVAILABLE, value);
}

// Runs when the library is unloaded or the process exits. The address of kOwner is the tag, not
// its value, so it must be the same address that was given when the streams were created.
__attribute__((destructor)) void releaseStreamsOnUnload() {
    cadenzo_engine_release_streams(&kOwner);
}

} // namespace

HSTREAM BASS_WMA_StreamCreateFile(int inMemory, const void* file, BASS_BYTES offset,
                                  BASS_BYTES length, uint32_t flags) {
    // Decode-only is the one flag accepted; another bit fails before the source is opened.
    if ((flags & ~BASS_STREAM_DECODE_ONLY) != 0)
        return wmaFail(BASS_ERROR_ILLEGAL_PARAM, 0u);
    if ((flags & BASS_STREAM_DECODE_ONLY) == 0 && cadenzo_engine_initialised() == 0)
        return wmaFail(BASS_ERROR_NOT_INIT, 0u);
    std::unique_ptr<ByteSource> source;
    int error = openApiSource(inMemory, file, offset, length, source);
    DecoderPtr decoder;
    if (error == BASS_OK)
        error = openWmaDecoder(source, decoder);
    uint32_t handle = 0;
    // release() gives up the pointer because the engine takes the decoder over even when it fails;
    // keeping it here would free it twice.
    if (error == BASS_OK)
        error = cadenzo_engine_create_stream(decoder.release(), flags, &kOwner, &handle);
    // Also the success path: `error` is then BASS_OK, which is recorded while the handle is
    // returned.
    return wmaFail(error, error == BASS_OK ? handle : 0u);
}

// Needs no WMA handling, since these streams live in the engine under ordinary handles; the engine
// call sets the error code itself.
HSYNC BASS_WMA_ChannelSetSync(HSTREAM handle, uint32_t type, BASS_BYTES param, SYNCPROC proc,
                              void* user) {
    return BASS_ChannelSetSync(handle, type, param, proc, user);
}

// From here on each function ignores its arguments and fails with BASS_ERROR_NOT_AVAILABLE.
void* BASS_WMA_GetIWMReader(HSTREAM) {
    return unavailable<void*>(nullptr);
}
const uint32_t* BASS_WMA_EncodeGetRates(uint32_t, uint32_t) {
    return unavailable<const uint32_t*>(nullptr);
}
HWMENCODE BASS_WMA_EncodeOpenFile(uint32_t, uint32_t, uint32_t, const char*) {
    return unavailable(0u);
}
HWMENCODE BASS_WMA_EncodeOpenNetwork(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    return unavailable(0u);
}
uint32_t BASS_WMA_EncodeGetPort(HWMENCODE) {
    return unavailable(0u);
}
int BASS_WMA_EncodeSetNotify(HWMENCODE, CLIENTCONNECTPROC, void*) {
    return unavailable(0);
}
// Fails with -1, so that it differs from a count of zero clients.
int32_t BASS_WMA_EncodeGetClients(HWMENCODE) {
    return unavailable(-1);
}
int BASS_WMA_EncodeSetTag(HWMENCODE, const char*, const char*) {
    return unavailable(0);
}
int BASS_WMA_EncodeWrite(HWMENCODE, const void*, uint32_t) {
    return unavailable(0);
}
int BASS_WMA_EncodeClose(HWMENCODE) {
    return unavailable(0);
}
