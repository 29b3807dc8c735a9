// Engine-wide functions: version, device, output, volumes, information.
#include "api/ApiCommon.h"

using namespace cadenzo::engine;

#include <cmath>

uint32_t BASS_GetVersion(void) {
    return succeed(BASS_VERSION_VALUE);
}

// A null from the engine is the only failure sign here, and it is turned into a device error; the
// caller gets null as well.
const char* BASS_GetDeviceDescription(int device) {
    const char* name = Engine::instance().deviceDescription(device);
    return name != nullptr ? succeed(name) : fail<const char*>(BASS_ERROR_DEVICE, nullptr);
}

float BASS_SetBufferLength(float seconds) {
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused along with zero and negatives. Infinity passes that test and needs the second one.
    if (!(seconds > 0) || !std::isfinite(seconds))
        return fail(BASS_ERROR_ILLEGAL_PARAM, -1.0f);
    return succeed(Engine::instance().setBufferSeconds(seconds));
}

// All three values are checked before any is stored, so one bad value leaves every volume as it
// was. The accepted range is -1 to 100: (50, 101, 50) changes nothing.
int BASS_SetGlobalVolumes(int music, int sample, int stream) {
    for (int v : {music, sample, stream})
        if (v < -1 || v > 100)
            return fail(BASS_ERROR_ILLEGAL_PARAM, 0);
    Engine::instance().setGlobalVolumes(music, sample, stream);
    return succeed(1);
}

// The values are read into locals first, so a caller may pass null for any volume it does not
// want.
int BASS_GetGlobalVolumes(int* music, int* sample, int* stream) {
    int m = 0, s = 0, t = 0;
    Engine::instance().globalVolumes(m, s, t);
    if (music != nullptr)
        *music = m;
    if (sample != nullptr)
        *sample = s;
    if (stream != nullptr)
        *stream = t;
    return succeed(1);
}

int BASS_SetLogCurves(int volume, int pan) {
    Engine::instance().setLogCurves(volume != 0, pan != 0);
    return succeed(1);
}

// Returns the code directly instead of through succeed, so that asking for the error does not
// itself record a new result.
int BASS_ErrorGetCode(void) {
    return lastError();
}

int BASS_Init(int device, uint32_t freq, uint32_t flags, void* window) {
    // BASS_Free may be joining the calling engine thread right now.
    if (Engine::instance().onEngineThread())
        return fail(BASS_ERROR_BUSY, 0);
    int error = Engine::instance().init(device, freq, flags, window);
    return error == BASS_OK ? succeed(1) : fail(error, 0);
}

int BASS_Free(void) {
    Engine& engine = Engine::instance();
    // Freeing joins the engine's threads: a callback cannot wait for its own.
    if (engine.onEngineThread())
        return fail(BASS_ERROR_BUSY, 0);
    return engine.shutdown() ? succeed(1) : fail(BASS_ERROR_NOT_INIT, 0);
}

// The caller must set info->size before the call. A smaller structure is refused before anything
// is written to it; a larger one is accepted.
int BASS_GetInfo(BASS_INFO* info) {
    if (info == nullptr || info->size < sizeof(BASS_INFO))
        return fail(BASS_ERROR_ILLEGAL_PARAM, 0);
    return Engine::instance().fillInfo(*info) ? succeed(1) : fail(BASS_ERROR_NOT_INIT, 0);
}

float BASS_GetCPU(void) {
    if (!Engine::instance().initialised())
        return fail(BASS_ERROR_NOT_INIT, 0.0f);
    return succeed(Engine::instance().cpuPercent());
}

int BASS_Start(void) {
    int error = Engine::instance().startOutput();
    return error == BASS_OK ? succeed(1) : fail(error, 0);
}

int BASS_Stop(void) {
    int error = Engine::instance().stopOutput();
    return error == BASS_OK ? succeed(1) : fail(error, 0);
}

int BASS_Pause(void) {
    int error = Engine::instance().pauseOutput();
    return error == BASS_OK ? succeed(1) : fail(error, 0);
}

// The initialised test comes first, so a volume of 150 before BASS_Init reports
// BASS_ERROR_NOT_INIT, not a bad parameter. A negative number passed by the caller becomes a huge
// unsigned value and fails the range test.
int BASS_SetVolume(uint32_t volume) {
    if (!Engine::instance().initialised())
        return fail(BASS_ERROR_NOT_INIT, 0);
    if (volume > 100)
        return fail(BASS_ERROR_ILLEGAL_PARAM, 0);
    Engine::instance().setMasterVolume(volume);
    return succeed(1);
}

// Failure is -1 because 0 is a valid volume.
int BASS_GetVolume(void) {
    if (!Engine::instance().initialised())
        return fail(BASS_ERROR_NOT_INIT, -1);
    return succeed(Engine::instance().masterVolume());
}

// Does no decoding itself: it wakes each channel in the engine's list and reports success, even
// when the list is empty.
int BASS_Update(void) {
    if (!Engine::instance().initialised())
        return fail(BASS_ERROR_NOT_INIT, 0);
    for (const ChannelPtr& channel : Engine::instance().allChannels())
        channel->wake();
    return succeed(1);
}
