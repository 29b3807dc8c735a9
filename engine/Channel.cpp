// A channel's control from the API: playback state, position, decode-only
// reads, DSP and effect lists, syncs, attributes and links. The engine and
// device threads' side is in ChannelPipeline.cpp; the thread and lock rules
// are in Channel.h.
#include "Channel.h"

#include "Engine.h"
#include "ErrorState.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <soxr.h>

namespace cadenzo::engine {

namespace {

using Clock = std::chrono::steady_clock;

// A pull stream's callback ORs this flag into the byte count it returns, so readDecoded masks it
// off before using the count.
constexpr uint32_t kEndBit = BASS_STREAMPROC_END;
constexpr size_t kPullAheadMs = 200;

// audibleFrames subtracts engine_.lastMixNs() from this, so both must count nanoseconds on the
// same steady clock.
int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

} // namespace

// `decoder` must not be null: its format is read at once. init() comes last because it needs the
// flags and the kind.
Channel::Channel(Engine& engine, uint32_t handle, ChannelKind kind, DecoderPtr decoder,
                 uint32_t flags)
    : engine_(engine), handle_(handle), kind_(kind), flags_(flags), decoder_(std::move(decoder)) {
    format_ = decoder_->format();
    // A borrowed view into decoder_, null unless the decoder is a module. The module-only
    // operations test this pointer rather than kind_.
    module_ = dynamic_cast<ModuleDecoder*>(decoder_.get());
    if (module_ != nullptr)
        musicName_ = module_->title();
    init();
}

// The worker is turned away because it can get here from a DSP callback with workMutex_ already
// held, and locking a std::mutex twice on one thread deadlocks. For the same reason `f` must not
// call members that take workMutex_.
bool Channel::withModule(const std::function<void(ModuleDecoder&)>& f) {
    if (module_ == nullptr || isWorkerThread())
        return false;
    std::lock_guard<std::mutex> lk(workMutex_);
    f(*module_);
    return true;
}

// Leaves decoder_ null, which is why lengthFrames, tagList and filePosition test for it.
Channel::Channel(Engine& engine, uint32_t handle, uint32_t rate, uint32_t channels, uint32_t flags,
                 STREAMPROC proc, void* user)
    : engine_(engine), handle_(handle), kind_(ChannelKind::PullStream), flags_(flags), proc_(proc),
      procUser_(user) {
    format_ = {rate, channels};
    // Samples are 8 or 16 bits wide, so a 16-bit stereo frame takes 4 bytes in frameBytes().
    bytesPerSample_ = (flags & BASS_SAMPLE_8BITS) != 0 ? 1 : 2;
    init();
}

// Decode-only channels have no worker and never reach the device, so they get no ring, output
// buffer or gains.
void Channel::init() {
    if (decodeOnly())
        return;
    // Counted at the device rate, not the source's: 0.5 s at 44100 Hz is 22050 frames, and the
    // pull stream limit below is 44100 * 200 / 1000 = 8820.
    aheadFrames_ = static_cast<size_t>(engine_.bufferSeconds() * engine_.deviceRate());
    // A pull stream's source is usually a buffer someone else fills as sound
    // is consumed; taking half a second out of it at once could empty it, so
    // these keep less ahead and then ask at the pace of playback.
    if (kind_ == ChannelKind::PullStream)
        aheadFrames_ = std::min<size_t>(aheadFrames_, engine_.deviceRate() * kPullAheadMs / 1000);
    // Beyond the decode-ahead target and the history kept for audibleFrames, there is room for
    // four of the largest blocks, 4 * 4096 = 16384 frames.
    ring_.allocate(aheadFrames_ + kHistoryFrames + 4 * kMaxBlockOutFrames, kHistoryFrames);
    // Counted in floats: two of the largest blocks, times two for stereo.
    outBuffer_.resize(2 * kMaxBlockOutFrames * 2);
    updateGains();
}

// The worker uses the resampler, so it must be joined before soxr_delete. Destroying a std::thread
// that is still joinable would also end the process.
Channel::~Channel() {
    stopWorker();
    if (resampler_ != nullptr)
        soxr_delete(resampler_);
}

// A second call does nothing; assigning to a std::thread that is still joinable would terminate
// the process.
void Channel::startWorker() {
    if (decodeOnly() || worker_.joinable())
        return;
    worker_ = std::thread([this] { workerLoop(); });
}

void Channel::stopWorker() {
    {
        // quit_ changes under workMutex_ so that the worker cannot test it, miss the notification
        // and then sleep on.
        std::lock_guard<std::mutex> lk(workMutex_);
        quit_ = true;
    }
    workCv_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

// workerId_ starts as a default id, which equals no running thread, so this is false until a
// worker has stored its own.
bool Channel::isWorkerThread() const { return workerId_.load() == std::this_thread::get_id(); }

// Takes no lock, so seek and seekOrderRow can call it while holding workMutex_.
void Channel::wake() { workCv_.notify_all(); }

int64_t Channel::lengthFrames() const {
    if (decoder_ == nullptr)
        return -1;
    // The worker may be reading from the decoder, so even a length query waits for its turn.
    std::lock_guard<std::mutex> lk(workMutex_);
    return decoder_->lengthFrames();
}

// ---- Playback control ------------------------------------------------------

void Channel::flushPlayback(int64_t newPosition) {
    if (!decodeOnly() && engine_.initialised()) {
        // The device thread reads the ring and these flags, so the device lock keeps it out while
        // they are reset together. The caller already holds workMutex_, which keeps the lock order
        // of Channel.h.
        engine_.lockDevice();
        ring_.reset();
        sourceEnded_.store(false);
        stalled_.store(false);
        hadData_.store(false);
        sourceDry_.store(false);
        engine_.unlockDevice();
    }
    // Repeated outside the block because decode-only channels, and channels without an initialised
    // device, skip it.
    sourceEnded_.store(false);
    ++generation_;
    carryFrames_ = 0;
    drained_ = false;
    // Drops the samples held inside the resampler's filter; otherwise a tail from the old position
    // would sound after the jump.
    if (resampler_ != nullptr)
        soxr_clear(resampler_);
    sourcePosition_ = newPosition;
    std::lock_guard<std::mutex> lk(posMutex_);
    // Without markers, position() and musicPosition() answer from the base values, so those must
    // be set under the same lock. The order goes in the low 16 bits and the row in the high ones:
    // order 3, row 16 gives 3 + 16 * 65536 = 1048579. Callers move the decoder first so that this
    // reads the new place.
    markers_.clear();
    basePosition_ = newPosition;
    baseMusicPosition_ = module_ != nullptr ? (static_cast<uint32_t>(module_->currentOrder()) |
                                               (static_cast<uint32_t>(module_->currentRow()) << 16))
                                            : 0;
}

int Channel::play(bool restart) {
    if (decodeOnly())
        return BASS_ERROR_DECODE_ONLY;
    if (engine_.outputStopped())
        return BASS_ERROR_NOT_STARTED;
    if (restart) {
        // Restarting needs workMutex_, which the worker holds around DSP callbacks, so a call from
        // one of them is refused instead of deadlocking.
        if (isWorkerThread())
            return BASS_ERROR_BUSY;
        std::lock_guard<std::mutex> lk(workMutex_);
        // A pull stream has no decoder to rewind; restarting one only drops what is buffered and
        // sets its position to 0.
        if (decoder_ != nullptr && !decoder_->seek(0))
            return BASS_ERROR_POSITION;
        flushPlayback(0);
    }
    // Stored before the state changes, so an end counted from here on belongs to this playback and
    // addSync can tell it from older ones.
    endsBeforePlay_.store(endCount_.load(std::memory_order_acquire));
    state_.store(static_cast<int>(PlayState::Playing), std::memory_order_release);
    wake();
    return BASS_OK;
}

// Neither the ring nor the position is reset here, so play(false) carries on from the same place;
// only play(true) or a seek flushes.
int Channel::stop() {
    if (decodeOnly())
        return BASS_ERROR_DECODE_ONLY;
    state_.store(static_cast<int>(PlayState::Stopped), std::memory_order_release);
    stalled_.store(false);
    return BASS_OK;
}

int Channel::pause() {
    if (decodeOnly())
        return BASS_ERROR_DECODE_ONLY;
    int expected = static_cast<int>(PlayState::Playing);
    // The exchange succeeds only from Playing. On failure `expected` receives the actual state,
    // which selects the error code.
    if (!state_.compare_exchange_strong(expected, static_cast<int>(PlayState::Paused)))
        return expected == static_cast<int>(PlayState::Paused) ? BASS_ERROR_ALREADY
                                                               : BASS_ERROR_NOT_PLAYING;
    return BASS_OK;
}

int Channel::resume() {
    if (decodeOnly())
        return BASS_ERROR_DECODE_ONLY;
    int expected = static_cast<int>(PlayState::Paused);
    // Only Paused may turn into Playing here, so a stop from another thread is not overwritten.
    if (!state_.compare_exchange_strong(expected, static_cast<int>(PlayState::Playing)))
        return BASS_ERROR_NOT_PAUSED;
    wake();
    return BASS_OK;
}

int Channel::activity() const {
    // There is no play state to consult without a device; such a channel counts as playing until
    // its source has ended.
    if (decodeOnly())
        return sourceEnded_.load() ? BASS_ACTIVE_STOPPED : BASS_ACTIVE_PLAYING;
    switch (static_cast<PlayState>(state_.load(std::memory_order_acquire))) {
    case PlayState::Playing:
        return stalled_.load() ? BASS_ACTIVE_STALLED : BASS_ACTIVE_PLAYING;
    case PlayState::Paused:
        return BASS_ACTIVE_PAUSED;
    default:
        return BASS_ACTIVE_STOPPED;
    }
}

int Channel::seek(int64_t frame) {
    // Must precede any use of decoder_, which is null for pull streams.
    if (kind_ == ChannelKind::PullStream)
        return BASS_ERROR_NOT_AVAILABLE;
    if (isWorkerThread())
        return BASS_ERROR_BUSY;
    std::lock_guard<std::mutex> lk(workMutex_);
    int64_t length = decoder_->lengthFrames();
    // The end itself is a valid target: with a length of 1000, frame 1000 is accepted and 1001
    // refused. An unknown length (-1) leaves the upper check to the decoder.
    if (frame < 0 || (length >= 0 && frame > length))
        return BASS_ERROR_POSITION;
    if (!decoder_->seek(frame))
        return BASS_ERROR_POSITION;
    flushPlayback(frame);
    wake();
    return BASS_OK;
}

int Channel::seekOrderRow(int32_t order, int32_t row) {
    if (module_ == nullptr)
        return BASS_ERROR_HANDLE;
    if (isWorkerThread())
        return BASS_ERROR_BUSY;
    std::lock_guard<std::mutex> lk(workMutex_);
    // Only the order is checked here; the row goes to the module as given, and the frame it
    // returns becomes the new position.
    if (order < 0 || order >= module_->orderCount())
        return BASS_ERROR_POSITION;
    int64_t frame = module_->seekOrderRow(order, row);
    flushPlayback(frame);
    wake();
    return BASS_OK;
}

// Decode-only channels report the frames read so far. Others look up the device's read index in
// the markers, which map ring frames back to source frames.
int64_t Channel::position() const {
    if (decodeOnly()) {
        std::lock_guard<std::mutex> lk(workMutex_);
        return sourcePosition_;
    }
    uint64_t read = ring_.readIndex();
    std::lock_guard<std::mutex> lk(posMutex_);
    if (markers_.empty())
        return basePosition_;
    // The device has not reached the first marked block yet, so its start is the answer.
    if (read < markers_.front().ringStart)
        return markers_.front().sourceStart;
    for (const Marker& m : markers_) {
        if (read < m.ringStart + m.outFrames) {
            // Scales linearly within the block, rounding down. With ringStart 1000, outFrames 480,
            // sourceStart 44100 and sourceFrames 441, a read index of 1240 gives 240 * 441 / 480 =
            // 220, so frame 44320.
            uint64_t into = read - m.ringStart;
            return m.sourceStart +
                   static_cast<int64_t>(into * static_cast<uint64_t>(m.sourceFrames) / m.outFrames);
        }
    }
    return markers_.back().sourceStart + markers_.back().sourceFrames;
}

bool Channel::musicPosition(uint32_t scale, uint32_t& value) const {
    if (module_ == nullptr)
        return false;
    uint32_t pos = 0;
    if (decodeOnly()) {
        std::lock_guard<std::mutex> lk(workMutex_);
        pos = static_cast<uint32_t>(module_->currentOrder()) |
              (static_cast<uint32_t>(module_->currentRow()) << 16);
    } else {
        uint64_t read = ring_.readIndex();
        std::lock_guard<std::mutex> lk(posMutex_);
        // The last marker starting at or before the read index wins, which relies on markers_
        // being in ring order. With no match, the place of the last flush stands.
        pos = baseMusicPosition_;
        for (const Marker& m : markers_)
            if (m.ringStart <= read)
                pos = m.musicPosition;
    }
    // Order 3, row 16 and scale 4 give 3 + 64 * 65536 = 4194307. Row times scale must stay below
    // 65536, since higher bits are shifted out.
    value = (pos & 0xFFFF) | (((pos >> 16) * scale) << 16);
    return true;
}

int32_t Channel::readDecoded(void* buffer, uint32_t bytes, int& error) {
    if (!decodeOnly()) {
        error = BASS_ERROR_NOT_DECODE;
        return -1;
    }
    std::lock_guard<std::mutex> lk(workMutex_);
    // Rounded down to whole frames: 10 bytes at 4 bytes per frame asks for 2 frames, or 8 bytes.
    size_t frames = bytes / frameBytes();
    size_t got = 0;
    if (kind_ == ChannelKind::PullStream) {
        // Once the stream has ended, the callback is not asked again; the end flag stands in for
        // its answer.
        if (sourceEnded_.load())
            frames = 0;
        uint32_t r = frames > 0 ? proc_(handle_, buffer, static_cast<uint32_t>(frames * frameBytes()),
                                        procUser_)
                                : kEndBit;
        // Cut to what was asked for and to whole frames, whatever count the callback claims.
        got = std::min<size_t>(r & ~kEndBit, frames * frameBytes()) / frameBytes();
        if ((r & kEndBit) == 0 && got == 0) {
            error = BASS_OK; // nothing yet, the stream goes on
            return 0;
        }
        // The last data may arrive together with the end flag. The end is counted now, the data is
        // still returned, and the next read reports BASS_ERROR_ENDED.
        if ((r & kEndBit) != 0 && got > 0) {
            sourceEnded_.store(true);
            endCount_.fetch_add(1);
            engine_.wakeSyncThread();
        }
        // `frames` was set to 0 for a stream that has already ended; raising it to 1 lets the test
        // below report the end.
        frames = std::max<size_t>(frames, 1);
    } else {
        got = decoder_->read(static_cast<int16_t*>(buffer), frames);
    }
    sourcePosition_ += static_cast<int64_t>(got);
    if (got == 0 && frames > 0) {
        // The exchange counts each end once, however many times the caller reads past it.
        if (!sourceEnded_.exchange(true)) {
            endCount_.fetch_add(1);
            engine_.wakeSyncThread();
        }
        error = BASS_ERROR_ENDED;
        return 0;
    }
    error = BASS_OK;
    return static_cast<int32_t>(got * frameBytes());
}

// Returns false only for decode-only channels. When too little has been played, the start of `out`
// stays silent and the result is still true.
bool Channel::audibleFrames(float* out, size_t frames) const {
    if (decodeOnly())
        return false;
    uint64_t read = ring_.readIndex();
    uint64_t end = read;
    if (state_.load() == static_cast<int>(PlayState::Playing)) {
        // The device holds the last buffer it took and plays it over the next
        // buffer's time: what is heard now lies that far behind the read
        // index, catching up as time passes since the last mix.
        int64_t latency = engine_.deviceLatencyFrames();
        int64_t elapsed = (nowNs() - engine_.lastMixNs()) * engine_.deviceRate() / 1000000000;
        // Keeps the estimate between the read index less the full latency and the read index
        // itself, however late the next mix is. At 48000 Hz with a latency of 960 frames, 10 ms
        // after a mix gives 480 elapsed and 480 still behind.
        elapsed = std::clamp<int64_t>(elapsed, 0, latency);
        int64_t behind = latency - elapsed;
        end = read > static_cast<uint64_t>(behind) ? read - static_cast<uint64_t>(behind) : 0;
    }
    std::fill(out, out + frames * 2, 0.0f);
    // The ring may move on between reading its oldest index and copying, so a failed copy is
    // retried with a fresh index.
    for (int attempt = 0; attempt < 3; ++attempt) {
        uint64_t oldest = ring_.oldestValid();
        uint64_t start = end > frames ? end - frames : 0;
        start = std::max(start, oldest);
        if (start >= end)
            return true; // nothing played yet: silence
        size_t count = static_cast<size_t>(end - start);
        // Aligned to the end of `out`: with 600 of 1024 frames available, the copy starts at float
        // 848 and the 424 frames before it stay zero.
        if (ring_.copyHistory(end, count, out + (frames - count) * 2))
            return true;
    }
    return true;
}

// ---- DSP, effects, syncs -------------------------------------------------------

void Channel::addDsp(uint32_t dsp, DSPPROC proc, void* user) {
    std::lock_guard<std::mutex> lk(workMutex_);
    dsps_.push_back({dsp, proc, user});
}

// The worker holds workMutex_ around DSP callbacks, so taking it waits for a running one, and the
// removed callback is not called again afterwards.
bool Channel::removeDsp(uint32_t dsp) {
    std::lock_guard<std::mutex> lk(workMutex_);
    auto it = std::find_if(dsps_.begin(), dsps_.end(), [&](const DspEntry& d) { return d.handle == dsp; });
    if (it == dsps_.end())
        return false;
    dsps_.erase(it);
    return true;
}

void Channel::addEffect(uint32_t fx, std::unique_ptr<Effect> effect) {
    std::lock_guard<std::mutex> lk(workMutex_);
    effects_.push_back({fx, std::move(effect)});
}

// The effect is destroyed under the lock, so the worker cannot be using it at that moment.
bool Channel::removeEffect(uint32_t fx) {
    std::lock_guard<std::mutex> lk(workMutex_);
    auto it = std::find_if(effects_.begin(), effects_.end(), [&](const FxEntry& e) { return e.handle == fx; });
    if (it == effects_.end())
        return false;
    effects_.erase(it);
    return true;
}

bool Channel::setEffectParameters(uint32_t fx, const void* params, int& error) {
    std::lock_guard<std::mutex> lk(workMutex_);
    for (FxEntry& e : effects_) {
        if (e.handle == fx) {
            bool ok = e.effect->setParameters(params);
            // Rejected values and an unknown handle, reported after the loop, give different error
            // codes.
            error = ok ? BASS_OK : BASS_ERROR_ILLEGAL_PARAM;
            return ok;
        }
    }
    error = BASS_ERROR_HANDLE;
    return false;
}

bool Channel::getEffectParameters(uint32_t fx, void* params) {
    std::lock_guard<std::mutex> lk(workMutex_);
    for (FxEntry& e : effects_) {
        if (e.handle == fx) {
            e.effect->getParameters(params);
            return true;
        }
    }
    return false;
}

void Channel::addSync(uint32_t sync, uint32_t type, SYNCPROC proc, void* user) {
    std::lock_guard<std::mutex> lk(syncMutex_);
    // A sync registered just after starting playback also hears of an end
    // that came in between (a very short file), but not of older ends.
    if (syncs_.empty())
        endsReported_ = std::max(endsReported_, endsBeforePlay_.load());
    syncs_.push_back({sync, type, proc, user});
    // The wake-up for a pending end may have passed while the list was empty. If endsReported_ was
    // just raised to 3 and endCount_ is 4, one end is due and needs another.
    if (endsReported_ != endCount_.load())
        engine_.wakeSyncThread();
}

// Calls that collectDueSyncs has already copied out are not withdrawn.
bool Channel::removeSync(uint32_t sync) {
    std::lock_guard<std::mutex> lk(syncMutex_);
    auto it = std::find_if(syncs_.begin(), syncs_.end(), [&](const SyncEntry& s) { return s.handle == sync; });
    if (it == syncs_.end())
        return false;
    syncs_.erase(it);
    return true;
}

// Copies the due calls out instead of making them, so that user code need not run under
// syncMutex_.
void Channel::collectDueSyncs(std::vector<SyncCall>& calls) {
    std::lock_guard<std::mutex> lk(syncMutex_);
    // Ends with nobody to hear them stay pending for a sync registered right
    // after (see addSync).
    if (syncs_.empty())
        return;
    uint32_t ends = endCount_.load(std::memory_order_acquire);
    // Each end yields one call per end sync: two ends and three such syncs make six. Testing with
    // != also holds when the counter wraps around.
    for (; endsReported_ != ends; ++endsReported_)
        for (const SyncEntry& s : syncs_)
            if (s.type == BASS_SYNC_END)
                calls.push_back({s.proc, s.handle, handle_, s.user});
}

// ---- Attributes ------------------------------------------------------------

float Channel::volumeGain(int volume) const {
    // Handled apart because the logarithmic curve never reaches silence; at 0 it would still give
    // about 0.003.
    if (volume <= 0)
        return 0.0f;
    // Every 40 steps is a factor of ten: 100 gives 1.0, 60 gives 0.1 and 20 gives 0.01.
    if (engine_.logVolumeCurve())
        return static_cast<float>(std::pow(10.0, (volume - 100) / 40.0));
    return static_cast<float>(volume) / 100.0f;
}

// Locks attrMutex_ itself, so setAttributes and applySlides close their own locked block before
// calling it.
void Channel::updateGains() {
    std::lock_guard<std::mutex> lk(attrMutex_);
    float v = volumeGain(volume_);
    float left = 1.0f;
    float right = 1.0f;
    float away = static_cast<float>(std::abs(pan_));
    float side = 1.0f;
    if (pan_ != 0) {
        // Only the side panned away from is turned down, and a full pan silences it. At 40 the
        // logarithmic curve leaves 0.1 and the linear one 0.6.
        if (std::abs(pan_) >= 100)
            side = 0.0f;
        else if (engine_.logPanCurve())
            side = static_cast<float>(std::pow(10.0, -away / 40.0));
        else
            side = 1.0f - away / 100.0f;
    }
    // A positive pan moves the sound right by lowering the left side.
    if (pan_ > 0)
        left = side;
    else if (pan_ < 0)
        right = side;
    gainL_.store(v * left);
    gainR_.store(v * right);
}

// Setting a value ends a running slide of that attribute, which would otherwise overwrite it at
// the next step; the other slides go on.
void Channel::setAttributes(int rate, int volume, int pan) {
    {
        std::lock_guard<std::mutex> lk(attrMutex_);
        if (rate >= 0) {
            rateSlide_.active = false;
            // 0 means the channel's own rate, so asking for that rate explicitly is stored as 0
            // too.
            playRate_.store(static_cast<uint32_t>(rate) == format_.rate ? 0 : static_cast<uint32_t>(rate));
        }
        if (volume >= 0) {
            volumeSlide_.active = false;
            volume_ = volume;
        }
        // kPanUnchanged (-1000) falls outside this range and so leaves the pan alone.
        if (pan >= -100 && pan <= 100) {
            panSlide_.active = false;
            pan_ = pan;
        }
        anySlide_.store(rateSlide_.active || volumeSlide_.active || panSlide_.active);
    }
    updateGains();
    wake();
}

void Channel::getAttributes(uint32_t& rate, uint32_t& volume, int& pan) const {
    std::lock_guard<std::mutex> lk(attrMutex_);
    uint32_t r = playRate_.load();
    // Turns the stored 0 back into a real rate. During a slide, the values are those of the latest
    // step.
    rate = r != 0 ? r : format_.rate;
    volume = static_cast<uint32_t>(volume_);
    pan = pan_;
}

void Channel::slideAttributes(int rate, int volume, int pan, uint32_t timeMs) {
    {
        std::lock_guard<std::mutex> lk(attrMutex_);
        auto now = Clock::now();
        auto begin = [&](Slide& s, double from, double to) {
            s.active = true;
            s.from = from;
            s.to = to;
            s.start = now;
            s.durationMs = timeMs;
        };
        if (rate >= 0) {
            uint32_t r = playRate_.load();
            // Both ends must be real rates to interpolate between, so a 0 is replaced by the
            // channel's own rate.
            begin(rateSlide_, r != 0 ? r : format_.rate, rate == 0 ? format_.rate : rate);
        }
        if (volume >= 0)
            begin(volumeSlide_, volume_, volume);
        if (pan >= -100 && pan <= 100)
            begin(panSlide_, pan_, pan);
        anySlide_.store(true);
    }
    wake();
    // Without a worker nothing else would start the slide, so one step is taken here; a time of 0
    // reaches the target at once.
    if (decodeOnly())
        applySlides();
}

void Channel::applySlides() {
    // Leaves without locking in the usual case that nothing slides.
    if (!anySlide_.load(std::memory_order_relaxed))
        return;
    {
        std::lock_guard<std::mutex> lk(attrMutex_);
        auto now = Clock::now();
        auto step = [&](Slide& s) -> double {
            // A slide without duration jumps to its target, which also avoids dividing by zero.
            double t = s.durationMs <= 0
                           ? 1.0
                           : std::chrono::duration<double, std::milli>(now - s.start).count() / s.durationMs;
            if (t >= 1.0) {
                s.active = false;
                return s.to;
            }
            // Sliding the volume from 100 to 20 over 1000 ms gives 100 - 80 * 0.25 = 80 after 250
            // ms.
            return s.from + (s.to - s.from) * t;
        };
        if (rateSlide_.active) {
            auto r = static_cast<uint32_t>(std::lround(step(rateSlide_)));
            playRate_.store(r == format_.rate ? 0 : r);
        }
        if (volumeSlide_.active)
            volume_ = static_cast<int>(std::lround(step(volumeSlide_)));
        if (panSlide_.active)
            pan_ = static_cast<int>(std::lround(step(panSlide_)));
        anySlide_.store(rateSlide_.active || volumeSlide_.active || panSlide_.active);
    }
    updateGains();
}

// The flag is cleared by applySlides or setAttributes, not by the clock, so a slide counts as
// running until its last step has been applied.
bool Channel::sliding() const { return anySlide_.load(); }

// The link is one-way, and adding the same handle again changes nothing.
void Channel::link(uint32_t other) {
    std::lock_guard<std::mutex> lk(attrMutex_);
    links_.insert(other);
}

bool Channel::unlink(uint32_t other) {
    std::lock_guard<std::mutex> lk(attrMutex_);
    return links_.erase(other) > 0;
}

// Returns a copy, so withLinks can work through it without holding attrMutex_.
std::vector<uint32_t> Channel::links() const {
    std::lock_guard<std::mutex> lk(attrMutex_);
    return {links_.begin(), links_.end()};
}

void Channel::prebuffer(int timeoutMs) {
    if (decodeOnly())
        return;
    {
        std::lock_guard<std::mutex> lk(workMutex_);
        prebuffering_ = true;
    }
    wake();
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Stops two of the largest blocks short of the target: with aheadFrames_ at 22050, 22050 -
    // 8192 = 13858 readable frames are enough. workMutex_ is free during the wait so that the
    // worker can fill the ring.
    while (Clock::now() < deadline && !sourceEnded_.load() &&
           ring_.readable() + 2 * kMaxBlockOutFrames < aheadFrames_)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard<std::mutex> lk(workMutex_);
    prebuffering_ = false;
}

const char* Channel::tagList() {
    if (decoder_ == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lk(workMutex_);
    // Each tag ends with its 0 byte; c_str() adds the empty string that ends
    // the list.
    tagCache_ = decoder_->tags();
    return tagCache_.c_str();
}

int64_t Channel::filePosition(uint32_t mode) const {
    if (decoder_ == nullptr)
        return -1;
    std::lock_guard<std::mutex> lk(workMutex_);
    switch (mode) {
    case BASS_FILEPOS_DECODE:
        return decoder_->filePosition();
    // Both modes report the full file size, so a file always counts as completely loaded.
    case BASS_FILEPOS_LOADED:
    case BASS_FILEPOS_END:
        return decoder_->fileSize();
    default:
        return -1;
    }
}

} // namespace cadenzo::engine
