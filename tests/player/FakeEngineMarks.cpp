// The stand-in engine's functions that the loader tests observe: a version no
// real engine reports, and a count of BASS_Free calls the test reads back
// through its own handle on the library.

#include "CadenzoEngine.h"
#include "FakeEngine.h"

namespace {
int gFreeCalls = 0;
}

extern "C" {

__attribute__((visibility("default"))) uint32_t BASS_GetVersion(void) {
    return kFakeEngineVersion;
}

__attribute__((visibility("default"))) int BASS_Free(void) {
    ++gFreeCalls;
    return 1;
}

__attribute__((visibility("default"))) int FakeEngine_FreeCalls(void) {
    return gFreeCalls;
}

} // extern "C"
