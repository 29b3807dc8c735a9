// A wake-up that any thread may give, the device thread included: `post`
// neither blocks nor allocates (a POSIX semaphore, which wakes a sleeper
// with one futex call and otherwise only counts). One thread waits on it,
// without a deadline or until one; the posts that came meanwhile are
// taken together, so a burst of them costs one wake-up.
#pragma once

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <semaphore.h>

namespace cadenzo::engine {

class WakeSignal {
public:
    WakeSignal() { sem_init(&sem_, 0, 0); }
    ~WakeSignal() { sem_destroy(&sem_); }
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    void post() { sem_post(&sem_); }

    // Waits until a post or, with `timeoutNs` >= 0, until that much time
    // passed; then takes every post pending.
    void wait(int64_t timeoutNs) {
        if (timeoutNs < 0) {
            while (sem_wait(&sem_) != 0 && errno == EINTR) {
            }
        } else {
            // sem_timedwait counts on the wall clock: a clock step shortens
            // or lengthens one wait, which the callers tolerate (they look
            // again at what is due whenever they wake).
            timespec deadline{};
            clock_gettime(CLOCK_REALTIME, &deadline);
            int64_t ns = deadline.tv_nsec + timeoutNs % 1000000000;
            deadline.tv_sec += static_cast<time_t>(timeoutNs / 1000000000 + ns / 1000000000);
            deadline.tv_nsec = static_cast<long>(ns % 1000000000);
            while (sem_timedwait(&sem_, &deadline) != 0 && errno == EINTR) {
            }
        }
        while (sem_trywait(&sem_) == 0) {
        }
    }

private:
    sem_t sem_{};
};

} // namespace cadenzo::engine
