/*
 * Polls a condition on the calling thread, running one program-wide callback before each check.
 */
#include "Waiting.h"

#include <thread>
#include <utility>

namespace cadenzo::testing {

namespace {

// A function-local static is built on first use, so callers need not depend on initialization
// order.
std::function<void()>& served() {
    static std::function<void()> serve;
    return serve;
}

} // namespace

void serveWhileWaiting(std::function<void()> serve) {
    served() = std::move(serve);
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (served()) {
            served()();
        }
        if (condition()) {
            return true;
        }
        // Tested after the condition, so even a zero deadline gets one check.
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace cadenzo::testing
