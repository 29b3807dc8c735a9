// The engine's global state: the output device and its mixer, the table of
// channels and of DSP, effect and sync handles, the global volumes, and the
// sync thread.
//
// Threads and locks:
// - API calls come from the application thread. `lifeMutex_` serialises
//   BASS_Init and BASS_Free against each other; `tableMutex_` guards the
//   handle tables (held only for lookups and inserts, never while waiting for
//   another thread or calling user code).
// - The device thread runs `mix`: it walks `mixList_`, which is changed only
//   under the device lock, reads atomics and allocates nothing. A deep
//   device also mixes (and rewinds) on the thread that asks it for a remix,
//   always with the device locked.
// - The sync thread wakes on `syncCv_` (or every few milliseconds), collects
//   the ends the device thread counted and calls SYNCPROCs with no lock held.
// Lock order: lifeMutex_ -> tableMutex_; a channel's locks are taken after the
// table lock has been released.
#pragma once

#include "core/Channel.h"
#include "core/WakeSignal.h"
#include "output/OutputDevice.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace cadenzo::engine {

using ChannelPtr = std::shared_ptr<Channel>;

constexpr uint32_t kMinChannelRate = 100;
constexpr uint32_t kMaxChannelRate = 192000;
constexpr size_t kMaxMixChannels = 256;
// Longest channel accepted, in frames: about 290 days at 44100 Hz.
constexpr int64_t kMaxChannelFrames = int64_t{1} << 40;

class Engine final : public ChannelHost {
public:
    static Engine& instance();
    ~Engine();

    // Device.
    int init(int device, uint32_t rate, uint32_t flags, void* window);
    bool shutdown();
    bool initialised() const override { return device_ != nullptr; }
    int startOutput();
    int stopOutput();
    int pauseOutput();
    bool outputStopped() const override { return outputStopped_.load(); }
    uint32_t deviceRate() const override { return deviceRate_; }
    uint32_t deviceLatencyFrames() const override { return deviceBufferFrames_; }
    void lockDevice() override;
    void unlockDevice() override;
    bool fillInfo(BASS_INFO& info);
    float cpuPercent();
    void addBusyTime(int64_t ns) override { busyNs_.fetch_add(ns, std::memory_order_relaxed); }
    // Name of output `device` (0 the null device), null past the last one;
    // valid until shutdown.
    const char* deviceDescription(int device);

    // Time of the last mix and the device frames written since init.
    int64_t lastMixNs() const override { return lastMixNs_.load(std::memory_order_acquire); }
    bool deepOutput() const override { return deepOutput_.load(std::memory_order_acquire); }
    int64_t heardFrame() const override;
    void remix() override;

    // Channels.
    uint32_t newHandle();
    // Adds a channel (and, unless decode-only, to the mixer); BASS_OK or an
    // error code.
    int addChannel(const ChannelPtr& channel);
    ChannelPtr find(uint32_t handle) const;
    // True on the sync thread or a channel's engine thread, where a call that
    // joins engine threads would wait for itself.
    bool onEngineThread() const;
    // Removes and destroys the channel: BASS_OK, BASS_ERROR_HANDLE when there
    // is no such channel, BASS_ERROR_BUSY from its own engine thread.
    int removeChannel(uint32_t handle);
    std::vector<ChannelPtr> allChannels() const;

    // Handles of DSPs, effects and syncs, mapped to their channel.
    uint32_t registerSub(uint32_t channel);
    uint32_t ownerOf(uint32_t sub) const;
    void unregisterSub(uint32_t sub);

    // Volumes.
    void setGlobalVolumes(int music, int sample, int stream);
    void globalVolumes(int& music, int& sample, int& stream) const;
    float globalGain(ChannelKind kind) const;
    void setMasterVolume(uint32_t volume);
    int masterVolume() const { return masterVolume_.load(); }
    void setLogCurves(bool volume, bool pan);
    bool logVolumeCurve() const override { return logVolume_.load(); }
    bool logPanCurve() const override { return logPan_.load(); }
    float bufferSeconds() const override { return bufferSeconds_.load(); }
    float setBufferSeconds(float seconds);

    // Called by the device thread when a channel reached its end.
    void signalEnd() override;
    // Called by decode-only reads reaching their end.
    void wakeSyncThread() override;
    int channelStarting() override;
    void channelIdle() override { syncWake_.post(); }

    // Frees every channel whose decoder belongs to `owner` (an add-on being
    // unloaded).
    void freeChannelsOf(const void* owner);

private:
    Engine() = default;
    static void mixCallback(void* user, int16_t* out, int frames);
    static void rewindCallback(void* user, int64_t frames);
    void mix(int16_t* out, int frames);
    // The device took back the last `frames` frames mixed (device locked).
    void rewind(int64_t frames);
    void syncLoop();
    // Ends the channels whose end the device has now played; sets `wait` to
    // the nanoseconds until the next one is due (-1: none) and returns
    // whether any ended.
    bool finishHeardEnds(int64_t& wait);
    // Closes the output once nothing has played for long enough; returns how
    // long the sync thread may sleep before it looks again (-1: until woken).
    int64_t idleStep();
    bool anyChannelPlaying() const;
    void startSyncThread();
    void stopSyncThread();
    void freeAllChannels();

    std::mutex lifeMutex_;
    std::unique_ptr<OutputDevice> device_;
    uint32_t deviceRate_ = 44100;
    uint32_t deviceBufferFrames_ = kDeviceBufferFrames;
    int deviceNumber_ = 0;
    uint32_t initFlags_ = 0;
    std::atomic<bool> outputStopped_{false};
    std::mutex outputMutex_;
    bool outputWanted_ = false;  // initialised and not stopped or paused by the API
    bool outputRunning_ = false; // the device is open and mixing
    int64_t idleSinceNs_ = 0;    // when the output was last found with nothing playing
    std::mutex namesMutex_;      // a leaf
    std::vector<std::string> deviceNames_;

    // Mixer (device thread).
    std::array<Channel*, kMaxMixChannels> mixList_{};
    size_t mixCount_ = 0;
    std::vector<float> mixBuffer_;
    std::atomic<int64_t> lastMixNs_{0};
    std::atomic<int64_t> mixFrame_{0}; // frames mixed, less those rewound
    std::atomic<bool> deepOutput_{false};
    std::atomic<int64_t> busyNs_{0};
    int64_t cpuLastBusy_ = 0;
    int64_t cpuLastWall_ = 0;

    // Tables.
    mutable std::mutex tableMutex_;
    std::unordered_map<uint32_t, ChannelPtr> channels_;
    std::unordered_map<uint32_t, uint32_t> subOwners_;
    uint32_t nextHandle_ = 0;

    // Volumes (gains read by the device thread).
    std::atomic<int> musicVolume_{100};
    std::atomic<int> sampleVolume_{100};
    std::atomic<int> streamVolume_{100};
    std::atomic<int> masterVolume_{100};
    std::atomic<float> musicGain_{1.0f};
    std::atomic<float> streamGain_{1.0f};
    std::atomic<float> masterGain_{1.0f};
    std::atomic<bool> logVolume_{false};
    std::atomic<bool> logPan_{false};
    std::atomic<float> bufferSeconds_{0.5f};

    // Sync thread.
    std::thread syncThread_;
    std::mutex syncThreadMutex_; // starting and joining the thread
    WakeSignal syncWake_;
    std::atomic<bool> syncQuit_{false};
    std::atomic<bool> endPending_{false};
};

// The (v / 100)^2 curve of the global and output volumes.
inline float volumeCurve(int volume) {
    float v = static_cast<float>(volume) / 100.0f;
    return v * v;
}

} // namespace cadenzo::engine
