#pragma once
// Keeps the engine and its add-on mapped for the life of a test program
// (include this header in one source of the program). Each player still
// loads and releases them as the program does, but the release no longer
// unmaps them: SDL and the decoding libraries keep a few blocks for the
// process's life in their own globals, and once those globals are unmapped
// the leak checker can no longer see that the blocks are held.

#include "player/EngineLibrary.h"

#include <dlfcn.h>
#include <string>

namespace cadenzo::testing {

inline bool PinEngineLibraries() {
    bool pinned = true;
    for (const char* name : {"/libbass.so", "/libbasswma.so"}) {
        const std::string file = player::LibraryFolder() + name;
        pinned = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) != nullptr && pinned;
    }
    return pinned;
}

inline const bool kEngineLibrariesPinned = PinEngineLibraries();

} // namespace cadenzo::testing
