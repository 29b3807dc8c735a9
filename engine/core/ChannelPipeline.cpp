// The engine thread's side of a channel (read, process, resample into the
// ring) and the device thread's (mixing out of it). The thread and lock
// rules are in Channel.h.
#include "core/Channel.h"
#include "core/MonotonicClock.h"
#include "output/OutputDevice.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace cadenzo::engine {

namespace {

// A block of source data gives about this many frames at the device rate.
constexpr size_t kBlockOutFrames = 1024;
// How often the worker looks again while it cannot know when it will have
// work: attributes sliding, a pull stream paced by its source.
constexpr int64_t kPollNs = 10000000;
constexpr uint32_t kEndBit = BASS_STREAMPROC_END;
// Rounds of taking out what the resampler holds at the end of its input.
constexpr int kDrainRounds = 16;

} // namespace

// ---- Engine thread ----------------------------------------------------------

void Channel::workerLoop() {
    markEngineThread();
    workerId_.store(std::this_thread::get_id());
    std::unique_lock<std::mutex> lk(workMutex_);
    while (!quit_) {
        applySlides();
        if (shouldFill()) {
            int64_t t0 = monotonicNs();
            bool produced = produceBlock(lk);
            host_.addBusyTime(monotonicNs() - t0);
            if (produced)
                continue;
        }
        const int64_t waitNs = idleWaitNs();
        if (waitNs < 0)
            workCv_.wait(lk);
        else
            workCv_.wait_for(lk, std::chrono::nanoseconds(waitNs));
    }
}

size_t Channel::lowWaterFrames() const {
    // A pull stream's source is filled as sound is consumed: it is asked at
    // the pace of playback, not in large chunks.
    return kind_ == ChannelKind::PullStream ? aheadFrames_ : aheadFrames_ / 2;
}

bool Channel::shouldFill() {
    if (sourceEnded_.load(std::memory_order_relaxed))
        return false;
    auto state = static_cast<PlayState>(state_.load(std::memory_order_relaxed));
    if (state == PlayState::Stopped && !prebuffering_)
        return false;
    // Once a pause returned, a pull stream's source is its owner's to count
    // and refill; a decoder fills ahead for the resume.
    if (state == PlayState::Paused && kind_ == ChannelKind::PullStream)
        return false;
    const size_t readable = ring_.readable();
    if (readable >= aheadFrames_) {
        refilling_ = false;
        return false;
    }
    if (readable < lowWaterFrames())
        refilling_ = true;
    return (refilling_ || prebuffering_) && ring_.writable() >= 2 * kMaxBlockOutFrames;
}

int64_t Channel::idleWaitNs() const {
    if (attributes_.sliding())
        return kPollNs;
    auto state = static_cast<PlayState>(state_.load(std::memory_order_relaxed));
    // Stopped, paused or at the end: only a call (play, resume, seek) or the
    // channel's free gives work, and each of them wakes the worker.
    if (sourceEnded_.load(std::memory_order_relaxed) || state != PlayState::Playing)
        return -1;
    if (kind_ == ChannelKind::PullStream)
        return kPollNs;
    // The device takes the ring down at its rate: sleep until it reaches the
    // low-water mark.
    const size_t readable = ring_.readable();
    const size_t low = lowWaterFrames();
    if (readable <= low)
        return kPollNs;
    // A deep device takes large blocks and wakes the worker when one leaves
    // the ring below the mark; the time the ring lasts is only the fallback
    // for a wake-up missed.
    if (host_.deepOutput())
        return static_cast<int64_t>(readable * 1000000000ULL / host_.deviceRate());
    return static_cast<int64_t>((readable - low) * 1000000000ULL / host_.deviceRate());
}

uint32_t Channel::sourceRate() const {
    uint32_t rate = attributes_.playRate();
    return rate != 0 ? rate : format_.rate;
}

bool Channel::produceBlock(std::unique_lock<std::mutex>& lk) {
    SourceBlock block;
    // A block made stale by a flush is dropped; the loop goes on at once.
    if (!readSource(lk, block))
        return true;
    if (block.frames > 0) {
        if (!process(lk, block.frames))
            return true;
        resampleIntoRing(block);
        sourcePosition_ += static_cast<int64_t>(block.frames);
        drained_ = false;
    } else if (!block.ended && resampler_.active() && !drained_) {
        // A pull stream ran dry: what the resampler still holds is heard now
        // rather than when data comes again.
        drainResampler();
        resampler_.clear();
        drained_ = true;
    }
    sourceDry_.store(block.frames == 0 && !block.ended, std::memory_order_relaxed);
    if (block.ended)
        finishSource();
    notifyData();
    return block.frames > 0 || block.ended;
}

bool Channel::readSource(std::unique_lock<std::mutex>& lk, SourceBlock& block) {
    size_t frames = std::max<size_t>(1, static_cast<size_t>(static_cast<double>(kBlockOutFrames) *
                                                            sourceRate() / host_.deviceRate()));
    frames = std::min<size_t>(frames, 8192);
    const size_t bytes = frames * frameBytes();
    sourceBuffer_.resize(bytes);
    block.start = sourcePosition_;
    block.musicPosition = currentMusicPosition();
    if (kind_ == ChannelKind::PullStream) {
        // The callback may wait for its data and may ask about its stream, so
        // it runs without the work lock.
        const uint64_t generation = generation_;
        sourceReading_ = true;
        lk.unlock();
        uint32_t r = proc_(handle_, sourceBuffer_.data(), static_cast<uint32_t>(bytes), procUser_);
        lk.lock();
        sourceReading_ = false;
        sourceIdle_.notify_all();
        if (quit_ || generation != generation_)
            return false;
        block.ended = (r & kEndBit) != 0;
        block.frames = std::min<size_t>(r & ~kEndBit, bytes) / frameBytes();
    } else {
        block.frames = decoder_->read(reinterpret_cast<int16_t*>(sourceBuffer_.data()), frames);
        block.ended = block.frames == 0;
    }
    return true;
}

bool Channel::process(std::unique_lock<std::mutex>& lk, size_t frames) {
    toStereo16(sourceBuffer_.data(), frames);
    if (!dsps_.empty()) {
        // The callbacks run on a copy of the list without the work lock, so
        // they may call into the engine about this channel; removeDsp waits
        // for the run in progress to end before it returns.
        runningDsps_ = dsps_;
        dspsRunning_ = true;
        const uint64_t generation = generation_;
        lk.unlock();
        for (const DspEntry& dsp : runningDsps_)
            dsp.proc(dsp.handle, handle_, stereo16_.data(), static_cast<uint32_t>(frames * 4),
                     dsp.user);
        lk.lock();
        dspsRunning_ = false;
        ++dspRuns_;
        dspsIdle_.notify_all();
        if (quit_ || generation != generation_)
            return false;
    }
    floatBuffer_.resize(frames * 2);
    for (size_t i = 0; i < frames * 2; ++i)
        floatBuffer_[i] = static_cast<float>(stereo16_[i]) * (1.0f / 32768.0f);
    for (const FxEntry& fx : effects_)
        fx.effect->process(floatBuffer_.data(), frames);
    return true;
}

void Channel::resampleIntoRing(const SourceBlock& block) {
    resampler_.configure(sourceRate(), host_.deviceRate());
    if (!resampler_.active()) {
        pushOutput(floatBuffer_.data(), block.frames, block.start,
                   static_cast<int64_t>(block.frames), block.musicPosition);
        return;
    }
    const size_t outCapacity = outBuffer_.size() / 2;
    size_t consumed = 0;
    while (consumed < block.frames) {
        size_t taken = 0, given = 0;
        resampler_.process(floatBuffer_.data() + consumed * 2, block.frames - consumed,
                           outBuffer_.data(), outCapacity, taken, given);
        pushOutput(outBuffer_.data(), given, block.start + static_cast<int64_t>(consumed),
                   static_cast<int64_t>(taken), block.musicPosition);
        consumed += taken;
        if (taken == 0 && given == 0)
            break;
    }
}

void Channel::drainResampler() {
    const size_t outCapacity = outBuffer_.size() / 2;
    for (int i = 0; i < kDrainRounds; ++i) {
        size_t given = resampler_.drain(outBuffer_.data(), outCapacity);
        if (given == 0)
            break;
        pushOutput(outBuffer_.data(), given, sourcePosition_, 0, 0);
    }
}

void Channel::toStereo16(const uint8_t* in, size_t frames) {
    stereo16_.resize(frames * 2);
    const size_t ch = format_.channels;
    int16_t* out = stereo16_.data();
    if (bytesPerSample_ == 1) {
        for (size_t i = 0; i < frames; ++i) {
            int16_t l = static_cast<int16_t>((in[i * ch] - 128) * 256);
            int16_t r = ch > 1 ? static_cast<int16_t>((in[i * ch + 1] - 128) * 256) : l;
            out[2 * i] = l;
            out[2 * i + 1] = r;
        }
        return;
    }
    const auto* s = reinterpret_cast<const int16_t*>(in);
    if (ch == 2) {
        std::memcpy(out, s, frames * 4);
        return;
    }
    for (size_t i = 0; i < frames; ++i) {
        out[2 * i] = s[i * ch];
        out[2 * i + 1] = ch > 1 ? s[i * ch + 1] : s[i * ch];
    }
}

void Channel::pushOutput(const float* frames, size_t count, int64_t sourceStart,
                         int64_t sourceFrames, uint32_t musicPos) {
    uint64_t at = ring_.writeIndex();
    count = std::min(count, ring_.writable());
    if (count == 0) {
        // The resampler kept this input for later: it belongs to the output
        // that follows.
        if (carryFrames_ == 0)
            carryStart_ = sourceStart;
        carryFrames_ += sourceFrames;
        return;
    }
    ring_.write(frames, count);
    if (carryFrames_ > 0) {
        sourceStart = carryStart_;
        sourceFrames += carryFrames_;
        carryFrames_ = 0;
    }
    // Markers are kept for what a deep device holds unheard, too.
    const uint64_t read = ring_.readIndex();
    const uint64_t unheard = host_.deepOutput() ? 2 * uint64_t{host_.deviceLatencyFrames()} : 0;
    markers_.add({at, count, sourceStart, sourceFrames, musicPos},
                 read > unheard ? read - unheard : 0);
}

void Channel::finishSource() {
    if (resampler_.active())
        drainResampler();
    sourceEnded_.store(true, std::memory_order_release);
}

// ---- Device thread ---------------------------------------------------------

void Channel::mix(float* out, size_t frames, float globalGain, int64_t deviceFrame) {
    if (state_.load(std::memory_order_acquire) != static_cast<int>(PlayState::Playing))
        return;
    const bool deep = host_.deepOutput();
    float targetL = attributes_.gainLeft() * globalGain;
    float targetR = attributes_.gainRight() * globalGain;
    size_t take = std::min(ring_.readable(), frames);
    const uint64_t readStart = ring_.readIndex();
    // A gain change glides over the device's buffer; over one small buffer
    // for a deep device, however much it mixes at once.
    ring_.mixInto(out, take, mixGainL_, mixGainR_, targetL, targetR,
                  deep ? kDeviceBufferFrames : take);
    mixGainL_ = targetL;
    mixGainR_ = targetR;
    ring_.advance(take);
    if (deep) {
        mixLog_.record(deviceFrame, readStart, take);
        // A deep device takes large blocks at once: the worker refills from
        // the low-water mark now rather than when it expected the ring there.
        // (No lock: a wake-up it misses only leaves it to its own timer.)
        if (ring_.readable() < lowWaterFrames() && !sourceEnded_.load(std::memory_order_relaxed))
            workCv_.notify_all();
    }
    if (take > 0)
        hadData_.store(true, std::memory_order_relaxed);
    if (take == frames) {
        stalled_.store(false, std::memory_order_relaxed);
        return;
    }
    if (sourceEnded_.load(std::memory_order_acquire) && ring_.readable() == 0) {
        if (deep) {
            // Ended in the mix; ended for the listener once the device has
            // played that far (the sync thread waits for it).
            if (!endHeldBack_.load(std::memory_order_relaxed)) {
                endFrame_ = deviceFrame + static_cast<int64_t>(take);
                endHeldBack_.store(true, std::memory_order_release);
                host_.signalEnd();
            }
        } else {
            int expected = static_cast<int>(PlayState::Playing);
            if (state_.compare_exchange_strong(expected, static_cast<int>(PlayState::Stopped))) {
                endCount_.fetch_add(1, std::memory_order_release);
                host_.signalEnd();
            }
        }
        stalled_.store(false, std::memory_order_relaxed);
    } else {
        // Out of data: stalled once sound has flowed (a start waits for the
        // first block quietly), or when the stream's source has none.
        stalled_.store(hadData_.load(std::memory_order_relaxed) ||
                           sourceDry_.load(std::memory_order_relaxed),
                       std::memory_order_relaxed);
    }
}

void Channel::rewindTo(int64_t deviceFrame) {
    const uint64_t index = mixLog_.truncate(deviceFrame, ring_.readIndex());
    ring_.rewindRead(index);
    if (endHeldBack_.load(std::memory_order_relaxed) && deviceFrame < endFrame_)
        endHeldBack_.store(false, std::memory_order_release); // the mix meets the end again
}

int64_t Channel::finishEndIfHeard(int64_t heardFrame) {
    if (!endHeldBack_.load(std::memory_order_acquire))
        return 0;
    if (heardFrame < endFrame_)
        return endFrame_ - heardFrame;
    endHeldBack_.store(false, std::memory_order_release);
    int expected = static_cast<int>(PlayState::Playing);
    if (state_.compare_exchange_strong(expected, static_cast<int>(PlayState::Stopped)))
        endCount_.fetch_add(1, std::memory_order_release);
    return 0;
}

} // namespace cadenzo::engine
