#pragma once
// What the player needs from the input plug-in host: the few host operations
// it calls and the module of the plug-in in use. The host proper (loading
// plug-ins, the emulated output) implements this interface; until a plug-in
// is loaded the player works with TNoPluginHost, under which no file is ever
// claimed and none of the player's plug-in paths is taken.
//
// Threads: every operation is called on the UI thread.

#include "platform/MessageTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace cadenzo::player {

// The format record the emulated output passes by address with
// WM_OutputStarted; the player reads SampleRate and Channels. A plug-in's
// thread may report a new bit rate or format (SetInfo) while the UI thread
// reads the record, so each field is read and written whole.
struct TPlayInfo {
    std::atomic<uint16_t> BitsPerSample = 0;
    std::atomic<int32_t> BitRate = 0; // kbit/s as the plug-in reports it
    std::atomic<uint32_t> SampleRate = 0;
    std::atomic<uint32_t> Length = 0;
    std::atomic<uint16_t> Channels = 0;
};

// The module of a loaded input plug-in, as the player drives it.
class TPluginModule {
public:
    virtual ~TPluginModule() = default;
    // Starts decoding `fileName` (NUL-terminated); the result means nothing
    // to the player.
    virtual int Play(const char* fileName) = 0;
    virtual void Pause() = 0;
    virtual void UnPause() = 0;
    virtual void Stop() = 0;
    virtual void SetOutputTime(int milliseconds) = 0;
    // 0 to 255.
    virtual void SetVolume(int volume) = 0;
    // Whether its file can seek, read now: a plug-in may clear it for the
    // file it was just given (a stream, say).
    virtual bool Seekable() const = 0;
};

// Who a loaded plug-in is: given when it is loaded and never given to
// another load, so that a plug-in loaded later into the same slot is someone
// else. 0 names no plug-in.
using TPluginId = uint64_t;

// A plug-in's claim on a file.
struct TPluginClaim {
    int Index = -1; // slot of the claiming plug-in; -1: nobody claims the file
    std::string Title;
    int LengthMs = 0;
    TPluginId Id = 0; // who claims it
    bool claimed() const { return Index >= 0; }
};

class TPluginHost {
public:
    virtual ~TPluginHost() = default;

    // The player's hidden window, target of the output's notifications.
    virtual void SetPlayerWindow(platform::WindowHandle window) = 0;
    // Prepares the emulated output; true when it is ready.
    virtual bool InitPluginHost() = 0;
    // Lets every loaded plug-in go and closes the emulated output.
    virtual void ShutdownPluginHost() = 0;
    // The module in slot `index`; null for a free slot or an index outside 0 to 7.
    virtual TPluginModule* PluginModule(int index) = 0;
    // The slot of the plug-in loaded as `id`; -1 once it has been unloaded.
    virtual int PluginSlot(TPluginId id) = 0;
    // Marks the plug-in in use (-1: none); 0 on success, -1 for a free slot
    // or an index outside -1 to 7.
    virtual int SelectPlugin(int index) = 0;
    // Milliseconds: of the emulated output (true) or the plug-in in use (false).
    virtual int PluginOutputTime(bool fromOutput) = 0;
    // Called right before the plug-in in use is asked to seek.
    virtual void PrepareSeek() = 0;
    // Called right before the plug-in in use is started: from now on the
    // output's WM_OutputStarted and WM_PluginEOF carry `run` in wParam,
    // stamped when the plug-in's thread reports, and those stamped with an
    // earlier run are dropped.
    virtual void SetPluginRun(platform::WParam run) = 0;
    // Which loaded plug-in claims the file, if any.
    virtual TPluginClaim FindPluginForFile(const std::string& filePath) = 0;
};

// The host with every slot empty: nothing is loaded, nothing claims a file.
class TNoPluginHost : public TPluginHost {
public:
    void SetPlayerWindow(platform::WindowHandle window) override { playerWindow_ = window; }
    // No output to prepare: ready at once.
    bool InitPluginHost() override { return true; }
    void ShutdownPluginHost() override {}
    TPluginModule* PluginModule(int) override { return nullptr; }
    int PluginSlot(TPluginId) override { return -1; }
    int SelectPlugin(int index) override { return index == -1 ? 0 : -1; }
    int PluginOutputTime(bool) override { return 0; }
    void PrepareSeek() override {}
    void SetPluginRun(platform::WParam) override {}
    TPluginClaim FindPluginForFile(const std::string&) override { return {}; }

    platform::WindowHandle playerWindow() const { return playerWindow_; }

private:
    platform::WindowHandle playerWindow_ = 0;
};

} // namespace cadenzo::player
