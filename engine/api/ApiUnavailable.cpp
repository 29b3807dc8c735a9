// Functions outside the engine's scope: 3D sound, EAX, samples, CD audio,
// recording, internet streams and the system sound objects. Each returns
// its failure value and sets BASS_ERROR_NOT_AVAILABLE.
#include "api/ApiCommon.h"

using namespace cadenzo::engine;

namespace {
// Hands `value` back unchanged, so its type fixes the return type: 0u serves the handle functions
// and 0 or -1 the signed ones. Pointer functions must name the type, since a bare nullptr would be
// deduced as std::nullptr_t, which `const char*` or `void*` could accept but `fail` would then
// work with the wrong type.
template <typename T> T unavailable(T value) {
    return fail(BASS_ERROR_NOT_AVAILABLE, value);
}
// For a function whose failure value is all ones rather than zero.
constexpr uint32_t kFailed32 = 0xFFFFFFFFu;
} // namespace

int BASS_Set3DAlgorithm(uint32_t) {
    return unavailable(0);
}
void* BASS_GetDSoundObject(uint32_t) {
    return unavailable<void*>(nullptr);
}
int BASS_Set3DFactors(float, float, float) {
    return unavailable(0);
}
// The parameters are unnamed throughout, so output pointers are neither read nor written: a
// caller's variables keep their old contents, and null is accepted.
int BASS_Get3DFactors(float*, float*, float*) {
    return unavailable(0);
}
int BASS_Set3DPosition(const BASS_3DVECTOR*, const BASS_3DVECTOR*, const BASS_3DVECTOR*,
                       const BASS_3DVECTOR*) {
    return unavailable(0);
}
int BASS_Get3DPosition(BASS_3DVECTOR*, BASS_3DVECTOR*, BASS_3DVECTOR*, BASS_3DVECTOR*) {
    return unavailable(0);
}
int BASS_Apply3D(void) {
    return unavailable(0);
}
int BASS_SetEAXParameters(int, float, float, float) {
    return unavailable(0);
}
// As with the 3D getters, the four outputs are left untouched; the return value is the only sign
// that they hold nothing new.
int BASS_GetEAXParameters(uint32_t*, float*, float*, float*) {
    return unavailable(0);
}

// Neither the pointer nor the length is looked at, so even bad arguments give
// BASS_ERROR_NOT_AVAILABLE and not a parameter error.
HSAMPLE BASS_SampleLoad(int, const void*, BASS_BYTES, uint32_t, uint32_t, uint32_t) {
    return unavailable(0u);
}
// Null means there is no buffer to fill, so a caller must test it before writing sample data.
void* BASS_SampleCreate(uint32_t, uint32_t, uint32_t, uint32_t) {
    return unavailable<void*>(nullptr);
}
HSAMPLE BASS_SampleCreateDone(void) {
    return unavailable(0u);
}
int BASS_SampleFree(HSAMPLE) {
    return unavailable(0);
}
// The structure is not filled in, not even partly.
int BASS_SampleGetInfo(HSAMPLE, BASS_SAMPLE*) {
    return unavailable(0);
}
int BASS_SampleSetInfo(HSAMPLE, const BASS_SAMPLE*) {
    return unavailable(0);
}
// Zero stands for no channel. The sample handle is not looked up, so an invalid one gets the same
// error code as any other.
HCHANNEL BASS_SamplePlay(HSAMPLE) {
    return unavailable(0u);
}
HCHANNEL BASS_SamplePlayEx(HSAMPLE, uint32_t, int, int, int, int) {
    return unavailable(0u);
}
HCHANNEL BASS_SamplePlay3D(HSAMPLE, const BASS_3DVECTOR*, const BASS_3DVECTOR*,
                           const BASS_3DVECTOR*) {
    return unavailable(0u);
}
HCHANNEL BASS_SamplePlay3DEx(HSAMPLE, const BASS_3DVECTOR*, const BASS_3DVECTOR*,
                             const BASS_3DVECTOR*, uint32_t, int, int, int) {
    return unavailable(0u);
}
int BASS_SampleStop(HSAMPLE) {
    return unavailable(0);
}

int BASS_CDInit(const char*) {
    return unavailable(0);
}
int BASS_CDFree(void) {
    return unavailable(0);
}
int BASS_CDInDrive(void) {
    return unavailable(0);
}
int BASS_CDPlay(uint32_t, int, int) {
    return unavailable(0);
}
// Failure is -1, which cannot be mistaken for a count of tracks.
int BASS_CDGetTracks(void) {
    return unavailable(-1);
}
int32_t BASS_CDGetTrackLength(uint32_t) {
    return unavailable(-1);
}
const char* BASS_CDGetID(uint32_t) {
    return unavailable<const char*>(nullptr);
}
int BASS_CDDoor(int) {
    return unavailable(0);
}

// The handle is ignored here too: a live channel and an unknown one both fail with
// BASS_ERROR_NOT_AVAILABLE, never BASS_ERROR_HANDLE.
int BASS_ChannelSet3DAttributes(HCHANNEL, int, float, float, int, int, int) {
    return unavailable(0);
}
int BASS_ChannelGet3DAttributes(HCHANNEL, uint32_t*, float*, float*, uint32_t*, uint32_t*,
                                uint32_t*) {
    return unavailable(0);
}
int BASS_ChannelSet3DPosition(HCHANNEL, const BASS_3DVECTOR*, const BASS_3DVECTOR*,
                              const BASS_3DVECTOR*) {
    return unavailable(0);
}
int BASS_ChannelGet3DPosition(HCHANNEL, BASS_3DVECTOR*, BASS_3DVECTOR*, BASS_3DVECTOR*) {
    return unavailable(0);
}
int BASS_ChannelSetEAXMix(HCHANNEL, float) {
    return unavailable(0);
}
int BASS_ChannelGetEAXMix(HCHANNEL, float*) {
    return unavailable(0);
}

// Returns before using the address, so no connection is attempted.
HSTREAM BASS_StreamCreateURL(const char*, uint32_t, uint32_t, const char*) {
    return unavailable(0u);
}
// The one function here that fails with kFailed32; a caller testing for zero would miss the
// failure.
uint32_t BASS_SetNetConfig(uint32_t, uint32_t) {
    return unavailable(kFailed32);
}
int BASS_SetCLSID(uint32_t, const void*) {
    return unavailable(0);
}

const char* BASS_RecordGetDeviceDescription(int) {
    return unavailable<const char*>(nullptr);
}
int BASS_RecordInit(int) {
    return unavailable(0);
}
int BASS_RecordFree(void) {
    return unavailable(0);
}
int BASS_RecordGetInfo(BASS_RECORDINFO*) {
    return unavailable(0);
}
// The callback is dropped without being stored or called, so `user` needs no lifetime beyond this
// call.
HRECORD BASS_RecordStart(uint32_t, uint32_t, RECORDPROC, void*) {
    return unavailable(0u);
}
const char* BASS_RecordGetInputName(int) {
    return unavailable<const char*>(nullptr);
}
int BASS_RecordSetInput(int, uint32_t) {
    return unavailable(0);
}
// Uses -1 where BASS_RecordSetInput uses 0, so the two results need different tests.
int32_t BASS_RecordGetInput(int) {
    return unavailable(-1);
}
