// A channel's control from the API: playback state, position, decode-only
// reads, DSP and effect lists, syncs, attributes and links. The engine and
// device threads' side is in ChannelPipeline.cpp; the thread and lock rules
// are in Channel.h.
#include "core/Channel.h"

#include "core/MonotonicClock.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace cadenzo::engine {

namespace {

constexpr uint32_t kEndBit = BASS_STREAMPROC_END;
constexpr size_t kPullAheadMs = 200;
// How long a play, resume or seek waits for its first sound to be decoded
// before a deep device mixes without it.
constexpr int kRemixWaitMs = 40;

thread_local bool tEngineThread = false;

} // namespace

void markEngineThread() {
    tEngineThread = true;
}

bool onEngineThread() {
    return tEngineThread;
}

Channel::Channel(ChannelHost& host, uint32_t handle, ChannelKind kind, DecoderPtr decoder,
                 uint32_t flags)
    : host_(host), handle_(handle), kind_(kind), flags_(flags), decoder_(std::move(decoder)),
      attributes_(decoder_->format().rate) {
    format_ = decoder_->format();
    module_ = dynamic_cast<ModuleDecoder*>(decoder_.get());
    if (module_ != nullptr)
        musicName_ = module_->title();
    init();
}

bool Channel::withModule(const std::function<void(ModuleDecoder&)>& f) {
    if (module_ == nullptr || isWorkerThread())
        return false;
    std::lock_guard<std::mutex> lk(workMutex_);
    f(*module_);
    return true;
}

Channel::Channel(ChannelHost& host, uint32_t handle, uint32_t rate, uint32_t channels,
                 uint32_t flags, STREAMPROC proc, void* user)
    : host_(host), handle_(handle), kind_(ChannelKind::PullStream), flags_(flags), proc_(proc),
      procUser_(user), attributes_(rate) {
    format_ = {rate, channels};
    bytesPerSample_ = (flags & BASS_SAMPLE_8BITS) != 0 ? 1 : 2;
    init();
}

void Channel::init() {
    if (decodeOnly())
        return;
    aheadFrames_ = static_cast<size_t>(host_.bufferSeconds() * host_.deviceRate());
    // A pull stream's source is usually a buffer someone else fills as sound
    // is consumed; taking half a second out of it at once could empty it, so
    // these keep less ahead and then ask at the pace of playback.
    if (kind_ == ChannelKind::PullStream)
        aheadFrames_ = std::min<size_t>(aheadFrames_, host_.deviceRate() * kPullAheadMs / 1000);
    // A deep device holds what it has not played yet as history of the
    // ring's: a remix reads it again, the spectrum reads behind it.
    const size_t unheard = host_.deepOutput() ? host_.deviceLatencyFrames() : 0;
    ring_.allocate(aheadFrames_ + kHistoryFrames + unheard + 4 * kMaxBlockOutFrames,
                   kHistoryFrames + unheard);
    outBuffer_.resize(2 * kMaxBlockOutFrames * 2);
    updateGains();
}

Channel::~Channel() {
    stopWorker();
}

void Channel::startWorker() {
    if (decodeOnly() || worker_.joinable())
        return;
    worker_ = std::thread([this] { workerLoop(); });
}

void Channel::stopWorker() {
    {
        std::lock_guard<std::mutex> lk(workMutex_);
        quit_ = true;
    }
    workCv_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

bool Channel::isWorkerThread() const {
    return workerId_.load() == std::this_thread::get_id();
}

void Channel::wake() {
    // The worker may sleep without a deadline: whatever the caller changed
    // without the work lock (the state, the attributes) is seen before it
    // sleeps once the lock has been taken and left here. Its own callbacks
    // need no wake-up, the worker looks again when they return.
    if (isWorkerThread())
        return;
    { std::lock_guard<std::mutex> lk(workMutex_); }
    workCv_.notify_all();
}

int64_t Channel::lengthFrames() const {
    if (decoder_ == nullptr)
        return -1;
    std::lock_guard<std::mutex> lk(workMutex_);
    return decoder_->lengthFrames();
}

// ---- Playback control ------------------------------------------------------

void Channel::flushPlayback(int64_t newPosition) {
    if (!decodeOnly() && host_.initialised()) {
        host_.lockDevice();
        ring_.reset();
        mixLog_.clear();
        endHeldBack_.store(false);
        sourceEnded_.store(false);
        stalled_.store(false);
        hadData_.store(false);
        sourceDry_.store(false);
        host_.unlockDevice();
    }
    sourceEnded_.store(false);
    ++generation_;
    carryFrames_ = 0;
    drained_ = false;
    resampler_.clear();
    sourcePosition_ = newPosition;
    markers_.reset(newPosition, currentMusicPosition());
}

uint32_t Channel::currentMusicPosition() const {
    if (module_ == nullptr)
        return 0;
    return static_cast<uint32_t>(module_->currentOrder()) |
           (static_cast<uint32_t>(module_->currentRow()) << 16);
}

int Channel::play(bool restart) {
    if (decodeOnly())
        return BASS_ERROR_DECODE_ONLY;
    if (host_.outputStopped())
        return BASS_ERROR_NOT_STARTED;
    if (restart) {
        if (isWorkerThread())
            return BASS_ERROR_BUSY;
        std::lock_guard<std::mutex> lk(workMutex_);
        if (decoder_ != nullptr && !decoder_->seek(0))
            return BASS_ERROR_POSITION;
        flushPlayback(0);
    }
    endsBeforePlay_.store(endCount_.load(std::memory_order_acquire));
    // Playing first, then the output: an output closing for lack of anything
    // to play either sees this channel playing or is opened again here.
    const int before = state_.exchange(static_cast<int>(PlayState::Playing));
    if (int error = host_.channelStarting(); error != BASS_OK) {
        state_.store(before);
        return error;
    }
    wake();
    changeHeard(true);
    return BASS_OK;
}

void Channel::changeHeard(bool waitForData) {
    if (!host_.deepOutput())
        return;
    if (waitForData && !isWorkerThread()) {
        // The block heard first is decoded in a few milliseconds; a mix
        // without it would put silence into the device's whole buffer.
        const size_t wanted = std::min<size_t>(aheadFrames_, host_.deviceLatencyFrames());
        awaitSound(std::chrono::steady_clock::now() + std::chrono::milliseconds(kRemixWaitMs), [&] {
            return ring_.readable() >= wanted || sourceEnded_.load() || sourceDry_.load();
        });
    }
    host_.remix();
}

int Channel::stop() {
    if (decodeOnly())
        return BASS_ERROR_DECODE_ONLY;
    state_.store(static_cast<int>(PlayState::Stopped), std::memory_order_release);
    stalled_.store(false);
    waitForSourceRead();
    changeHeard(false);
    host_.channelIdle();
    return BASS_OK;
}

// A pull stream's owner may count, refill or reset its source once a stop or
// pause returned: a read already in progress must not take what comes after.
void Channel::waitForSourceRead() {
    if (isWorkerThread())
        return;
    std::unique_lock<std::mutex> lk(workMutex_);
    sourceIdle_.wait(lk, [this] { return !sourceReading_; });
}

int Channel::pause() {
    if (decodeOnly())
        return BASS_ERROR_DECODE_ONLY;
    int expected = static_cast<int>(PlayState::Playing);
    if (!state_.compare_exchange_strong(expected, static_cast<int>(PlayState::Paused)))
        return expected == static_cast<int>(PlayState::Paused) ? BASS_ERROR_ALREADY
                                                               : BASS_ERROR_NOT_PLAYING;
    waitForSourceRead();
    changeHeard(false);
    host_.channelIdle();
    return BASS_OK;
}

int Channel::resume() {
    if (decodeOnly())
        return BASS_ERROR_DECODE_ONLY;
    int expected = static_cast<int>(PlayState::Paused);
    if (!state_.compare_exchange_strong(expected, static_cast<int>(PlayState::Playing)))
        return BASS_ERROR_NOT_PAUSED;
    if (int error = host_.channelStarting(); error != BASS_OK) {
        state_.store(static_cast<int>(PlayState::Paused));
        return error;
    }
    wake();
    changeHeard(true);
    return BASS_OK;
}

int Channel::activity() const {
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
    if (kind_ == ChannelKind::PullStream)
        return BASS_ERROR_NOT_AVAILABLE;
    if (isWorkerThread())
        return BASS_ERROR_BUSY;
    {
        std::lock_guard<std::mutex> lk(workMutex_);
        int64_t length = decoder_->lengthFrames();
        if (frame < 0 || (length >= 0 && frame > length))
            return BASS_ERROR_POSITION;
        if (!decoder_->seek(frame))
            return BASS_ERROR_POSITION;
        flushPlayback(frame);
        workCv_.notify_all();
    }
    changeHeard(playing());
    return BASS_OK;
}

int Channel::seekOrderRow(int32_t order, int32_t row) {
    if (module_ == nullptr)
        return BASS_ERROR_HANDLE;
    if (isWorkerThread())
        return BASS_ERROR_BUSY;
    {
        std::lock_guard<std::mutex> lk(workMutex_);
        if (order < 0 || order >= module_->orderCount())
            return BASS_ERROR_POSITION;
        int64_t frame = module_->seekOrderRow(order, row);
        flushPlayback(frame);
        workCv_.notify_all();
    }
    changeHeard(playing());
    return BASS_OK;
}

int64_t Channel::position() const {
    if (decodeOnly()) {
        std::lock_guard<std::mutex> lk(workMutex_);
        return sourcePosition_;
    }
    return markers_.position(heardRingIndex());
}

uint64_t Channel::heardRingIndex() const {
    const uint64_t read = ring_.readIndex();
    // Paused or stopped, a deep device's remix stepped the ring back to
    // what was heard.
    if (!host_.deepOutput() || !playing())
        return read;
    return std::min(mixLog_.ringIndexAt(host_.heardFrame(), read), read);
}

bool Channel::musicPosition(uint32_t scale, uint32_t& value) const {
    if (module_ == nullptr)
        return false;
    uint32_t pos = 0;
    if (decodeOnly()) {
        std::lock_guard<std::mutex> lk(workMutex_);
        pos = currentMusicPosition();
    } else {
        pos = markers_.musicPosition(heardRingIndex());
    }
    value = (pos & 0xFFFF) | (((pos >> 16) * scale) << 16);
    return true;
}

int Channel::readDecoded(void* buffer, uint32_t bytes, uint32_t& bytesRead) {
    bytesRead = 0;
    if (!decodeOnly())
        return BASS_ERROR_NOT_DECODE;
    std::unique_lock<std::mutex> lk(workMutex_);
    const size_t frames = bytes / frameBytes();
    // Less than one frame asked for: nothing is read and nothing changes.
    if (frames == 0)
        return sourceEnded_.load() ? BASS_ERROR_ENDED : BASS_OK;
    size_t got = 0;
    bool ended = false;
    if (kind_ == ChannelKind::PullStream) {
        if (sourceEnded_.load())
            return BASS_ERROR_ENDED;
        // The callback runs without the lock, as on the engine thread: it may
        // ask about its own stream.
        const uint64_t generation = generation_;
        const auto capacity = static_cast<uint32_t>(frames * frameBytes());
        lk.unlock();
        uint32_t r = proc_(handle_, buffer, capacity, procUser_);
        lk.lock();
        if (generation != generation_)
            return BASS_OK; // restarted meanwhile: what came belongs to before
        got = std::min<size_t>(r & ~kEndBit, capacity) / frameBytes();
        ended = (r & kEndBit) != 0;
        if (!ended && got == 0)
            return BASS_OK; // nothing yet, the stream goes on
    } else {
        got = decoder_->read(static_cast<int16_t*>(buffer), frames);
        ended = got == 0;
    }
    sourcePosition_ += static_cast<int64_t>(got);
    if (ended && !sourceEnded_.exchange(true)) {
        endCount_.fetch_add(1);
        host_.wakeSyncThread();
    }
    bytesRead = static_cast<uint32_t>(got * frameBytes());
    return got == 0 ? BASS_ERROR_ENDED : BASS_OK;
}

void Channel::audibleFrames(float* out, size_t frames) const {
    std::fill(out, out + frames * 2, 0.0f);
    if (decodeOnly())
        return;
    uint64_t read = ring_.readIndex();
    uint64_t end = read;
    if (host_.deepOutput()) {
        end = heardRingIndex();
    } else if (state_.load() == static_cast<int>(PlayState::Playing)) {
        // The device holds the last buffer it took and plays it over the next
        // buffer's time: what is heard now lies that far behind the read
        // index, catching up as time passes since the last mix.
        int64_t latency = host_.deviceLatencyFrames();
        int64_t elapsed = (monotonicNs() - host_.lastMixNs()) * host_.deviceRate() / 1000000000;
        elapsed = std::clamp<int64_t>(elapsed, 0, latency);
        int64_t behind = latency - elapsed;
        end = read > static_cast<uint64_t>(behind) ? read - static_cast<uint64_t>(behind) : 0;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        uint64_t oldest = ring_.oldestValid();
        uint64_t start = end > frames ? end - frames : 0;
        start = std::max(start, oldest);
        if (start >= end)
            return; // nothing played yet: silence
        size_t count = static_cast<size_t>(end - start);
        if (ring_.copyHistory(end, count, out + (frames - count) * 2))
            return;
    }
}

// ---- DSP, effects, syncs -------------------------------------------------------

void Channel::addDsp(uint32_t dsp, DSPPROC proc, void* user) {
    std::lock_guard<std::mutex> lk(workMutex_);
    dsps_.push_back({dsp, proc, user});
}

bool Channel::removeDsp(uint32_t dsp) {
    std::unique_lock<std::mutex> lk(workMutex_);
    auto it = std::find_if(dsps_.begin(), dsps_.end(),
                           [&](const DspEntry& d) { return d.handle == dsp; });
    if (it == dsps_.end())
        return false;
    dsps_.erase(it);
    // The worker may be running its copy of the list right now; the runs
    // after this one copy the list without the removed DSP. (Waiting for no
    // run at all could wait for ever while the worker runs block after block.)
    if (dspsRunning_) {
        const uint64_t running = dspRuns_;
        dspsIdle_.wait(lk, [this, running] { return dspRuns_ != running; });
    }
    return true;
}

void Channel::addEffect(uint32_t fx, std::unique_ptr<Effect> effect) {
    std::lock_guard<std::mutex> lk(workMutex_);
    effects_.push_back({fx, std::move(effect)});
}

bool Channel::removeEffect(uint32_t fx) {
    std::lock_guard<std::mutex> lk(workMutex_);
    auto it = std::find_if(effects_.begin(), effects_.end(),
                           [&](const FxEntry& e) { return e.handle == fx; });
    if (it == effects_.end())
        return false;
    effects_.erase(it);
    return true;
}

int Channel::setEffectParameters(uint32_t fx, const void* params) {
    std::lock_guard<std::mutex> lk(workMutex_);
    for (FxEntry& e : effects_)
        if (e.handle == fx)
            return e.effect->setParameters(params) ? BASS_OK : BASS_ERROR_ILLEGAL_PARAM;
    return BASS_ERROR_HANDLE;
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
    if (syncs_.add(sync, type, proc, user, endsBeforePlay_.load(), endCount_.load()))
        host_.wakeSyncThread();
}

bool Channel::removeSync(uint32_t sync) {
    return syncs_.remove(sync);
}

void Channel::collectDueSyncs(std::vector<SyncList::Call>& calls) {
    syncs_.collectDue(handle_, endCount_.load(std::memory_order_acquire), calls);
}

// ---- Attributes ------------------------------------------------------------

void Channel::updateGains() {
    attributes_.updateGains(host_.logVolumeCurve(), host_.logPanCurve());
}

void Channel::setAttributes(int rate, int volume, int pan) {
    attributes_.set(rate, volume, pan);
    updateGains();
    wake();
    changeHeard(false);
}

void Channel::setGain(float gain) {
    attributes_.setGain(gain);
    updateGains();
    wake();
    changeHeard(false);
}

void Channel::getAttributes(uint32_t& rate, uint32_t& volume, int& pan) const {
    attributes_.get(rate, volume, pan);
}

void Channel::slideAttributes(int rate, int volume, int pan, uint32_t timeMs) {
    attributes_.slide(rate, volume, pan, timeMs);
    wake();
    if (decodeOnly())
        applySlides();
}

void Channel::applySlides() {
    if (attributes_.advance()) {
        updateGains();
        if (!decodeOnly())
            changeHeard(false);
    }
}

void Channel::link(uint32_t other) {
    std::lock_guard<std::mutex> lk(linkMutex_);
    links_.insert(other);
}

bool Channel::unlink(uint32_t other) {
    std::lock_guard<std::mutex> lk(linkMutex_);
    return links_.erase(other) > 0;
}

std::vector<uint32_t> Channel::links() const {
    std::lock_guard<std::mutex> lk(linkMutex_);
    return {links_.begin(), links_.end()};
}

void Channel::prebuffer(int timeoutMs) {
    // The worker fills the buffer itself: asked from its own callbacks there
    // is nothing to wait for.
    if (decodeOnly() || isWorkerThread())
        return;
    {
        std::lock_guard<std::mutex> lk(workMutex_);
        prebuffering_ = true;
    }
    wake();
    awaitSound(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs), [this] {
        return sourceEnded_.load() || ring_.readable() + 2 * kMaxBlockOutFrames >= aheadFrames_;
    });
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
    case BASS_FILEPOS_LOADED:
    case BASS_FILEPOS_END:
        return decoder_->fileSize();
    default:
        return -1;
    }
}

} // namespace cadenzo::engine
