// A channel's syncs and the ends they have been told of.
//
// Threads: the application thread adds and removes syncs; the engine's sync
// thread collects the calls that are due and makes them after this list's
// lock is released. The lock is a leaf.
#pragma once

#include "api/EngineApi.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace cadenzo::engine {

class SyncList {
public:
    struct Call {
        SYNCPROC proc;
        uint32_t sync;
        uint32_t channel;
        void* user;
    };

    // Adds a sync. `endsBeforePlay` is the channel's end count when playback
    // last started, `endCount` its end count now; true when an end is already
    // due for the new sync (the sync thread should be woken).
    bool add(uint32_t sync, uint32_t type, SYNCPROC proc, void* user, uint32_t endsBeforePlay,
             uint32_t endCount);
    bool remove(uint32_t sync);
    // Appends the calls due for the ends up to `endCount` of channel `channel`.
    void collectDue(uint32_t channel, uint32_t endCount, std::vector<Call>& calls);

private:
    struct Entry {
        uint32_t handle;
        uint32_t type;
        SYNCPROC proc;
        void* user;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
    uint32_t endsReported_ = 0;
};

} // namespace cadenzo::engine
