/*
 * Keeps input plug-ins in eight slots, connects them to one emulated output and answers the
 * player's questions about them. InitPluginHost() must succeed before LoadPlugin() accepts
 * anything; a load checks the file, opens the library, validates its record, fills in the host's
 * hooks and then occupies a slot. FindPluginForFile() offers a file to the loaded plug-ins, and
 * SelectPlugin() marks the one in use, which UnloadPlugin() then refuses to remove. A slot's
 * pointer decides whether it is occupied, and the matching entry of infos_ has meaning only while
 * it is.
 */
#include "plugins/PluginHost.h"

#include "mediainfo/TextCodec.h"
#include "platform/MessageWindow.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>

namespace cadenzo::plugins {

namespace {

// The host's hooks: visualisation and sample processing are never active.
void NoSAVSAInit(int, int) {}
void NoSAVSADeInit() {}
void NoAddPCMData(void*, int, int, int) {}
int NoSAGetMode() {
    return 0;
}
int NoSAAdd(void*, int, int) {
    return 0;
}
int NoVSAGetMode(int*, int*) {
    return 0;
}
int NoVSAAdd(void*, int) {
    return 0;
}
void NoVSASetInfo(int, int) {}
int NoDspIsActive() {
    return 0;
}
// Reports as many samples as it was given, because the buffer is left untouched; 0 would tell the
// plug-in that no samples remain.
int NoDspDoSamples(short*, int numSamples, int, int, int) {
    return numSamples;
}

std::string UpperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The name is appended to the folder path, so a slash could lead out of it. The names "." and ".."
// contain no slash and need their own tests.
bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// stat follows symbolic links, so a link to a regular file passes, while a missing file or a
// directory does not.
bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Whether a record is one this host can drive: our version, and every member
// the host or the player calls filled in. Anything else is never called, not
// even its Init.
bool IsUsableRecord(const In_Module& record) {
    // The version is compared first, and the short circuit keeps the other members from being read
    // from a record of another version. Config and About are required too, as the configuration
    // window calls them without a null test.
    return record.version == CADENZO_IN_MODULE_VERSION && record.Config != nullptr &&
           record.About != nullptr && record.Init != nullptr && record.Quit != nullptr &&
           record.GetFileInfo != nullptr && record.Play != nullptr && record.Pause != nullptr &&
           record.UnPause != nullptr && record.Stop != nullptr && record.GetOutputTime != nullptr &&
           record.SetOutputTime != nullptr && record.SetVolume != nullptr;
}

} // namespace

// A loaded plug-in as the player drives it.
struct TInputPluginHost::Slot final : player::TPluginModule {
    // Used only while the library is open: the functions it points to are called before dlclose,
    // not after.
    In_Module* record = nullptr;
    void* library = nullptr;
    // Zero means no plug-in; real identities start at 1.
    player::TPluginId id = 0;

    int Play(const char* fileName) override { return record->Play(fileName); }
    void Pause() override { record->Pause(); }
    void UnPause() override { record->UnPause(); }
    void Stop() override { record->Stop(); }
    void SetOutputTime(int milliseconds) override { record->SetOutputTime(milliseconds); }
    void SetVolume(int volume) override { record->SetVolume(volume); }
    // Reads the record at each call, so a plug-in that changes the flag per file is followed,
    // unlike the copy in infos_ taken at load.
    bool Seekable() const override { return record->is_seekable != 0; }
};

std::string PluginFolderOf(const std::string& libraryFolder) {
    return libraryFolder + "/Plugins";
}

std::string ExtensionKey(const std::string& filePath) {
    const size_t slash = filePath.rfind('/');
    // A dot in a folder name must not count. "/a.b/song" has its last dot before the name and
    // gives an empty key, while "/a.b/song.flac" gives "FLA".
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = filePath.rfind('.');
    if (dot == std::string::npos || dot < nameStart) {
        return {};
    }
    return UpperCase(filePath.substr(dot + 1, kExtensionKeyLength));
}

TInputPluginHost::TInputPluginHost(std::string pluginFolder)
    : pluginFolder_(std::move(pluginFolder)) {}

// Harmless after an explicit shutdown, which has already released output_ and makes the second
// call return at once.
TInputPluginHost::~TInputPluginHost() {
    ShutdownPluginHost();
}

void TInputPluginHost::SetPlayerWindow(platform::WindowHandle window) {
    // Remembered even without an output, so that InitPluginHost() can pass it on when it creates
    // one.
    playerWindow_ = window;
    if (output_) {
        output_->SetPlayerWindow(window);
    }
}

bool TInputPluginHost::InitPluginHost() {
    for (auto& slot : slots_) {
        slot.reset();
    }
    output_ = std::make_unique<TOutputEmulator>();
    output_->SetPlayerWindow(playerWindow_);
    // Lets the output clear the selection, after which the plug-in is no longer refused by
    // UnloadPlugin() as in use.
    output_->SetReleasePluginHandler([this] { activePlugin_ = -1; });
    output_->Init();
    activePlugin_ = -1;
    return output_->HostReady();
}

void TInputPluginHost::ShutdownPluginHost() {
    if (!output_) {
        return;
    }
    for (auto& slot : slots_) {
        if (slot) {
            // Quit is code inside the library, so it has to run before dlclose unmaps it.
            slot->record->Quit();
            dlclose(slot->library);
            slot.reset();
        }
    }
    activePlugin_ = -1;
    // Released last, since each record's outMod points to this output's module and a plug-in may
    // still use it during Quit.
    output_.reset();
}

// The range test lets callers pass -1, the result of a failed search or an empty selection,
// without checking it first.
bool TInputPluginHost::occupied(int index) const {
    return index >= 0 && index < kPluginSlots && slots_[static_cast<size_t>(index)] != nullptr;
}

// The slot keeps ownership; the pointer is valid until that plug-in is unloaded or the host shuts
// down.
player::TPluginModule* TInputPluginHost::PluginModule(int index) {
    return occupied(index) ? slots_[static_cast<size_t>(index)].get() : nullptr;
}

// Identities are not tied to slots or names. A plug-in loaded as 1, unloaded and loaded again
// becomes 2, so a search for 1 returns -1 even if it is back in the same slot.
int TInputPluginHost::PluginSlot(player::TPluginId id) {
    for (int index = 0; index < kPluginSlots; ++index) {
        if (id != 0 && occupied(index) && slots_[static_cast<size_t>(index)]->id == id) {
            return index;
        }
    }
    return -1;
}

In_Module* TInputPluginHost::PluginRecord(int index) const {
    return occupied(index) ? slots_[static_cast<size_t>(index)]->record : nullptr;
}

// Passing -1 deselects and counts as success. A free or invalid slot returns -1 and leaves the
// current selection as it was.
int TInputPluginHost::SelectPlugin(int index) {
    if (index != -1 && !occupied(index)) {
        return -1;
    }
    activePlugin_ = index;
    return 0;
}

// There are two clocks: the output's position, or the time the selected plug-in itself reports.
// Either is 0 when its source is absent.
int TInputPluginHost::PluginOutputTime(bool fromOutput) {
    if (fromOutput) {
        return output_ ? output_->GetOutputTime() : 0;
    }
    In_Module* record = PluginRecord(activePlugin_);
    return record != nullptr ? record->GetOutputTime() : 0;
}

void TInputPluginHost::PrepareSeek() {
    if (output_) {
        output_->PrepareSeek();
    }
}

void TInputPluginHost::SetPluginRun(platform::WParam run) {
    if (output_) {
        output_->SetRun(run);
    }
}

int TInputPluginHost::FindPlugin(const std::string& fileName) const {
    for (int index = 0; index < kPluginSlots; ++index) {
        // Occupancy is tested first because infos_ keeps the old name after an unload. The
        // comparison is exact, including case.
        if (occupied(index) && infos_[static_cast<size_t>(index)].FileName == fileName) {
            return index;
        }
    }
    return -1;
}

TPluginInfo TInputPluginHost::GetPluginInfo(int index) const {
    return occupied(index) ? infos_[static_cast<size_t>(index)] : TPluginInfo{};
}

// The refusals come before the slot is filled, so a failed load leaves the slots and their
// information unchanged.
int TInputPluginHost::LoadPlugin(const std::string& fileName) {
    if (!HostReady()) {
        return kLoadOutputNotReady;
    }
    if (FindPlugin(fileName) >= 0) {
        return kLoadAlreadyLoaded;
    }
    // Takes the lowest free slot: with 0 and 2 occupied the result is 1. Since files are offered
    // in slot order, this also fixes the plug-in's precedence.
    int index = 0;
    while (index < kPluginSlots && occupied(index)) {
        ++index;
    }
    if (index == kPluginSlots) {
        return kLoadNoFreeSlot;
    }
    // Only a regular file inside the plug-in folder: never a path elsewhere,
    // and never something (a pipe, a device) that could block the load.
    const std::string path = pluginFolder_ + "/" + fileName;
    if (!IsPlainFileName(fileName) || !IsRegularFile(path)) {
        return kLoadLibraryFailed;
    }
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call. RTLD_LOCAL keeps
    // each library's symbols out of the lookup for others, so plug-ins can share the same entry
    // name.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return kLoadLibraryFailed;
    }
    auto entry = reinterpret_cast<CadenzoPluginEntry>(dlsym(library, CADENZO_PLUGIN_ENTRY_NAME));
    In_Module* record = entry != nullptr ? entry() : nullptr;
    if (record == nullptr || !IsUsableRecord(*record)) {
        dlclose(library);
        return kLoadNotAPlugin;
    }

    // The window, library handle and output are set before Init, so the plug-in can already use
    // them there.
    record->hMainWindow = reinterpret_cast<void*>(output_->HostWindowHandle());
    record->hDllInstance = library;
    record->outMod = output_->Module();
    record->Init();
    // Assigned after Init, so these hooks replace whatever the plug-in may have put in the same
    // members.
    record->SetInfo = SetInfoOnCurrentOutput;
    record->dsp_isactive = NoDspIsActive;
    record->dsp_dosamples = NoDspDoSamples;
    record->SAVSAInit = NoSAVSAInit;
    record->SAVSADeInit = NoSAVSADeInit;
    record->SAAddPCMData = NoAddPCMData;
    record->SAGetMode = NoSAGetMode;
    record->SAAdd = NoSAAdd;
    record->VSASetInfo = NoVSASetInfo;
    record->VSAAddPCMData = NoAddPCMData;
    record->VSAGetMode = NoVSAGetMode;
    record->VSAAdd = NoVSAAdd;

    auto slot = std::make_unique<Slot>();
    slot->record = record;
    slot->library = library;
    slot->id = ++lastPluginId_;
    slots_[static_cast<size_t>(index)] = std::move(slot);
    TPluginInfo& info = infos_[static_cast<size_t>(index)];
    info.FileName = fileName;
    info.Version = record->version;
    // A std::string must not be built from a null pointer, so a missing text becomes an empty one.
    info.Description = record->description != nullptr ? record->description : "";
    // Up to the first NUL: the first list of extensions only.
    info.Extensions = record->FileExtensions != nullptr ? record->FileExtensions : "";
    info.Seekable = record->is_seekable;
    info.LibHandle = library;
    std::erase(retryLater_, fileName);
    return kLoadOk;
}

int TInputPluginHost::UnloadPlugin(const std::string& fileName) {
    const int index = FindPlugin(fileName);
    if (index < 0) {
        return kUnloadNotLoaded;
    }
    // The player may still be driving the selected plug-in, so it has to be deselected before its
    // library can go.
    if (index == activePlugin_) {
        return kUnloadInUse;
    }
    Slot& slot = *slots_[static_cast<size_t>(index)];
    slot.record->Quit();
    if (dlclose(slot.library) != 0) {
        return kUnloadReleaseFailed;
    }
    slots_[static_cast<size_t>(index)].reset();
    return kUnloadOk;
}

// Asks the occupied slots in order, and the first plug-in that lists the key and reports a
// positive length gets the file. The default claim is returned if there is none.
player::TPluginClaim TInputPluginHost::FindPluginForFile(const std::string& filePath) {
    const std::string key = ExtensionKey(filePath);
    // At most 255 bytes are accepted, which leaves room for the closing NUL in the 256-byte
    // buffer.
    if (key.empty() || filePath.size() >= kPathBufferBytes) {
        return {};
    }
    for (int index = 0; index < kPluginSlots; ++index) {
        if (!occupied(index) ||
            UpperCase(infos_[static_cast<size_t>(index)].Extensions).find(key) ==
                std::string::npos) {
            continue;
        }
        // Fresh zeroed buffers for each plug-in: the zeros terminate the copied path, and nothing
        // one plug-in writes reaches the next.
        char path[kPathBufferBytes] = {};
        char title[kTitleBufferBytes] = {};
        std::memcpy(path, filePath.data(), filePath.size());
        // Stays 0 if the plug-in does not set it, which counts as declining the file, so the
        // search goes on with the next slot.
        int lengthMs = 0;
        const Slot& slot = *slots_[static_cast<size_t>(index)];
        slot.record->GetFileInfo(path, title, &lengthMs);
        if (lengthMs > 0) {
            // A title taken from legacy tag bytes is decoded like the readers'.
            return {index,
                    mediainfo::legacyToUtf8(std::string_view(title, strnlen(title, sizeof title))),
                    lengthMs, slot.id};
        }
    }
    return {};
}

} // namespace cadenzo::plugins

// The one function of the program that plug-ins see (CadenzoPlugin.h): the
// executable exports it by name so that a plug-in's reference binds to it
// when the plug-in is loaded.
extern "C" __attribute__((visibility("default"))) int
CadenzoPostMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // A plug-in's end of file says nothing of which file it ends: it is
    // stamped here, on the plug-in's thread, before the player can move on.
    if (message == CADENZO_WM_PLUGIN_EOF) {
        // Replaces whatever the plug-in passed; other messages keep their wParam.
        wParam = cadenzo::plugins::CurrentOutputRun();
    }
    return cadenzo::platform::MessageWindow::postMessage(
               reinterpret_cast<cadenzo::platform::WindowHandle>(window), message, wParam, lParam)
               ? 1
               : 0;
}
