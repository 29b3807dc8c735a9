// Where hearing is on a server that reports now and then how much it has
// played: the last report, moved on by the time since it when the server
// was playing, and never before the stream's start nor past what was
// written to it.
//
// Threads: none of its own; the caller keeps one thread at a time in it
// (the server output guards it with a leaf lock of its own).
#pragma once

#include <algorithm>
#include <cstdint>

namespace cadenzo::engine {

class HeardClock {
public:
    explicit HeardClock(uint32_t rate) : rate_(rate) {}

    // A stream opens at device frame `base`: nothing played yet.
    void start(int64_t base) {
        valid_ = true;
        base_ = base;
        playedFrames_ = 0;
        reportNs_ = 0;
        running_ = false;
        sinkFrames_ = 0;
    }
    // The stream closed: hearing is where the writing is.
    void stop() { valid_ = false; }

    // The server's report at monotonic time `nowNs`: `playedFrames` heard
    // since the stream's start, whether it is playing, and the sink's own
    // latency in frames.
    void report(int64_t playedFrames, int64_t nowNs, bool running, int64_t sinkFrames) {
        playedFrames_ = playedFrames;
        reportNs_ = nowNs;
        running_ = running;
        sinkFrames_ = sinkFrames;
    }

    // The device frame heard at monotonic time `nowNs`, `writtenFrames`
    // having been written.
    int64_t heardFrame(int64_t writtenFrames, int64_t nowNs) const {
        if (!valid_)
            return writtenFrames;
        int64_t heard = base_ + playedFrames_;
        if (running_)
            heard += (nowNs - reportNs_) * rate_ / kNsPerSecond;
        return std::clamp(heard, base_, writtenFrames);
    }

    int64_t sinkFrames() const { return sinkFrames_; }

private:
    static constexpr int64_t kNsPerSecond = 1000000000;

    const uint32_t rate_;
    bool valid_ = false;       // a stream is open
    int64_t base_ = 0;         // the frame at the stream's start
    int64_t playedFrames_ = 0; // frames played when last reported...
    int64_t reportNs_ = 0;     // ...at this time
    bool running_ = false;     // and the server was playing
    int64_t sinkFrames_ = 0;   // the sink's own latency
};

} // namespace cadenzo::engine
