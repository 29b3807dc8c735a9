#pragma once
// What the loader tests know about the stand-in engine libraries.

#include <cstdint>

// Reported by the stand-in's BASS_GetVersion.
inline constexpr uint32_t kFakeEngineVersion = 0x00FA0C01u;

// Exported by the stand-in next to the engine names: how many times its
// BASS_Free ran while it was loaded.
inline constexpr const char* kFakeFreeCallsName = "FakeEngine_FreeCalls";
using FakeFreeCallsFn = int (*)();
