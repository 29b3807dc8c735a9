#pragma once
// Waiting in tests: poll a condition until it holds, with a deadline generous
// enough for a loaded machine, never a sleep of a fixed time.

#include <chrono>
#include <functional>

namespace cadenzo::testing {

inline constexpr std::chrono::milliseconds kGenerousDeadline{20000};

// Polls `condition` every millisecond until it holds; false when the deadline
// passed first. Before each check it serves what the program set up with
// serveWhileWaiting (the Qt test main: the pending events).
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = kGenerousDeadline);

// What waitUntil serves before each check; set once by a test program's
// main, before any test runs.
void serveWhileWaiting(std::function<void()> serve);

} // namespace cadenzo::testing
