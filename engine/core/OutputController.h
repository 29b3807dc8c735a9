// The output device's life: which device opens, whether the API wants it
// running, and the idle close: with nothing playing for a grace period the
// output closes (a paused SDL device still wakes for every buffer, a corked
// server stream for its timing) and the next play opens it again before it
// returns. The grace and the clock it is measured on are given, so the
// policy can be driven without waiting.
//
// Threads: the API calls come from the thread that owns the engine; the
// idle step from the housekeeping thread; `channelStarting` from whichever
// thread plays a channel (no channel lock held). The controller's lock
// (LockOrder.h) guards whether the output is wanted and open and since when
// it is idle; the device is started and paused under it. `device()`, the
// rate and the figures read by the device and engine threads are set before
// the device starts and stay until it is closed, as BASS_Init and BASS_Free
// order them against every other call.
#pragma once

#include "output/OutputDevice.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cadenzo::engine {

// How long the output stays open with nothing playing: long enough to bridge
// the step from one track to the next.
constexpr int64_t kIdleOutputGraceNs = 2000000000;

class OutputController {
public:
    using Clock = std::function<int64_t()>; // monotonic nanoseconds

    explicit OutputController(Clock clock);

    // Opens output `device` (BASS_DEVICE_NULL, BASS_DEVICE_DEFAULT or 1..)
    // for the mixer's functions: BASS_OK with `output` set, or an error code.
    static int openDevice(int device, uint32_t rate, MixFunction mix, RewindFunction rewind,
                          void* user, std::unique_ptr<OutputDevice>& output);

    // The rate channels are made for; BASS_Init sets it before it opens.
    void setRate(uint32_t rate) { rate_ = rate; }
    uint32_t rate() const { return rate_; }
    // Before `attach`: how long the output stays open with nothing playing.
    void setIdleGrace(int64_t ns) { idleGraceNs_ = ns; }

    // Takes `device` (number `number` as BASS_GetInfo tells it) and starts it.
    void attach(std::unique_ptr<OutputDevice> device, int number);
    // Pauses the device for good: nothing mixes from here on.
    void silence();
    // Closes the device and forgets the names listed.
    void detach();

    bool initialised() const { return device_ != nullptr; }
    OutputDevice* device() const { return device_.get(); }
    int number() const { return number_; }
    uint32_t bufferFrames() const { return bufferFrames_; }
    bool deep() const { return deep_.load(std::memory_order_acquire); }
    bool stopped() const { return stopped_.load(); }

    // BASS_Start, BASS_Stop (the caller then stops the channels) and
    // BASS_Pause: BASS_OK or an error code.
    int start();
    int stop();
    int pause();
    // A channel is about to play: the output opens again if idleness
    // closed it (not if the API paused or stopped it).
    int channelStarting();
    // Closes the output once `anyPlaying` has said no for the grace; returns
    // how long to wait before looking again (-1: until woken).
    int64_t idleStep(const std::function<bool()>& anyPlaying);

    int64_t heardFrame() const { return device_ != nullptr ? device_->heardFrame() : 0; }
    // Mixes again what a deep device holds unheard. Not with the device locked.
    void remix();
    void lock();
    void unlock();

    // Name of output `device` (0 the null device), null past the last one;
    // valid until `detach`.
    const char* description(int device);

private:
    const Clock clock_;
    int64_t idleGraceNs_ = kIdleOutputGraceNs;
    std::unique_ptr<OutputDevice> device_;
    uint32_t rate_ = 44100;
    uint32_t bufferFrames_ = kDeviceBufferFrames;
    int number_ = 0;
    std::atomic<bool> deep_{false};
    std::atomic<bool> stopped_{false};

    std::mutex mutex_;
    bool wanted_ = false;     // initialised and not stopped or paused by the API
    bool running_ = false;    // the device is open and mixing
    int64_t idleSinceNs_ = 0; // when the output was last found with nothing playing

    std::mutex namesMutex_; // a leaf
    std::vector<std::string> names_;
};

} // namespace cadenzo::engine
