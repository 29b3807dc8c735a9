#pragma once
// The input plug-in host: up to eight plug-ins loaded from the plug-in
// folder (Codex/Plugins beside the program), each given the one emulated
// output and the host's callbacks; which plug-in claims a file; and the few
// operations the player drives the plug-in in use with.
//
// A plug-in is named by its file name alone: a name with a path separator,
// "." or "..", or one that is not a regular file in the plug-in folder, is
// not loaded; nor is a library whose record has another version or lacks a
// function the host calls (it is never called). Each load gets an identity
// of its own (player::TPluginId). Results are the codes below; the host
// shows nothing itself.
//
// Threads: every operation runs on the UI thread. Plug-ins call the host's
// callbacks (SetInfo, the do-nothing visualisation and sample-processing
// hooks) from their own threads; those touch only the play-information
// record of the output (see OutputEmulator.h).

#include "CadenzoPlugin.h"
#include "player/PluginHostInterface.h"
#include "plugins/OutputEmulator.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace cadenzo::plugins {

inline constexpr int kPluginSlots = 8;
inline constexpr size_t kPathBufferBytes = 256;
inline constexpr size_t kTitleBufferBytes = 256;
inline constexpr size_t kExtensionKeyLength = 3;

// LoadPlugin results.
inline constexpr int kLoadOk = 0;
inline constexpr int kLoadOutputNotReady = 1;
inline constexpr int kLoadAlreadyLoaded = 2;
inline constexpr int kLoadNoFreeSlot = 3;
inline constexpr int kLoadLibraryFailed = 4;
inline constexpr int kLoadNotAPlugin = 5;
// UnloadPlugin results.
inline constexpr int kUnloadOk = 0;
inline constexpr int kUnloadReleaseFailed = 6;
inline constexpr int kUnloadNotLoaded = 7;
inline constexpr int kUnloadInUse = 8;

struct TPluginInfo {
    std::string FileName; // as passed to LoadPlugin, no folder
    int Version = 0;
    std::string Description;
    std::string Extensions; // the first list of FileExtensions only
    int Seekable = 0;
    void* LibHandle = nullptr;
};

// The plug-in folder of a program whose engine folder is `libraryFolder`.
std::string PluginFolderOf(const std::string& libraryFolder);

// The claim key of a file: its extension upper-cased, cut to three
// characters; empty when the file name has no dot.
std::string ExtensionKey(const std::string& filePath);

class TInputPluginHost final : public player::TPluginHost {
public:
    explicit TInputPluginHost(std::string pluginFolder);
    ~TInputPluginHost() override;

    // The player's side (PluginHostInterface.h).
    void SetPlayerWindow(platform::WindowHandle window) override;
    bool InitPluginHost() override;
    void ShutdownPluginHost() override;
    player::TPluginModule* PluginModule(int index) override;
    int PluginSlot(player::TPluginId id) override;
    int SelectPlugin(int index) override;
    int PluginOutputTime(bool fromOutput) override;
    void PrepareSeek() override;
    void SetPluginRun(platform::WParam run) override;
    // The path is handed over in a 256-byte buffer: a longer path is claimed
    // by no plug-in rather than cut. A title that is not UTF-8 (legacy tag
    // bytes) is decoded from the legacy code page, as the readers do.
    player::TPluginClaim FindPluginForFile(const std::string& filePath) override;

    // The configuration window's side.
    int LoadPlugin(const std::string& fileName);
    int UnloadPlugin(const std::string& fileName);
    int FindPlugin(const std::string& fileName) const;
    // A copy; empty for a free slot or an index outside 0 to 7.
    TPluginInfo GetPluginInfo(int index) const;
    // The plug-in's own record; null for a free slot.
    In_Module* PluginRecord(int index) const;

    // Plug-ins the settings named that could not be loaded at start although
    // their file is there: the settings keep them, to try again at the next
    // start. Loading one takes it off the list.
    void SetRetryLater(std::vector<std::string> names) { retryLater_ = std::move(names); }
    const std::vector<std::string>& RetryLater() const { return retryLater_; }

    platform::WindowHandle HostWindowHandle() const { return output_->HostWindowHandle(); }
    bool HostReady() const { return output_ && output_->HostReady(); }
    int ActivePlugin() const { return activePlugin_; }
    const std::string& PluginFolder() const { return pluginFolder_; }
    TOutputEmulator& Output() { return *output_; }

private:
    struct Slot;
    bool occupied(int index) const;

    std::string pluginFolder_;
    std::unique_ptr<TOutputEmulator> output_;
    std::array<std::unique_ptr<Slot>, kPluginSlots> slots_;
    std::array<TPluginInfo, kPluginSlots> infos_;
    int activePlugin_ = -1;
    player::TPluginId lastPluginId_ = 0;
    std::vector<std::string> retryLater_;
    platform::WindowHandle playerWindow_ = 0;
};

} // namespace cadenzo::plugins
