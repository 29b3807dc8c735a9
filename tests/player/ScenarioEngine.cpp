// A stand-in engine for the player's start-up rows that the real engine
// cannot show: an engine older than 1.8, an output that will not start, and
// a device without effects level 8. It exports every name (the weak stubs of
// the loader tests' stand-in) and gives real bodies, with the right
// signatures, to the few calls the player makes while starting and ending.
// The row is chosen by CADENZO_SCENARIO_ENGINE: "old", "no-start", or "dx"
// and the effects level the device reports ("dx0", "dx7", "dx8").

#include "CadenzoEngine.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

bool Scenario(const char* name) {
    const char* chosen = std::getenv("CADENZO_SCENARIO_ENGINE");
    return chosen != nullptr && std::strcmp(chosen, name) == 0;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) uint32_t BASS_GetVersion(void) {
    return Scenario("old") ? 0x00070001u : BASS_VERSION_VALUE;
}

// A code no real call would leave behind, so the box shows where it came from.
__attribute__((visibility("default"))) int BASS_ErrorGetCode(void) {
    return 4242;
}

__attribute__((visibility("default"))) int BASS_Init(int, uint32_t, uint32_t, void*) {
    return 1;
}

__attribute__((visibility("default"))) int BASS_Start(void) {
    return Scenario("no-start") ? 0 : 1;
}

__attribute__((visibility("default"))) int BASS_GetInfo(BASS_INFO* info) {
    const uint32_t size = info->size;
    std::memset(info, 0, sizeof *info);
    info->size = size;
    const char* chosen = std::getenv("CADENZO_SCENARIO_ENGINE");
    info->soundSystemVersion = chosen != nullptr && std::strncmp(chosen, "dx", 2) == 0
                                   ? static_cast<uint32_t>(std::atoi(chosen + 2))
                                   : 9;
    return 1;
}

__attribute__((visibility("default"))) int BASS_GetGlobalVolumes(int* music, int* sample,
                                                                 int* stream) {
    for (int* volume : {music, sample, stream}) {
        if (volume != nullptr) {
            *volume = 100;
        }
    }
    return 1;
}

__attribute__((visibility("default"))) int BASS_Free(void) {
    return 1;
}

} // extern "C"
