// The engine: the one object the API entry points reach. It puts together
// the output controller (the device and the idle close), the mixer, the
// handle table and the housekeeping thread, keeps the global volumes and
// settings, and is the ChannelHost every channel talks to.
//
// Threads: API calls come from the application thread (BASS_Init and
// BASS_Free serialised by `lifeMutex_`); the device thread runs the mixer;
// the housekeeping thread runs `housekeepingRound`: the ends a deep device
// has now played, the due SYNCPROCs (called with no lock held) and the idle
// close. Each part's header says what it guards; the order of all the
// engine's locks is in LockOrder.h.
#pragma once

#include "core/Channel.h"
#include "core/HandleTable.h"
#include "core/Housekeeper.h"
#include "core/Mixer.h"
#include "core/OutputController.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace cadenzo::engine {

constexpr uint32_t kMinChannelRate = 100;
constexpr uint32_t kMaxChannelRate = 192000;
// Longest channel accepted, in frames: about 290 days at 44100 Hz.
constexpr int64_t kMaxChannelFrames = int64_t{1} << 40;

class Engine final : public ChannelHost {
public:
    static Engine& instance();
    ~Engine();

    // Device.
    int init(int device, uint32_t rate, uint32_t flags, void* window);
    bool shutdown();
    bool initialised() const override { return output_.initialised(); }
    int startOutput();
    int stopOutput();
    int pauseOutput();
    bool outputStopped() const override { return output_.stopped(); }
    uint32_t deviceRate() const override { return output_.rate(); }
    uint32_t deviceLatencyFrames() const override { return output_.bufferFrames(); }
    void lockDevice() override { output_.lock(); }
    void unlockDevice() override { output_.unlock(); }
    bool fillInfo(BASS_INFO& info);
    float cpuPercent();
    void addBusyTime(int64_t ns) override { mixer_.addBusyTime(ns); }
    // Name of output `device` (0 the null device), null past the last one;
    // valid until shutdown.
    const char* deviceDescription(int device) { return output_.description(device); }

    // Time of the last mix and the device frames written since init.
    int64_t lastMixNs() const override { return mixer_.lastMixNs(); }
    bool deepOutput() const override { return output_.deep(); }
    int64_t heardFrame() const override { return output_.heardFrame(); }
    void remix() override { output_.remix(); }

    // Channels.
    uint32_t newHandle() { return table_.newHandle(); }
    // Adds a channel (and, unless decode-only, to the mixer); BASS_OK or an
    // error code.
    int addChannel(const ChannelPtr& channel);
    ChannelPtr find(uint32_t handle) const { return table_.find(handle); }
    // True on the sync thread or a channel's engine thread, where a call that
    // joins engine threads would wait for itself.
    bool onEngineThread() const;
    // Removes and destroys the channel: BASS_OK, BASS_ERROR_HANDLE when there
    // is no such channel, BASS_ERROR_BUSY from its own engine thread.
    int removeChannel(uint32_t handle);
    std::vector<ChannelPtr> allChannels() const { return table_.all(); }

    // Handles of DSPs, effects and syncs, mapped to their channel.
    uint32_t registerSub(uint32_t channel) { return table_.registerSub(channel); }
    uint32_t ownerOf(uint32_t sub) const { return table_.ownerOf(sub); }
    void unregisterSub(uint32_t sub) { table_.unregisterSub(sub); }

    // Volumes.
    void setGlobalVolumes(int music, int sample, int stream);
    void globalVolumes(int& music, int& sample, int& stream) const;
    float globalGain(ChannelKind kind) const { return mixer_.gainFor(kind); }
    void setMasterVolume(uint32_t volume);
    int masterVolume() const { return masterVolume_.load(); }
    void setLogCurves(bool volume, bool pan);
    bool logVolumeCurve() const override { return logVolume_.load(); }
    bool logPanCurve() const override { return logPan_.load(); }
    float bufferSeconds() const override { return bufferSeconds_.load(); }
    float setBufferSeconds(float seconds);

    // Called by the device thread when a channel reached its end.
    void signalEnd() override { housekeeper_.signalEnd(); }
    // Called by decode-only reads reaching their end.
    void wakeSyncThread() override { housekeeper_.signalEnd(); }
    int channelStarting() override { return output_.channelStarting(); }
    void channelIdle() override { housekeeper_.wake(); }

    // Frees every channel whose decoder belongs to `owner` (an add-on being
    // unloaded).
    void freeChannelsOf(const void* owner);

private:
    Engine();
    // One round of the housekeeping thread; returns how long it may sleep.
    int64_t housekeepingRound();
    // Ends the channels whose end the device has now played; sets `wait` to
    // the nanoseconds until the next one is due (-1: none) and returns
    // whether any ended.
    bool finishHeardEnds(int64_t& wait);
    bool anyChannelPlaying() const;
    void freeAllChannels();

    std::mutex lifeMutex_;
    OutputController output_;
    Mixer mixer_;
    HandleTable table_;
    Housekeeper housekeeper_;
    uint32_t initFlags_ = 0;
    int64_t cpuLastBusy_ = 0;
    int64_t cpuLastWall_ = 0;

    // Volumes as set (the mixer holds the gains).
    std::atomic<int> musicVolume_{100};
    std::atomic<int> sampleVolume_{100};
    std::atomic<int> streamVolume_{100};
    std::atomic<int> masterVolume_{100};
    std::atomic<bool> logVolume_{false};
    std::atomic<bool> logPan_{false};
    std::atomic<float> bufferSeconds_{0.5f};
};

// The (v / 100)^2 curve of the global and output volumes.
inline float volumeCurve(int volume) {
    float v = static_cast<float>(volume) / 100.0f;
    return v * v;
}

} // namespace cadenzo::engine
