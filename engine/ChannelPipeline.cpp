// The engine thread's side of a channel (decode, DSP callbacks, effects,
// resampling, into the ring) and the device thread's (mixing out of it).
// The thread and lock rules are in Channel.h.
#include "Channel.h"

#include "Engine.h"

#include <algorithm>
#include <cstring>
#include <soxr.h>

namespace cadenzo::engine {

namespace {

using Clock = std::chrono::steady_clock;

// A block of source data gives about this many frames at the device rate.
constexpr size_t kBlockOutFrames = 1024;
// Longest sleep of the engine thread when it has nothing to do. The device thread does not notify
// it when it empties the ring, so this is also how soon freed space is noticed.
constexpr auto kIdleWait = std::chrono::milliseconds(10);
constexpr uint32_t kEndBit = BASS_STREAMPROC_END;

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

} // namespace

// ---- Engine thread ----------------------------------------------------------

void Channel::workerLoop() {
    workerId_.store(std::this_thread::get_id());
    // Held for the whole loop except during the wait and while a pull stream's callback runs, so
    // DSP callbacks and effects run under it.
    std::unique_lock<std::mutex> lk(workMutex_);
    while (!quit_) {
        applySlides();
        if (shouldFill()) {
            int64_t t0 = nowNs();
            bool produced = produceBlock(lk);
            engine_.addBusyTime(nowNs() - t0);
            // After a block the loop checks again without sleeping, until the ring is full enough.
            // A source that gave nothing returns false and falls through to the wait, which keeps
            // a dry stream from spinning.
            if (produced)
                continue;
        }
        workCv_.wait_for(lk, kIdleWait);
    }
}

bool Channel::shouldFill() const {
    if (sourceEnded_.load(std::memory_order_relaxed))
        return false;
    auto state = static_cast<PlayState>(state_.load(std::memory_order_relaxed));
    // A stopped channel is filled only to prebuffer it for a start. Other states keep filling, so
    // a paused channel still reaches its full lead.
    if (state == PlayState::Stopped && !prebuffering_)
        return false;
    // pushOutput cuts off what does not fit, so a block is begun only when there is room for two
    // of the largest.
    return ring_.readable() < aheadFrames_ && ring_.writable() >= 2 * kMaxBlockOutFrames;
}

// Carries one block from the source to the ring. True tells the loop to look again at once; false
// means a pull stream had no data but has not ended.
bool Channel::produceBlock(std::unique_lock<std::mutex>& lk) {
    uint32_t rate = playRate_.load(std::memory_order_relaxed);
    if (rate == 0)
        rate = format_.rate;
    // Sized in source frames so that the output comes to about kBlockOutFrames: a 44100 Hz source
    // on a 48000 Hz device gives 1024 * 44100 / 48000 = 940 frames. Very low rates still read one
    // frame.
    size_t block = std::max<size_t>(
        1, static_cast<size_t>(static_cast<double>(kBlockOutFrames) * rate / engine_.deviceRate()));
    block = std::min<size_t>(block, 8192);
    const size_t bytes = block * frameBytes();
    sourceBuffer_.resize(bytes);
    const int64_t start = sourcePosition_;
    uint32_t musicPos = 0;
    // Read before decoding, so it names the place where this block starts. Order is in the low 16
    // bits and row above it: order 3, row 16 gives 3 + 16 * 65536 = 1048579.
    if (module_ != nullptr)
        musicPos = static_cast<uint32_t>(module_->currentOrder()) |
                   (static_cast<uint32_t>(module_->currentRow()) << 16);

    size_t frames = 0;
    bool ended = false;
    if (kind_ == ChannelKind::PullStream) {
        // The callback may wait for its data, so it runs without the work
        // lock; a flush meanwhile makes what it returns stale.
        uint64_t generation = generation_;
        lk.unlock();
        uint32_t r = proc_(handle_, sourceBuffer_.data(), static_cast<uint32_t>(bytes), procUser_);
        lk.lock();
        // Stale data is dropped before sourcePosition_ or the ring is touched, and true sends the
        // loop back to check its state.
        if (quit_ || generation != generation_)
            return true;
        // The end flag may arrive together with data, so the last block is still processed below
        // before the source is finished.
        ended = (r & kEndBit) != 0;
        // The count is limited to the buffer and rounded down to whole frames: 10 bytes of 4-byte
        // frames count as 2.
        frames = std::min<size_t>(r & ~kEndBit, bytes) / frameBytes();
    } else {
        frames = decoder_->read(reinterpret_cast<int16_t*>(sourceBuffer_.data()), block);
        ended = frames == 0;
    }

    if (frames > 0) {
        // DSP callbacks see 16-bit stereo at the source rate and may change it in place, since the
        // float copy for the effects is made after them. Resampling comes last.
        toStereo16(sourceBuffer_.data(), frames);
        for (const DspEntry& dsp : dsps_)
            dsp.proc(dsp.handle, handle_, stereo16_.data(), static_cast<uint32_t>(frames * 4),
                     dsp.user);
        floatBuffer_.resize(frames * 2);
        for (size_t i = 0; i < frames * 2; ++i)
            floatBuffer_[i] = static_cast<float>(stereo16_[i]) * (1.0f / 32768.0f);
        for (const FxEntry& fx : effects_)
            fx.effect->process(floatBuffer_.data(), frames);
        ensureResampler();
        if (resampler_ != nullptr) {
            size_t consumed = 0;
            const size_t outCapacity = outBuffer_.size() / 2;
            // One call may take only part of the input, so each pass records which source frames
            // its output came from. The loop gives up when the resampler neither takes nor gives
            // anything.
            while (consumed < frames) {
                size_t idone = 0, odone = 0;
                soxr_process(resampler_, floatBuffer_.data() + consumed * 2, frames - consumed,
                             &idone, outBuffer_.data(), outCapacity, &odone);
                pushOutput(outBuffer_.data(), odone, start + static_cast<int64_t>(consumed),
                           static_cast<int64_t>(idone), musicPos);
                consumed += idone;
                if (idone == 0 && odone == 0)
                    break;
            }
        } else {
            pushOutput(floatBuffer_.data(), frames, start, static_cast<int64_t>(frames), musicPos);
        }
        sourcePosition_ += static_cast<int64_t>(frames);
    }
    sourceDry_.store(frames == 0 && !ended, std::memory_order_relaxed);
    if (frames > 0) {
        // New input means the resampler may hold sound again, so the next dry spell has to drain
        // it once more.
        drained_ = false;
    } else if (!ended && resampler_ != nullptr && !drained_) {
        // A pull stream ran dry: what the resampler still holds is heard now
        // rather than when data comes again.
        drainResampler();
        drained_ = true;
    }
    // Comes after the block has been pushed, because the device thread treats an ended source with
    // an empty ring as the end of the channel.
    if (ended)
        finishSource();
    return frames > 0 || ended;
}

void Channel::drainResampler() {
    // Ends the resampler's input, takes out everything it holds, and readies
    // it for the data that may come later.
    const size_t outCapacity = outBuffer_.size() / 2;
    for (int i = 0; i < 16; ++i) {
        size_t odone = 0;
        soxr_process(resampler_, nullptr, 0, nullptr, outBuffer_.data(), outCapacity, &odone);
        if (odone == 0)
            break;
        // The tail adds no source frames of its own: its input was counted when it went in, or
        // waits in the carry that pushOutput adds.
        pushOutput(outBuffer_.data(), odone, sourcePosition_, 0, 0);
    }
    soxr_clear(resampler_);
}

// Mono is copied to both sides, and channels beyond the second are ignored.
size_t Channel::toStereo16(const uint8_t* in, size_t frames) {
    stereo16_.resize(frames * 2);
    const size_t ch = format_.channels;
    int16_t* out = stereo16_.data();
    if (bytesPerSample_ == 1) {
        for (size_t i = 0; i < frames; ++i) {
            // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255
            // becomes 32512.
            int16_t l = static_cast<int16_t>((in[i * ch] - 128) * 256);
            int16_t r = ch > 1 ? static_cast<int16_t>((in[i * ch + 1] - 128) * 256) : l;
            out[2 * i] = l;
            out[2 * i + 1] = r;
        }
        return frames;
    }
    const auto* s = reinterpret_cast<const int16_t*>(in);
    if (ch == 2) {
        std::memcpy(out, s, frames * 4);
        return frames;
    }
    for (size_t i = 0; i < frames; ++i) {
        out[2 * i] = s[i * ch];
        out[2 * i + 1] = ch > 1 ? s[i * ch + 1] : s[i * ch];
    }
    return frames;
}

// Writes output to the ring and records a marker tying that stretch of the ring to the source
// frames it came from.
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
    // If 300 source frames from 0 gave no output and the next 200 do, the marker starts at 0 and
    // spans 500.
    if (carryFrames_ > 0) {
        sourceStart = carryStart_;
        sourceFrames += carryFrames_;
        carryFrames_ = 0;
    }
    std::lock_guard<std::mutex> lk(posMutex_);
    markers_.push_back({at, count, sourceStart, sourceFrames, musicPos});
    uint64_t read = ring_.readIndex();
    // A marker is dropped once its last frame has been read; the newest one stays in any case.
    while (markers_.size() > 1 && markers_.front().ringStart + markers_.front().outFrames <= read)
        markers_.pop_front();
}

void Channel::finishSource() {
    if (resampler_ != nullptr) {
        const size_t outCapacity = outBuffer_.size() / 2;
        for (int i = 0; i < 16; ++i) {
            size_t odone = 0;
            soxr_process(resampler_, nullptr, 0, nullptr, outBuffer_.data(), outCapacity, &odone);
            if (odone == 0)
                break;
            pushOutput(outBuffer_.data(), odone, sourcePosition_, 0, 0);
        }
    }
    // Set after the last push, with release order, so a device thread that sees the flag also sees
    // the final frames.
    sourceEnded_.store(true, std::memory_order_release);
}

void Channel::ensureResampler() {
    uint32_t rate = playRate_.load(std::memory_order_relaxed);
    if (rate == 0)
        rate = format_.rate;
    // Nothing to do while the rate is unchanged and a resampler exists or none is needed. After a
    // failed creation this test does not hold, so the next block tries again.
    if (rate == resamplerRate_ && (resampler_ != nullptr || rate == engine_.deviceRate()))
        return;
    if (resampler_ != nullptr) {
        soxr_delete(resampler_);
        resampler_ = nullptr;
    }
    resamplerRate_ = rate;
    if (rate == engine_.deviceRate())
        return;
    soxr_error_t error = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    resampler_ = soxr_create(rate, engine_.deviceRate(), 2, &error, &io, &quality, &runtime);
    if (error != nullptr)
        resampler_ = nullptr;
}

// ---- Device thread ---------------------------------------------------------

void Channel::mix(float* out, size_t frames, float globalGain) {
    if (state_.load(std::memory_order_acquire) != static_cast<int>(PlayState::Playing))
        return;
    float targetL = gainL_.load(std::memory_order_relaxed) * globalGain;
    float targetR = gainR_.load(std::memory_order_relaxed) * globalGain;
    size_t take = std::min(ring_.readable(), frames);
    // Gets both the gains the last mix ended with and the new targets, which become the starting
    // point of the next mix.
    ring_.mixInto(out, take, mixGainL_, mixGainR_, targetL, targetR);
    mixGainL_ = targetL;
    mixGainR_ = targetR;
    ring_.advance(take);
    if (take > 0)
        hadData_.store(true, std::memory_order_relaxed);
    if (take == frames) {
        stalled_.store(false, std::memory_order_relaxed);
        return;
    }
    // The flag is read before the ring is checked again. Frames pushed after `take` was computed
    // are then noticed, and the channel does not end with sound still waiting.
    if (sourceEnded_.load(std::memory_order_acquire) && ring_.readable() == 0) {
        int expected = static_cast<int>(PlayState::Playing);
        // If another thread has changed the state meanwhile, its change stands and no end is
        // signalled.
        if (state_.compare_exchange_strong(expected, static_cast<int>(PlayState::Stopped))) {
            endCount_.fetch_add(1, std::memory_order_release);
            engine_.signalEnd();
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

} // namespace cadenzo::engine
