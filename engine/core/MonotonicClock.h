// The one clock the engine measures time with: monotonic, in nanoseconds.
#pragma once

#include <chrono>
#include <cstdint>

namespace cadenzo::engine {

inline int64_t monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace cadenzo::engine
