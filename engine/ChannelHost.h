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
    // Keeps the device thread out while a channel resets what it shares with it.
    virtual void lockDevice() = 0;
    virtual void unlockDevice() = 0;
    // Seconds of sound a playing channel decodes ahead.
    virtual float bufferSeconds() const = 0;
    virtual bool logVolumeCurve() const = 0;
    virtual bool logPanCurve() const = 0;
    // A channel ended: from the device thread (which may only set a flag)...
    virtual void signalEnd() = 0;
    // ...and from any other thread, waking the sync thread at once.
    virtual void wakeSyncThread() = 0;
    // Engine-thread time spent producing sound, for the CPU figure.
    virtual void addBusyTime(int64_t ns) = 0;

protected:
    ~ChannelHost() = default;
};

} // namespace cadenzo::engine
