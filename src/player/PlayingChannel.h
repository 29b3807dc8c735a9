#pragma once
// The file the player has open, as the player drives it. TAudioPlayer keeps
// the state machine (what Play, Pause or Stop mean in each state); a channel
// does what each step means for its own kind of sound: the engine's channels
// (EngineChannel.h) call the engine, the plug-in's (PluginChannel.h) drives
// an input plug-in and waits for its output. TNoChannel stands in while no
// file is open, so the player never asks whether there is one.
//
// Threads: UI thread only. Start, Seek and the plug-in's end of file may
// serve pending messages (see PluginChannel.h), so the player's other calls
// can run inside them.

#include "CadenzoEngine.h"
#include "player/PlayerTypes.h"

#include <cstdint>

namespace cadenzo::player {

class PlayingChannel {
public:
    virtual ~PlayingChannel() = default;

    virtual TChannelKind Kind() const = 0;
    // The engine channel whose sound, spectrum and end the player follows;
    // 0 while there is none (a plug-in before its output names its stream).
    virtual HCHANNEL Handle() const = 0;
    // The engine channel that carries the sound, for what is set on the
    // sound itself (its ReplayGain factor); 0 while there is none. Unlike
    // Handle, never the mark a plug-in's start holds before its output
    // names its stream.
    virtual HCHANNEL SoundStream() const { return Handle(); }

    // Starts the channel, or starts a stopped one again from where it is.
    // False when it did not start, or when a command given meanwhile (inside
    // a wait) replaced the start; the player then changes nothing.
    virtual bool Start() = 0;
    // Back to the beginning, before a stopped channel plays again; a
    // plug-in starts its file anew anyway.
    virtual void Rewind() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void Stop() = 0;
    // Lets go of everything the channel holds; it is never called again
    // afterwards, except by a wait of its own still on the stack.
    virtual void Release() = 0;

    virtual uint32_t LengthMs() const = 0;
    virtual uint32_t PositionMs() const = 0;
    // Already checked against the described duration and Busy.
    virtual void Seek(uint32_t milliseconds) = 0;
    // Whether a seek may be asked for now.
    virtual bool Seekable() const = 0;

    // Whether the sound reaches the device as soon as Start returns (the
    // spectrum may follow it then), or only once an output announces it.
    virtual bool SoundWithStart() const = 0;
    // Whether the sound reaches the device now, while the channel plays.
    virtual bool SoundReachesDevice() const = 0;
    // Whether it plays at the engine's music volume rather than its stream
    // volume.
    virtual bool PlaysAtMusicVolume() const { return false; }
    // The player's volume (0 to 100; -1 leaves it as it was) was set while
    // the channel is open.
    virtual void VolumeChanged(int32_t) {}
    // A start or seek is waiting: no other may begin.
    virtual bool Busy() const { return false; }
};

// No file open: nothing to start, nothing to measure.
class TNoChannel final : public PlayingChannel {
public:
    TChannelKind Kind() const override { return TChannelKind::NoChannel; }
    HCHANNEL Handle() const override { return 0; }
    bool Start() override { return false; }
    void Rewind() override {}
    void Pause() override {}
    void Resume() override {}
    void Stop() override {}
    void Release() override {}
    uint32_t LengthMs() const override { return 0; }
    uint32_t PositionMs() const override { return 0; }
    void Seek(uint32_t) override {}
    bool Seekable() const override { return false; }
    bool SoundWithStart() const override { return true; }
    bool SoundReachesDevice() const override { return true; }
};

} // namespace cadenzo::player
