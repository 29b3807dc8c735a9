#include "player/EngineLibrary.h"

#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace cadenzo::player {

namespace {

BassEntryTable gBass;
WmaEntryTable gWma;
// The "loaded" flags: set only while every slot of the table is filled.
void* gBassHandle = nullptr;
void* gWmaHandle = nullptr;

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') {
        return folder + name;
    }
    return folder + '/' + name;
}

// Loads by absolute path so that no search path can substitute another copy.
// A failure leaves no message behind, not even in dlerror().
void* OpenLibrary(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    dlerror();
    return handle;
}

void CloseLibrary(void* handle) {
    dlclose(handle);
    dlerror();
}

template <typename Fn> bool BindEntry(void* handle, const char* name, Fn& slot) {
    slot = reinterpret_cast<Fn>(dlsym(handle, name));
    return slot != nullptr;
}

// Every name is looked up, in the list's order, even after one is missing.
bool BindTable(void* handle, BassEntryTable& table) {
    bool complete = true;
#define CADENZO_BIND_ENTRY(name) complete = BindEntry(handle, #name, table.name) && complete;
    CADENZO_ENGINE_FUNCTIONS(CADENZO_BIND_ENTRY)
#undef CADENZO_BIND_ENTRY
    dlerror();
    return complete;
}

bool BindTable(void* handle, WmaEntryTable& table) {
    bool complete = true;
#define CADENZO_BIND_ENTRY(name) complete = BindEntry(handle, #name, table.name) && complete;
    CADENZO_WMA_FUNCTIONS(CADENZO_BIND_ENTRY)
#undef CADENZO_BIND_ENTRY
    dlerror();
    return complete;
}

template <typename Table>
bool LoadLibrary(void*& handle, Table& table, const std::string& folder,
                 const std::string& fileName) {
    if (handle != nullptr) {
        return true;
    }
    void* opened = OpenLibrary(JoinPath(folder, fileName));
    if (opened == nullptr) {
        return false;
    }
    if (!BindTable(opened, table)) {
        // A partly bound table must not outlive the library it points into.
        table = Table{};
        CloseLibrary(opened);
        return false;
    }
    handle = opened;
    return true;
}

} // namespace

const BassEntryTable& Bass() {
    return gBass;
}
const WmaEntryTable& BassWma() {
    return gWma;
}

std::string LibraryFolder() {
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    std::string folder;
    if (!error) {
        folder = executable.parent_path().string();
    } else {
        // Without /proc the best guess left is the folder we were started in.
        folder = std::filesystem::current_path(error).string();
    }
    return JoinPath(folder, "Codex");
}

bool LoadBASSLibrary(const std::string& folder, const std::string& fileName) {
    return LoadLibrary(gBassHandle, gBass, folder, fileName);
}

void FreeBASSLibrary() {
    if (gBassHandle != nullptr) {
        if (gBass.BASS_Free != nullptr) {
            gBass.BASS_Free();
        }
        CloseLibrary(gBassHandle);
    }
    gBassHandle = nullptr;
    gBass = BassEntryTable{};
}

bool BassLibraryLoaded() {
    return gBassHandle != nullptr;
}

LibraryPreload::LibraryPreload(std::string folder, std::vector<std::string> fileNames) {
    handles_.resize(fileNames.size());
    thread_ = std::thread([this, folder = std::move(folder), fileNames = std::move(fileNames)] {
        for (size_t i = 0; i < fileNames.size(); ++i) {
            handles_[i] = OpenLibrary(JoinPath(folder, fileNames[i]));
        }
    });
}

LibraryPreload::~LibraryPreload() {
    thread_.join();
    for (void* handle : handles_) {
        if (handle != nullptr) {
            CloseLibrary(handle);
        }
    }
}

bool LoadWMALibrary(const std::string& folder, const std::string& fileName) {
    return LoadLibrary(gWmaHandle, gWma, folder, fileName);
}

void FreeWMALibrary() {
    if (gWmaHandle != nullptr) {
        CloseLibrary(gWmaHandle);
    }
    gWmaHandle = nullptr;
    gWma = WmaEntryTable{};
}

bool WmaLibraryLoaded() {
    return gWmaHandle != nullptr;
}

} // namespace cadenzo::player
