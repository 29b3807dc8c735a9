// parec on a sound server's monitor source, read on a thread of its own, with
// every recorded frame placed on the steady clock: each chunk read is stamped
// with the time it arrived, and the frames before its last one were there
// that much earlier. Times taken around engine calls can therefore be
// compared with what was heard; the recorder's own latency (a few
// milliseconds) is included, the same for every frame.
//
// Used by the sound-server tests and the engine's reaction benchmark.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace cadenzo::testing {

inline int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A copy of what was recorded so far: interleaved stereo 16-bit frames at
// `rate`, and when each arrived.
class Recording {
public:
    struct Chunk {
        size_t framesAfter;
        int64_t arrivedNs;
    };

    Recording() = default;
    Recording(std::vector<int16_t> samples, std::vector<Chunk> chunks, int rate)
        : samples_(std::move(samples)), chunks_(std::move(chunks)), rate_(rate) {}

    size_t frames() const { return samples_.size() / 2; }
    int16_t left(size_t frame) const { return samples_[2 * frame]; }
    int16_t right(size_t frame) const { return samples_[2 * frame + 1]; }
    const std::vector<int16_t>& samples() const { return samples_; }

    // When frame `i` was heard (steadyNowNs clock).
    int64_t frameTime(size_t i) const {
        auto it = std::upper_bound(chunks_.begin(), chunks_.end(), i,
                                   [](size_t f, const Chunk& c) { return f < c.framesAfter; });
        if (it == chunks_.end())
            return chunks_.empty() ? 0 : chunks_.back().arrivedNs;
        return it->arrivedNs - static_cast<int64_t>(it->framesAfter - 1 - i) * 1000000000 / rate_;
    }

    // The first frame heard at or after `ns`.
    size_t firstFrameAfter(int64_t ns) const {
        size_t lo = 0, hi = frames();
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (frameTime(mid) < ns)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

private:
    std::vector<int16_t> samples_;
    std::vector<Chunk> chunks_;
    int rate_ = 44100;
};

class MonitorRecorder {
public:
    explicit MonitorRecorder(int rate = 44100) : rate_(rate) {}
    ~MonitorRecorder() { stop(); }
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // Starts parec on `monitor`; true once the first sound (silence) came.
    bool start(const std::string& monitor) {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const std::string device = "--device=" + monitor;
        const std::string rate = "--rate=" + std::to_string(rate_);
        const char* argv[] = {"parec",          device.c_str(), "--latency-msec=5",
                              "--format=s16le", rate.c_str(),   "--channels=2",
                              "--raw",          nullptr};
        int rc = posix_spawnp(&pid_, "parec", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            pid_ = 0;
            return false;
        }
        fd_ = fds[0];
        thread_ = std::thread([this] { run(); });
        for (int i = 0; i < 1000 && frameCount() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return frameCount() > 0;
    }

    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

    size_t frameCount() {
        std::lock_guard<std::mutex> lk(mutex_);
        return samples_.size() / 2;
    }

    Recording snapshot() {
        std::lock_guard<std::mutex> lk(mutex_);
        return Recording(samples_, chunks_, rate_);
    }

    // Waits until a frame heard at or after `ns` has been recorded, or
    // `timeout` passed; false then.
    bool waitPast(int64_t ns, std::chrono::milliseconds timeout) {
        const int64_t deadline = steadyNowNs() + timeout.count() * 1000000;
        for (;;) {
            {
                std::lock_guard<std::mutex> lk(mutex_);
                if (!chunks_.empty() && chunks_.back().arrivedNs >= ns)
                    return true;
            }
            if (steadyNowNs() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // When the effect of a call made at `callNs` was heard: the first frame
    // after it whose left side is at least `loud` (`toSound`), or the last
    // such frame (a call that silences).
    std::optional<int64_t> heardAfter(int64_t callNs, bool toSound, int loud) {
        Recording r = snapshot();
        std::optional<int64_t> found;
        for (size_t i = r.firstFrameAfter(callNs); i < r.frames(); ++i) {
            if (std::abs(static_cast<int>(r.left(i))) < loud)
                continue;
            int64_t at = r.frameTime(i);
            if (toSound)
                return at;
            found = at;
        }
        return found;
    }

private:
    void run() {
        std::vector<uint8_t> buffer(16384);
        size_t pending = 0; // bytes of a sample cut by the pipe
        uint8_t partial[2];
        for (;;) {
            ssize_t got = read(fd_, buffer.data(), buffer.size());
            if (got <= 0)
                return;
            const int64_t at = steadyNowNs();
            std::lock_guard<std::mutex> lk(mutex_);
            for (ssize_t b = 0; b < got; ++b) {
                partial[pending++] = buffer[static_cast<size_t>(b)];
                if (pending == 2) {
                    samples_.push_back(static_cast<int16_t>(partial[0] | (partial[1] << 8)));
                    pending = 0;
                }
            }
            chunks_.push_back({samples_.size() / 2, at});
        }
    }

    const int rate_;
    pid_t pid_ = 0;
    int fd_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<int16_t> samples_;
    std::vector<Recording::Chunk> chunks_;
};

} // namespace cadenzo::testing
