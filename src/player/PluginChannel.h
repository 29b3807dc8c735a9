#pragma once
// A file played through an input plug-in: taking the plug-in up and letting
// it go, the start, seek and end-of-file waits, volume and position, and the
// emulated output's notifications. The player keeps one for its life and
// opens each plug-in file on it, so a wait still on the stack always has its
// channel, however the user moved on meanwhile.
//
// Threads: UI thread only. The waits serve pending messages, so the output's
// notifications, timer ticks and the user's commands arrive while one runs;
// Busy keeps a second start or seek out meanwhile. A user's Stop or Open
// inside a wait ends it: a wait goes on, and acts when it ends, only while
// the channel is still open on the same plug-in run and the player's state
// is the one it left (see WaitMark). Each wait is a platform::WaitScope for
// its whole length: the program's end, asked for meanwhile, comes only after
// the player has left the wait.

#include "platform/MessageTypes.h"
#include "player/PlayingChannel.h"
#include "player/PluginHostInterface.h"

#include <string>

namespace cadenzo::player {

// What the plug-in's channel needs of the player that owns it.
class TPluginChannelOwner {
public:
    virtual TPlayerState PlayerState() const = 0;
    // Gives the plug-in the player's volume again (each start does).
    virtual void ReapplyVolume() = 0;
    // The output of the current run has started; `info` may be null.
    virtual void PluginOutputStarted(const TPlayInfo* info) = 0;
    // A seek made while playing was confirmed by the output.
    virtual void PluginSeekConfirmed() = 0;
    // The output's stream is gone, and the effects set on it with it.
    virtual void PluginStreamGone() = 0;
    // The plug-in's file ended and what was buffered has played out.
    virtual void PluginFileEnded() = 0;

protected:
    ~TPluginChannelOwner() = default;
};

class TPluginChannel final : public PlayingChannel {
public:
    TPluginChannel(TPluginHost& host, TPluginChannelOwner& owner) : host_(host), owner_(owner) {}

    // Opens `fileName`, claimed by the plug-in loaded as `plugin`, whose
    // claim gave it `durationMs`; takes the plug-in up.
    void Open(const std::string& fileName, TPluginId plugin, uint32_t durationMs);

    // The output's notifications, posted to the player's window. Those of a
    // run the channel has left are dropped.
    void OnOutputChannel(platform::WParam stream);
    void OnOutputStarted(platform::WParam run, platform::LParam playInfo);
    void OnPluginEOF(platform::WParam run);

    // Whether the output of the last start has started (kept after the
    // channel is released, until the next start).
    bool OutputStarted() const { return outputStarted_; }

    TChannelKind Kind() const override { return TChannelKind::PluginChannel; }
    HCHANNEL Handle() const override { return channel_; }
    HCHANNEL SoundStream() const override { return streamNamed_ ? channel_ : 0; }
    bool Start() override;
    void Rewind() override {}
    void Pause() override;
    void Resume() override;
    void Stop() override;
    void Release() override;
    uint32_t LengthMs() const override { return durationMs_; }
    uint32_t PositionMs() const override;
    void Seek(uint32_t milliseconds) override;
    bool Seekable() const override;
    bool SoundWithStart() const override { return false; }
    bool SoundReachesDevice() const override { return outputStarted_; }
    void VolumeChanged(int32_t value) override;
    bool Busy() const override { return busy_; }

private:
    // What a wait waits on: the plug-in run (a new one begins with each
    // Open, start and Stop) and the player's state when the wait began.
    struct WaitMark {
        uint64_t run;
        TPlayerState state;
    };
    WaitMark markWait() const { return {run_, owner_.PlayerState()}; }
    bool waitHolds(const WaitMark& mark) const {
        return open_ && run_ == mark.run && owner_.PlayerState() == mark.state;
    }
    // The tag the output's WM_OutputStarted and WM_PluginEOF carry (wParam)
    // for the run now under way.
    platform::WParam runTag() const { return static_cast<platform::WParam>(run_); }
    bool ofCurrentRun(platform::WParam run) const { return open_ && run == runTag(); }

    bool takeUpPlugin();
    void releasePlugin();
    void stopPlugin();

    TPluginHost& host_;
    TPluginChannelOwner& owner_;
    // Opened and not yet released.
    bool open_ = false;
    std::string fileName_;
    uint32_t durationMs_ = 0;
    // 0 until started, 1 while a start waits, then the output's stream.
    HCHANNEL channel_ = 0;
    // channel_ is the output's stream (1 is also a valid engine handle).
    bool streamNamed_ = false;
    // The plug-in the channel uses, from the open or start until the channel
    // lets it go (Stop, Release); null while released, as a released plug-in
    // may be unloaded at any time.
    TPluginModule* module_ = nullptr;
    // Who the file was opened with: a start takes that plug-in up again only
    // while it is still loaded, whatever slot it is in.
    TPluginId pluginId_ = 0;
    uint64_t run_ = 0;
    bool busy_ = false;
    bool outputStarted_ = false;
};

} // namespace cadenzo::player
