// What a channel needs from the engine that owns it: the device's rate,
// latency and lock, the mix clock, the sync thread's wake-up, the buffer
// length and the volume curves. Channels see the engine through this alone,
// so nothing in a channel depends on the engine's tables or its life cycle.
#pragma once

#include <cstdint>

namespace cadenzo::engine {

class ChannelHost {
public:
    // True while an output device is open.
    virtual bool initialised() const = 0;
    virtual bool outputStopped() const = 0;
    virtual uint32_t deviceRate() const = 0;
    // Frames of the device's own buffer: how far what is heard lags the mix.
    virtual uint32_t deviceLatencyFrames() const = 0;
    // Time of the last mix (monotonicNs).
    virtual int64_t lastMixNs() const = 0;
    // The device holds much more than it plays at once (a sound server's
    // stream): a channel then tells what is heard by the device frame being
    // heard, holds its end back until it is heard, and asks for a remix
    // after every change that must be heard at once.
    virtual bool deepOutput() const = 0;
    virtual int64_t heardFrame() const = 0;
    // Mixes again what the device holds unheard. Not with the device locked.
    virtual void remix() = 0;
    // Keeps the device thread out while a channel resets what it shares with it.
    virtual void lockDevice() = 0;
    virtual void unlockDevice() = 0;
    // Seconds of sound a playing channel decodes ahead.
    virtual float bufferSeconds() const = 0;
    virtual bool logVolumeCurve() const = 0;
    virtual bool logPanCurve() const = 0;
    // A channel ended: from the device thread (neither blocks nor
    // allocates)...
    virtual void signalEnd() = 0;
    // ...and from any other thread, waking the sync thread at once.
    virtual void wakeSyncThread() = 0;
    // A channel is about to play (its state is already Playing): the output
    // opens if it was closed for lack of anything to play. BASS_OK, or the
    // error that kept it from opening. Called with no channel lock held.
    virtual int channelStarting() = 0;
    // A channel stopped or paused: the output may close if nothing plays.
    virtual void channelIdle() = 0;
    // Engine-thread time spent producing sound, for the CPU figure.
    virtual void addBusyTime(int64_t ns) = 0;

protected:
    ~ChannelHost() = default;
};

} // namespace cadenzo::engine
