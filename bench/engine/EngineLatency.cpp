// How fast the engine reacts, heard from outside: each control call is timed
// from the call to the moment its effect reaches the sound server's monitor.
//
//   engine_latency CODEX_FOLDER FILE MONITOR
//
// FILE holds a steady tone for its first kToneSeconds and silence after
// that (bench-engine-play.sh makes it). MONITOR is a PulseAudio source (the
// null sink's monitor) recorded with `parec` while the engine plays FILE to
// the default output through CODEX_FOLDER/libbass.so. Each chunk parec
// delivers is stamped with the time it arrived, which places every recorded
// frame on the clock the calls were timed with; the figures therefore
// include the recorder's own latency (a few milliseconds, the same for every
// operation). An operation that starts sound is timed to the first loud
// frame after the call, one that silences it to the last loud frame.
//
// The operations: play, pause, resume and stop, with the output open, and
// play and resume again after nothing played long enough for the engine to
// close its output; and seeks into the silent part and back into the tone.
// Prints one line per operation and the slowest, and exits 1 when any
// effect was not heard within the wait (or 2 on a usage or set-up error).

#include "player/EngineLibrary.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace cadenzo::player;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRate = 44100;
constexpr int kToneSeconds = 10;
// Loud: well above the encoder's noise, far below the tone (half scale).
constexpr int kLoudSample = 1000;
// How long after a call its effect is looked for.
constexpr auto kWatch = std::chrono::milliseconds(600);
// Long enough for the engine to close its output with nothing playing.
constexpr auto kIdle = std::chrono::seconds(4);
constexpr auto kBetween = std::chrono::seconds(1);

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// parec on the monitor, read on a thread of its own: the frames (left
// channel) and, per chunk read, the frame count so far and its arrival.
class Recorder {
public:
    bool start(const std::string& monitor) {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const std::string device = "--device=" + monitor;
        const char* argv[] = {"parec",          device.c_str(), "--latency-msec=5",
                              "--format=s16le", "--rate=44100", "--channels=2",
                              "--raw",          nullptr};
        int rc = posix_spawnp(&pid_, "parec", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            return false;
        }
        fd_ = fds[0];
        thread_ = std::thread([this] { run(); });
        // Connected once the first sound (silence) arrives.
        for (int i = 0; i < 500 && frameCount() == 0; ++i)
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
        return samples_.size();
    }

    // Time the effect of a call made at `callNs` was heard: the first loud
    // frame after it (`toSound`) or the last loud one before the silence.
    std::optional<int64_t> heardAfter(int64_t callNs, bool toSound) {
        std::lock_guard<std::mutex> lk(mutex_);
        std::optional<int64_t> found;
        for (size_t i = firstFrameAfter(callNs); i < samples_.size(); ++i) {
            if (std::abs(static_cast<int>(samples_[i])) < kLoudSample)
                continue;
            int64_t at = frameTime(i);
            if (toSound)
                return at;
            found = at;
        }
        return found;
    }

private:
    struct Chunk {
        size_t framesAfter;
        int64_t arrivedNs;
    };

    void run() {
        std::vector<int16_t> buffer(4096);
        size_t pending = 0; // bytes of a frame cut by the pipe
        uint8_t partial[4];
        for (;;) {
            ssize_t got = read(fd_, buffer.data(), buffer.size() * sizeof(int16_t));
            if (got <= 0)
                return;
            const int64_t at = nowNs();
            const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
            std::lock_guard<std::mutex> lk(mutex_);
            for (ssize_t b = 0; b < got; ++b) {
                partial[pending++] = bytes[b];
                if (pending == 4) {
                    samples_.push_back(static_cast<int16_t>(partial[0] | (partial[1] << 8)));
                    pending = 0;
                }
            }
            chunks_.push_back({samples_.size(), at});
        }
    }

    // The recorded frame i arrived with its chunk; frames before it in the
    // same chunk were there that much earlier.
    int64_t frameTime(size_t i) const {
        auto it = std::upper_bound(chunks_.begin(), chunks_.end(), i,
                                   [](size_t f, const Chunk& c) { return f < c.framesAfter; });
        if (it == chunks_.end())
            return chunks_.back().arrivedNs;
        return it->arrivedNs - static_cast<int64_t>(it->framesAfter - 1 - i) * 1000000000 / kRate;
    }

    size_t firstFrameAfter(int64_t ns) const {
        size_t lo = 0, hi = samples_.size();
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (frameTime(mid) < ns)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    pid_t pid_ = 0;
    int fd_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<int16_t> samples_;
    std::vector<Chunk> chunks_;
};

struct Result {
    std::string name;
    std::optional<double> ms;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: engine_latency CODEX_FOLDER FILE MONITOR\n");
        return 2;
    }
    if (!LoadBASSLibrary(argv[1], "libbass.so")) {
        std::fprintf(stderr, "engine_latency: the engine could not be loaded from %s\n", argv[1]);
        return 2;
    }
    const BassEntryTable& bass = Bass();
    Recorder recorder;
    if (!recorder.start(argv[3])) {
        std::fprintf(stderr, "engine_latency: parec recorded nothing from %s\n", argv[3]);
        recorder.stop();
        return 2;
    }
    if (!bass.BASS_Init(BASS_DEVICE_DEFAULT, kRate, 0, nullptr)) {
        std::fprintf(stderr, "engine_latency: the sound device could not be opened\n");
        recorder.stop();
        return 2;
    }
    const HSTREAM stream = bass.BASS_StreamCreateFile(0, argv[2], 0, 0, 0);
    if (stream == 0) {
        std::fprintf(stderr, "engine_latency: %s could not be opened\n", argv[2]);
        recorder.stop();
        return 2;
    }
    const auto bytesAt = [](int seconds) { return static_cast<uint64_t>(seconds) * kRate * 4; };

    std::vector<Result> results;
    // Times `call`, then waits and looks for its effect.
    const auto timed = [&](const char* name, bool toSound, const auto& call) {
        const int64_t at = nowNs();
        call();
        std::this_thread::sleep_for(kWatch);
        std::optional<int64_t> heard = recorder.heardAfter(at, toSound);
        std::optional<double> ms;
        if (heard)
            ms = static_cast<double>(std::max<int64_t>(*heard - at, 0)) / 1e6;
        results.push_back({name, ms});
    };

    std::this_thread::sleep_for(kBetween);
    timed("play", true, [&] { bass.BASS_StreamPlay(stream, 0, 0); });
    std::this_thread::sleep_for(kBetween);
    timed("pause", false, [&] { bass.BASS_ChannelPause(stream); });
    std::this_thread::sleep_for(kBetween);
    timed("resume", true, [&] { bass.BASS_ChannelResume(stream); });
    std::this_thread::sleep_for(kBetween);
    timed("seek into silence", false,
          [&] { bass.BASS_ChannelSetPosition(stream, bytesAt(kToneSeconds + 5)); });
    std::this_thread::sleep_for(kBetween);
    timed("seek into the tone", true, [&] { bass.BASS_ChannelSetPosition(stream, bytesAt(1)); });
    std::this_thread::sleep_for(kBetween);
    timed("stop", false, [&] { bass.BASS_ChannelStop(stream); });
    std::this_thread::sleep_for(kIdle);
    timed("play after idle", true, [&] { bass.BASS_StreamPlay(stream, 1, 0); });
    std::this_thread::sleep_for(kBetween);
    bass.BASS_ChannelPause(stream);
    std::this_thread::sleep_for(kIdle);
    timed("resume after idle", true, [&] { bass.BASS_ChannelResume(stream); });
    std::this_thread::sleep_for(kBetween);
    bass.BASS_ChannelStop(stream);
    bass.BASS_Free();
    recorder.stop();

    double slowest = 0;
    bool missing = false;
    for (const Result& r : results) {
        if (r.ms) {
            std::printf("  %-20s %6.1f ms\n", r.name.c_str(), *r.ms);
            slowest = std::max(slowest, *r.ms);
        } else {
            std::printf("  %-20s not heard\n", r.name.c_str());
            missing = true;
        }
    }
    std::printf("slowest %.1f ms\n", slowest);
    return missing ? 1 : 0;
}
