// One channel: a file stream, a pull stream or module music, with its
// decode-ahead buffer, its DSP callbacks and effects, its syncs and
// attributes. It reaches the engine only through ChannelHost.
//
// Threads and locks (the order of all the engine's locks is in LockOrder.h):
// - The application thread calls the public operations.
// - The channel's engine thread (worker) decodes ahead in three steps: it
//   reads a block from the source, processes it (DSP callbacks, effects) and
//   resamples it to the device rate into the ring. It fills the ring in one
//   go once it has fallen to half the decode-ahead length and then sleeps
//   until it will have fallen that far again, or until woken (play, resume,
//   seek, attributes, free). `workMutex_` guards the
//   decoder, the DSP and effect lists, the resampler and the source position;
//   the worker holds it except while a user's callback runs (a pull stream's
//   STREAMPROC, the DSP callbacks). A flush meanwhile (seek, restart) bumps
//   `generation_`, and what the callback worked on is dropped.
// - The device thread reads the ring, the state, the gains and the flags
//   below, all atomics; it takes no lock of the channel's.
// - The engine's sync thread reads `endCount_` and the sync list.
// - The position markers, the attributes and the sync list each have their
//   own leaf lock (nothing else is locked or called inside them).
// No channel lock is held while user code runs, so a callback may call
// whatever the engine header allows it.
#pragma once

#include "api/EngineApi.h"
#include "core/AudioRing.h"
#include "core/ChannelAttributes.h"
#include "core/ChannelHost.h"
#include "core/Effects.h"
#include "core/MixLog.h"
#include "core/PositionMarkers.h"
#include "core/Resampler.h"
#include "core/SyncList.h"
#include "decode/Decoder.h"
#include "decode/ModuleDecoder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace cadenzo::engine {

enum class ChannelKind { FileStream, PullStream, Music };

// The most frames one block of the engine thread (with the resampler's tail)
// may put in the ring.
constexpr size_t kMaxBlockOutFrames = 4096;
// Frames of played sound each channel keeps for the spectrum and levels.
constexpr size_t kHistoryFrames = 8192;

// Marks the calling thread, for its whole life, as one of the engine's own (a
// channel's worker, the sync thread): calls that would wait for such a thread
// (freeing the engine, starting it again) refuse on one, also while its
// channel is already being freed and no longer in any table.
void markEngineThread();
bool onEngineThread();

// Playback state as the device thread sees it.
enum class PlayState : int { Stopped = 0, Playing = 1, Paused = 3 };

class Channel {
public:
    // A file stream or module music on `decoder`.
    Channel(ChannelHost& host, uint32_t handle, ChannelKind kind, DecoderPtr decoder,
            uint32_t flags);
    // A pull stream; flags BASS_SAMPLE_8BITS and BASS_STREAM_DECODE_ONLY.
    Channel(ChannelHost& host, uint32_t handle, uint32_t rate, uint32_t channels, uint32_t flags,
            STREAMPROC proc, void* user);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Starts the engine thread (not for decode-only channels).
    void startWorker();
    // Stops and joins it. Must not be called from the worker itself.
    void stopWorker();

    uint32_t handle() const { return handle_; }
    ChannelKind kind() const { return kind_; }
    uint32_t flags() const { return flags_; }
    bool decodeOnly() const { return (flags_ & BASS_STREAM_DECODE_ONLY) != 0; }
    bool isWorkerThread() const;
    void waitForSourceRead();
    PcmFormat format() const { return format_; }
    // Bytes per frame of channel data.
    uint32_t frameBytes() const { return format_.channels * bytesPerSample_; }
    ModuleDecoder* module() const { return module_; }
    // Runs `f` on the module with the decoder guarded; false when the channel
    // is not module music or the call comes from its own engine thread.
    bool withModule(const std::function<void(ModuleDecoder&)>& f);
    const std::string& musicName() const { return musicName_; }
    // The library whose decoder this channel uses (null for the engine's own).
    const void* owner() const { return owner_; }
    void setOwner(const void* owner) { owner_ = owner; }
    // Module music: 0 reports positions in bytes, 1..256 as order and row.
    uint32_t positionScaler() const { return positionScaler_.load(); }
    void setPositionScaler(uint32_t scale) { positionScaler_.store(scale); }

    // Length in frames (-1 when unknown).
    int64_t lengthFrames() const;

    // Playback control (application thread). Return a BASS error code.
    int play(bool restart);
    int stop();
    int pause();
    int resume();
    int activity() const;
    // Playing (stalled or not), as the output sees it.
    bool playing() const {
        return state_.load(std::memory_order_acquire) == static_cast<int>(PlayState::Playing);
    }

    // Moves playback to `frame`; BASS_OK or an error code.
    int seek(int64_t frame);
    int seekOrderRow(int32_t order, int32_t row);
    // Frames that have reached the device (decode-only: frames read).
    int64_t position() const;
    // Order | row x scale << 16 for module music with a position scaler.
    bool musicPosition(uint32_t scale, uint32_t& value) const;

    // Decode-only reading of channel data into `buffer`: sets `bytesRead`;
    // BASS_OK, BASS_ERROR_ENDED at the end, or another error code.
    int readDecoded(void* buffer, uint32_t bytes, uint32_t& bytesRead);

    // Audible history at the device rate: `frames` stereo frames ending at
    // what is heard now (silence before anything was played).
    void audibleFrames(float* out, size_t frames) const;

    // DSP and effects (application thread, never the channel's own worker).
    void addDsp(uint32_t dsp, DSPPROC proc, void* user);
    // Returns once the callback is no longer running; false for no such DSP.
    bool removeDsp(uint32_t dsp);
    void addEffect(uint32_t fx, std::unique_ptr<Effect> effect);
    bool removeEffect(uint32_t fx);
    // BASS_OK, BASS_ERROR_HANDLE or BASS_ERROR_ILLEGAL_PARAM.
    int setEffectParameters(uint32_t fx, const void* params);
    bool getEffectParameters(uint32_t fx, void* params);

    // Syncs.
    void addSync(uint32_t sync, uint32_t type, SYNCPROC proc, void* user);
    bool removeSync(uint32_t sync);
    // Calls due since the last collection (sync thread).
    void collectDueSyncs(std::vector<SyncList::Call>& calls);

    // Attributes, as ChannelAttributes::set.
    void setAttributes(int rate, int volume, int pan);
    void getAttributes(uint32_t& rate, uint32_t& volume, int& pan) const;
    void slideAttributes(int rate, int volume, int pan, uint32_t timeMs);
    bool sliding() const { return attributes_.sliding(); }
    // The linear gain on top of volume and pan; heard at once.
    void setGain(float gain);
    float gain() const { return attributes_.gain(); }
    // Recomputes the device gains after a volume, pan, curve or global change.
    void updateGains();

    // Links.
    void link(uint32_t other);
    bool unlink(uint32_t other);
    std::vector<uint32_t> links() const;

    // Waits until the buffer is full or the data ended (at most `timeoutMs`);
    // returns at once on the channel's own engine thread, which fills it.
    void prebuffer(int timeoutMs);
    // Makes the engine thread look again at what it has to do. Not with the
    // work lock held.
    void wake();

    // The tag list (BASS_TAG_META), kept until the next call or the channel's
    // end; null for pull streams.
    const char* tagList();
    int64_t filePosition(uint32_t mode) const;

    // --- Called by the mixer on the device thread only ---
    // Adds this channel's sound to `out`; `gain` is the engine's factor and
    // `deviceFrame` the mixer's count of the frame at out[0].
    void mix(float* out, size_t frames, float globalGain, int64_t deviceFrame);
    // A deep device takes back what was mixed from `deviceFrame` on; the
    // ring steps back to what was mixed there (device locked).
    void rewindTo(int64_t deviceFrame);

    // --- With a deep device ---
    // The channel's sound ended in the mix but has not been heard to its end.
    bool endHeldBack() const { return endHeldBack_.load(std::memory_order_acquire); }
    // Ends it when `heardFrame` has reached its end (device locked): 0 when
    // it ended or has no end held back, else the frames still to be heard.
    int64_t finishEndIfHeard(int64_t heardFrame);

private:
    struct DspEntry {
        uint32_t handle;
        DSPPROC proc;
        void* user;
    };
    struct FxEntry {
        uint32_t handle;
        std::unique_ptr<Effect> effect;
    };
    // One block read from the source.
    struct SourceBlock {
        int64_t start = 0; // source frame of its first frame
        size_t frames = 0;
        bool ended = false; // the source has no more
        uint32_t musicPosition = 0;
    };

    void init();
    void workerLoop();
    bool shouldFill();
    // How long the worker may sleep before it has work (-1: until woken).
    int64_t idleWaitNs() const;
    // The ring level at which the worker starts filling again.
    size_t lowWaterFrames() const;
    // Produces one block into the ring; false when the source gave nothing.
    bool produceBlock(std::unique_lock<std::mutex>& lock);
    // The three steps; the first two are false when a flush or the channel's
    // end came while the lock was released for a callback.
    bool readSource(std::unique_lock<std::mutex>& lock, SourceBlock& block);
    bool process(std::unique_lock<std::mutex>& lock, size_t frames);
    void resampleIntoRing(const SourceBlock& block);
    void toStereo16(const uint8_t* in, size_t frames);
    void pushOutput(const float* frames, size_t count, int64_t sourceStart, int64_t sourceFrames,
                    uint32_t musicPos);
    void drainResampler();
    void finishSource();
    void flushPlayback(int64_t newPosition); // workMutex_ held
    uint32_t currentMusicPosition() const;   // workMutex_ held
    uint32_t sourceRate() const;
    void applySlides();
    // The ring index being heard now.
    uint64_t heardRingIndex() const;
    // After a change the listener must hear at once: a deep device mixes
    // again what it holds; with `waitForData` once this channel has some
    // sound decoded, or a short while passed. No channel lock held, except
    // the work lock where `waitForData` is false.
    void changeHeard(bool waitForData);
    // Waits until `ready` holds or `deadline` passes, woken by the worker
    // after each block it produced. No channel lock held but the data lock.
    template <class Ready>
    void awaitSound(std::chrono::steady_clock::time_point deadline, Ready ready) {
        std::unique_lock<std::mutex> lk(dataMutex_);
        dataCv_.wait_until(lk, deadline, ready);
    }
    // The worker put sound in the ring, or its source ended or ran dry.
    void notifyData() {
        { std::lock_guard<std::mutex> lk(dataMutex_); }
        dataCv_.notify_all();
    }

    ChannelHost& host_;
    const uint32_t handle_;
    const ChannelKind kind_;
    uint32_t flags_;
    PcmFormat format_;
    uint32_t bytesPerSample_ = 2;

    // Source.
    const void* owner_ = nullptr;
    std::atomic<uint32_t> positionScaler_{0};
    std::string musicName_;
    DecoderPtr decoder_;
    ModuleDecoder* module_ = nullptr;
    STREAMPROC proc_ = nullptr;
    void* procUser_ = nullptr;
    std::string tagCache_;

    // Worker.
    std::thread worker_;
    std::atomic<std::thread::id> workerId_{};
    mutable std::mutex workMutex_;
    std::condition_variable workCv_;
    bool quit_ = false;
    bool prebuffering_ = false;
    uint64_t generation_ = 0;
    int64_t sourcePosition_ = 0;
    std::vector<DspEntry> dsps_;
    std::vector<DspEntry> runningDsps_; // the worker's copy while they run
    bool dspsRunning_ = false;
    uint64_t dspRuns_ = 0; // runs of the DSP list finished
    std::condition_variable dspsIdle_;
    // A pull stream's callback is running (without the work lock); stop and
    // pause wait for it, so none reads its source after they returned.
    bool sourceReading_ = false;
    std::condition_variable sourceIdle_;
    // Callers waiting for the first sound after a play or for a prebuffer
    // (a leaf lock: it guards nothing but the wait itself).
    std::mutex dataMutex_;
    std::condition_variable dataCv_;
    std::vector<FxEntry> effects_;
    Resampler resampler_;
    bool drained_ = false;
    int64_t carryStart_ = 0;
    int64_t carryFrames_ = 0;
    std::vector<uint8_t> sourceBuffer_;
    std::vector<int16_t> stereo16_;
    std::vector<float> floatBuffer_;
    std::vector<float> outBuffer_;
    size_t aheadFrames_ = 0;
    bool refilling_ = false; // filling from below the low-water mark up to aheadFrames_

    // Shared with the device thread.
    AudioRing ring_;
    std::atomic<int> state_{static_cast<int>(PlayState::Stopped)};
    std::atomic<bool> stalled_{false};
    std::atomic<bool> hadData_{false};   // the device took data since the last flush
    std::atomic<bool> sourceDry_{false}; // a pull stream's callback gave nothing
    std::atomic<bool> sourceEnded_{false};
    std::atomic<uint32_t> endCount_{0};
    std::atomic<uint32_t> endsBeforePlay_{0}; // endCount_ when playback last started
    float mixGainL_ = 1.0f;                   // device thread only
    float mixGainR_ = 1.0f;
    // A deep device: what was mixed where, and the device frame at which the
    // sound ended (device locked) while the end is held back.
    MixLog mixLog_;
    std::atomic<bool> endHeldBack_{false};
    int64_t endFrame_ = 0;

    PositionMarkers markers_;
    ChannelAttributes attributes_;
    SyncList syncs_;
    mutable std::mutex linkMutex_;
    std::set<uint32_t> links_;
};

} // namespace cadenzo::engine
