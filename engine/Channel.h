// One channel: a file stream, a pull stream or module music, with its
// decode-ahead buffer, its DSP callbacks and effects, its syncs and
// attributes.
//
// Threads and locks (see also Engine.h):
// - The application thread calls the public operations.
// - The channel's engine thread (worker) decodes ahead: it reads the source,
//   runs the DSP callbacks and effects, resamples to the device rate with
//   soxr and writes the ring. It holds `workMutex_` while it does so (not
//   while a pull stream's callback runs), so the decoder, the DSP and effect
//   lists, the resampler and the source position are guarded by it.
// - The device thread reads the ring, the state, the gains and the flags
//   below, all atomics; it takes no lock of the channel's.
// - The engine's sync thread reads `endCount_` and the sync list
//   (`syncMutex_`).
// - `posMutex_` guards the position markers, `attrMutex_` the attributes,
//   slides and links; both are leaves (nothing else is locked inside them).
// Lock order: workMutex_ -> device lock; no channel lock is held while user
// code runs, except workMutex_ around DSP callbacks.
#pragma once

#include "AudioRing.h"
#include "Decoder.h"
#include "Effects.h"
#include "EngineApi.h"
#include "ModuleDecoder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

typedef struct soxr* soxr_t;

namespace cadenzo::engine {

class Engine;

enum class ChannelKind { FileStream, PullStream, Music };

constexpr int kPanUnchanged = -1000;
// The most frames one block of the engine thread (with the resampler's tail)
// may put in the ring.
constexpr size_t kMaxBlockOutFrames = 4096;

// Playback state as the device thread sees it.
enum class PlayState : int { Stopped = 0, Playing = 1, Paused = 3 };

class Channel {
public:
    // A file stream or module music on `decoder`.
    Channel(Engine& engine, uint32_t handle, ChannelKind kind, DecoderPtr decoder, uint32_t flags);
    // A pull stream; flags BASS_SAMPLE_8BITS and BASS_STREAM_DECODE_ONLY.
    Channel(Engine& engine, uint32_t handle, uint32_t rate, uint32_t channels, uint32_t flags,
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

    // Moves playback to `frame`; BASS_OK or an error code.
    int seek(int64_t frame);
    int seekOrderRow(int32_t order, int32_t row);
    // Frames that have reached the device (decode-only: frames read).
    int64_t position() const;
    // Order | row x scale << 16 for module music with a position scaler.
    bool musicPosition(uint32_t scale, uint32_t& value) const;

    // Decode-only reading of channel data; returns bytes, -1 on error code.
    int32_t readDecoded(void* buffer, uint32_t bytes, int& error);

    // Audible history at the device rate: `frames` stereo frames ending at
    // what is heard now. False when not enough has been played.
    bool audibleFrames(float* out, size_t frames) const;

    // DSP and effects (application thread).
    void addDsp(uint32_t dsp, DSPPROC proc, void* user);
    bool removeDsp(uint32_t dsp);
    void addEffect(uint32_t fx, std::unique_ptr<Effect> effect);
    bool removeEffect(uint32_t fx);
    bool setEffectParameters(uint32_t fx, const void* params, int& error);
    bool getEffectParameters(uint32_t fx, void* params);

    // Syncs.
    void addSync(uint32_t sync, uint32_t type, SYNCPROC proc, void* user);
    bool removeSync(uint32_t sync);
    struct SyncCall {
        SYNCPROC proc;
        uint32_t sync;
        uint32_t channel;
        void* user;
    };
    // Calls due since the last collection (sync thread).
    void collectDueSyncs(std::vector<SyncCall>& calls);

    // Attributes: rate in Hz (0 = own rate), volume 0..100, pan -100..100;
    // a negative rate or volume and kPanUnchanged leave that one as it is.
    void setAttributes(int rate, int volume, int pan);
    void getAttributes(uint32_t& rate, uint32_t& volume, int& pan) const;
    void slideAttributes(int rate, int volume, int pan, uint32_t timeMs);
    bool sliding() const;
    // Recomputes the device gains after a volume, pan, curve or global change.
    void updateGains();

    // Links.
    void link(uint32_t other);
    bool unlink(uint32_t other);
    std::vector<uint32_t> links() const;

    // Waits until the buffer is full or the data ended (at most `timeoutMs`).
    void prebuffer(int timeoutMs);
    void wake();

    // The tag list (BASS_TAG_META), kept until the next call or the channel's
    // end; null for pull streams.
    const char* tagList();
    int64_t filePosition(uint32_t mode) const;

    // --- Called by the mixer on the device thread only ---
    // Adds this channel's sound to `out`; `gain` is the engine's factor.
    void mix(float* out, size_t frames, float globalGain);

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
    struct SyncEntry {
        uint32_t handle;
        uint32_t type;
        SYNCPROC proc;
        void* user;
    };
    // Ring frames [ringStart, ringStart + outFrames) came from source frames
    // [sourceStart, sourceStart + sourceFrames).
    struct Marker {
        uint64_t ringStart;
        uint64_t outFrames;
        int64_t sourceStart;
        int64_t sourceFrames;
        uint32_t musicPosition;
    };
    struct Slide {
        bool active = false;
        double from = 0;
        double to = 0;
        std::chrono::steady_clock::time_point start;
        double durationMs = 0;
    };

    void init();
    void workerLoop();
    bool shouldFill() const;
    // Produces one block into the ring; false when the source gave nothing.
    bool produceBlock(std::unique_lock<std::mutex>& lock);
    size_t toStereo16(const uint8_t* in, size_t frames);
    void pushOutput(const float* frames, size_t count, int64_t sourceStart, int64_t sourceFrames,
                    uint32_t musicPos);
    void finishSource();
    void drainResampler();
    void ensureResampler();
    void flushPlayback(int64_t newPosition); // workMutex_ held
    void applySlides();
    float volumeGain(int volume) const;

    Engine& engine_;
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
    std::vector<FxEntry> effects_;
    soxr_t resampler_ = nullptr;
    uint32_t resamplerRate_ = 0;
    bool drained_ = false;
    int64_t carryStart_ = 0;
    int64_t carryFrames_ = 0;
    std::vector<uint8_t> sourceBuffer_;
    std::vector<int16_t> stereo16_;
    std::vector<float> floatBuffer_;
    std::vector<float> outBuffer_;
    size_t aheadFrames_ = 0;

    // Shared with the device thread.
    AudioRing ring_;
    std::atomic<int> state_{static_cast<int>(PlayState::Stopped)};
    std::atomic<bool> stalled_{false};
    std::atomic<bool> hadData_{false};   // the device took data since the last flush
    std::atomic<bool> sourceDry_{false}; // a pull stream's callback gave nothing
    std::atomic<bool> sourceEnded_{false};
    std::atomic<uint32_t> endCount_{0};
    std::atomic<uint32_t> endsBeforePlay_{0}; // endCount_ when playback last started
    std::atomic<float> gainL_{1.0f};
    std::atomic<float> gainR_{1.0f};
    std::atomic<uint32_t> playRate_{0};
    float mixGainL_ = 1.0f; // device thread only
    float mixGainR_ = 1.0f;
    std::atomic<uint64_t> audibleBase_{0};

    // Position.
    mutable std::mutex posMutex_;
    std::deque<Marker> markers_;
    int64_t basePosition_ = 0;
    uint32_t baseMusicPosition_ = 0;

    // Attributes.
    mutable std::mutex attrMutex_;
    int volume_ = 100;
    int pan_ = 0;
    Slide rateSlide_, volumeSlide_, panSlide_;
    std::set<uint32_t> links_;
    std::atomic<bool> anySlide_{false};

    // Syncs.
    mutable std::mutex syncMutex_;
    std::vector<SyncEntry> syncs_;
    uint32_t endsReported_ = 0;

    std::string tagCache_;
};

} // namespace cadenzo::engine
