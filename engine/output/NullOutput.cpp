// The null device: its own thread asks the mixer for a buffer every buffer's
// duration, so channels play, end and report positions in real time without
// any sound hardware.
#include "output/OutputDevice.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace cadenzo::engine {

namespace {

// Two mutexes with separate jobs: `mixMutex_` is the device lock held around each mix,
// `stateMutex_` guards `running_` and `quit_`. The thread never holds both, so start() and pause()
// do not wait for a mix.
class NullOutput final : public OutputDevice {
public:
    NullOutput(uint32_t rate, MixFunction mix, void* user)
        : rate_(rate), mix_(mix), user_(user), buffer_(kDeviceBufferFrames * 2) {
        // Started in the body, once the other members that run() uses are initialised.
        thread_ = std::thread([this] { run(); });
    }
    ~NullOutput() override {
        {
            std::lock_guard<std::mutex> lk(stateMutex_);
            quit_ = true;
        }
        stateCv_.notify_all();
        thread_.join();
    }
    bool start() override {
        std::lock_guard<std::mutex> lk(stateMutex_);
        running_ = true;
        stateCv_.notify_all();
        return true;
    }
    void pause() override {
        std::lock_guard<std::mutex> lk(stateMutex_);
        running_ = false;
    }
    void lock() override { mixMutex_.lock(); }
    void unlock() override { mixMutex_.unlock(); }
    uint32_t rate() const override { return rate_; }
    uint32_t bufferFrames() const override { return kDeviceBufferFrames; }

private:
    void run() {
        using Clock = std::chrono::steady_clock;
        // 1024 frames at 44100 Hz last 23219954 ns; the rate must not be 0.
        const auto period = std::chrono::nanoseconds(1000000000LL * kDeviceBufferFrames / rate_);
        auto next = Clock::now();
        std::unique_lock<std::mutex> lk(stateMutex_);
        while (!quit_) {
            if (!running_) {
                stateCv_.wait(lk, [this] { return quit_ || running_; });
                // Restarts the schedule; otherwise the time spent paused would be made up in a
                // burst of mixes.
                next = Clock::now();
                continue;
            }
            lk.unlock();
            {
                std::lock_guard<std::mutex> mixLock(mixMutex_);
                mix_(user_, buffer_.data(), static_cast<int>(kDeviceBufferFrames));
            }
            // Counted from the last deadline, not from now, so the time a mix takes does not add
            // up to drift.
            next += period;
            lk.lock();
            // Only quitting cuts this wait short; a pause is noticed when the period is over.
            stateCv_.wait_until(lk, next, [this] { return quit_; });
        }
    }

    uint32_t rate_;
    MixFunction mix_;
    void* user_;
    std::vector<int16_t> buffer_;
    std::mutex mixMutex_;
    std::mutex stateMutex_;
    std::condition_variable stateCv_;
    bool running_ = false;
    bool quit_ = false;
    std::thread thread_;
};

} // namespace

std::unique_ptr<OutputDevice> openNullOutput(uint32_t rate, MixFunction mix, void* user) {
    return std::make_unique<NullOutput>(rate, mix, user);
}

} // namespace cadenzo::engine
