#pragma once
// The run-time binding to the audio engine (Codex/libbass.so) and its WMA
// add-on (Codex/libbasswma.so).
//
// Neither library is linked: each is loaded by absolute path and every name of
// its list is bound into an entry table. A library that lacks even one name is
// rejected as a whole, although the program calls only a few of them. Failure
// is reported by the result alone: nothing is printed or shown.
//
// Threads: loading and unloading run on the UI thread, once each per run
// (LibraryPreload only maps the files ahead, on a thread of its own). The
// tables are written only there; any thread may call through a slot while its
// library is loaded.

#include "CadenzoEngine.h"

#include <string>
#include <thread>
#include <vector>

namespace cadenzo::player {

// One function pointer per name the engine exports, named as the function.
struct BassEntryTable {
#define CADENZO_ENTRY_SLOT(name) PFN_##name name = nullptr;
    CADENZO_ENGINE_FUNCTIONS(CADENZO_ENTRY_SLOT)
#undef CADENZO_ENTRY_SLOT
};

// One function pointer per name the WMA add-on exports.
struct WmaEntryTable {
#define CADENZO_ENTRY_SLOT(name) PFN_##name name = nullptr;
    CADENZO_WMA_FUNCTIONS(CADENZO_ENTRY_SLOT)
#undef CADENZO_ENTRY_SLOT
};

// The engine's entry table, called as Bass().BASS_Init(...). Every slot is
// filled while BassLibraryLoaded() is true and empty otherwise.
const BassEntryTable& Bass();
// The add-on's entry table, filled while WmaLibraryLoaded() is true.
const WmaEntryTable& BassWma();

// The folder the libraries are loaded from: the executable's folder followed
// by "/Codex", without a trailing separator.
std::string LibraryFolder();

// Loads `fileName` from `folder` (a separator is added unless the folder ends
// with one) and binds every engine name. True when loaded and bound; true at
// once, without loading again, when the engine is already loaded. False when
// the file is missing, cannot be loaded or lacks a name; the table and the
// handle then stay empty.
bool LoadBASSLibrary(const std::string& folder, const std::string& fileName);
// Calls BASS_Free, releases the engine and empties its table. Does nothing
// when the engine is not loaded.
void FreeBASSLibrary();
bool BassLibraryLoaded();

// As LoadBASSLibrary, for the WMA add-on and its names. The player loads it
// only after the sound device has started.
bool LoadWMALibrary(const std::string& folder, const std::string& fileName);
// Releases the add-on and empties its table. Does nothing when it is not
// loaded.
void FreeWMALibrary();
bool WmaLibraryLoaded();

// Maps libraries of `folder` on a thread of its own while the program builds
// its windows, so that the player's own load later finds them in memory
// instead of mapping and relocating them on the way to the first window. A
// head start only: the player's load still decides, binds and reports, and
// a file that cannot be loaded here is left for it to find.
class LibraryPreload {
public:
    LibraryPreload(std::string folder, std::vector<std::string> fileNames);
    // Waits for the thread, then lets go of its own references.
    ~LibraryPreload();
    LibraryPreload(const LibraryPreload&) = delete;
    LibraryPreload& operator=(const LibraryPreload&) = delete;

private:
    std::vector<void*> handles_;
    std::thread thread_;
};

} // namespace cadenzo::player
