#pragma once
// Waiting in tests: serve pending events until a condition holds, with a
// deadline generous enough for a loaded machine.

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <functional>

namespace cadenzo::testing {

inline constexpr std::chrono::milliseconds kGenerousDeadline{20000};

// Runs pending events until `condition` holds; false when the deadline
// passed first.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds deadline = kGenerousDeadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        QCoreApplication::processEvents();
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        QThread::msleep(1);
    }
}

} // namespace cadenzo::testing
