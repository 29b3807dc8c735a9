// The engine's housekeeping thread (the sync thread): it wakes on a post
// (or when the last round asked to look again after a while) and runs the
// engine's round: the ends a deep device has now played, the due SYNCPROCs,
// the idle close of the output.
//
// Threads: `start` and `stop` from the thread that owns the engine (`stop`
// joins, so never from the housekeeping thread itself); `signalEnd` and
// `wake` from any thread, the device thread included (a semaphore post:
// neither blocks nor allocates). The round runs on the housekeeping thread
// with no lock of this class held. Its thread lock is a leaf.
#pragma once

#include "core/WakeSignal.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace cadenzo::engine {

class Housekeeper {
public:
    // One round of work; returns how long the thread may sleep before the
    // next (nanoseconds, -1: until woken).
    using Round = std::function<int64_t()>;

    explicit Housekeeper(Round round) : round_(std::move(round)) {}
    ~Housekeeper() { stop(); }
    Housekeeper(const Housekeeper&) = delete;
    Housekeeper& operator=(const Housekeeper&) = delete;

    // Starts the thread unless it runs.
    void start();
    // Ends the thread after its current round and joins it.
    void stop();

    // A channel ended: the next round tells its syncs.
    void signalEnd() {
        endPending_.store(true, std::memory_order_release);
        wake_.post();
    }
    void wake() { wake_.post(); }
    // For the round: whether an end was signalled since it last asked.
    bool takeEndPending() { return endPending_.exchange(false); }

private:
    void run();

    const Round round_;
    std::thread thread_;
    std::mutex threadMutex_; // starting and joining the thread
    WakeSignal wake_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> endPending_{false};
};

} // namespace cadenzo::engine
