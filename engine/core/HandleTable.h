// The engine's handles: its channels, and the DSP, effect and sync handles
// that belong to a channel (sub-handles), drawn from one counter so no two
// are ever equal while both live.
//
// Threads: any thread; one lock (the table lock in LockOrder.h) guards the
// maps and is held only inside these calls, never while they wait for a
// thread or call out.
#pragma once

#include "core/Channel.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace cadenzo::engine {

using ChannelPtr = std::shared_ptr<Channel>;

class HandleTable {
public:
    // A handle no live channel or sub-handle has (never 0).
    uint32_t newHandle();
    void insert(const ChannelPtr& channel);
    ChannelPtr find(uint32_t handle) const;
    // Takes the channel and its sub-handles out: BASS_OK with `channel` set,
    // BASS_ERROR_HANDLE when there is no such channel, BASS_ERROR_BUSY when
    // the caller is its own engine thread (it stays in).
    int take(uint32_t handle, ChannelPtr& channel);
    // Takes every channel out and forgets every sub-handle.
    std::unordered_map<uint32_t, ChannelPtr> takeAll();
    std::vector<ChannelPtr> all() const;
    size_t size() const;

    // A new sub-handle belonging to `channel`.
    uint32_t registerSub(uint32_t channel);
    // The channel `sub` belongs to, 0 when none.
    uint32_t ownerOf(uint32_t sub) const;
    void unregisterSub(uint32_t sub);

private:
    mutable std::mutex mutex_;
    std::unordered_map<uint32_t, ChannelPtr> channels_;
    std::unordered_map<uint32_t, uint32_t> subOwners_;
    uint32_t nextHandle_ = 0;
};

} // namespace cadenzo::engine
