/*
 * Keeps live channels by handle and maps each sub-handle to its channel's handle, with one mutex
 * over both maps and the counter. A handle is drawn with newHandle first and enters a map later,
 * through insert or registerSub. Lookups hand out shared pointers, so a channel taken out of the
 * table lives on until its last holder lets go.
 */
#include "core/HandleTable.h"

namespace cadenzo::engine {

uint32_t HandleTable::newHandle() {
    std::lock_guard<std::mutex> lk(mutex_);
    // After 0xFFFFFFFF the counter wraps to 0, which is skipped because ownerOf returns 0 for no
    // owner. Handles still in a map are skipped too.
    do {
        ++nextHandle_;
    } while (nextHandle_ == 0 || channels_.count(nextHandle_) != 0 ||
             subOwners_.count(nextHandle_) != 0);
    return nextHandle_;
}

void HandleTable::insert(const ChannelPtr& channel) {
    std::lock_guard<std::mutex> lk(mutex_);
    channels_[channel->handle()] = channel;
}

ChannelPtr HandleTable::find(uint32_t handle) const {
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = channels_.find(handle);
    return it != channels_.end() ? it->second : nullptr;
}

int HandleTable::take(uint32_t handle, ChannelPtr& channel) {
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = channels_.find(handle);
    if (it == channels_.end())
        return BASS_ERROR_HANDLE;
    // Tested before anything is erased, so a refused call leaves the channel and its sub-handles
    // in place.
    if (it->second->isWorkerThread())
        return BASS_ERROR_BUSY;
    channel = it->second;
    channels_.erase(it);
    for (auto sub = subOwners_.begin(); sub != subOwners_.end();)
        sub = sub->second == handle ? subOwners_.erase(sub) : std::next(sub);
    return BASS_OK;
}

std::unordered_map<uint32_t, ChannelPtr> HandleTable::takeAll() {
    std::unordered_map<uint32_t, ChannelPtr> channels;
    std::lock_guard<std::mutex> lk(mutex_);
    channels.swap(channels_);
    subOwners_.clear();
    return channels;
}

std::vector<ChannelPtr> HandleTable::all() const {
    std::lock_guard<std::mutex> lk(mutex_);
    std::vector<ChannelPtr> out;
    out.reserve(channels_.size());
    for (const auto& [handle, channel] : channels_)
        out.push_back(channel);
    return out;
}

size_t HandleTable::size() const {
    std::lock_guard<std::mutex> lk(mutex_);
    return channels_.size();
}

uint32_t HandleTable::registerSub(uint32_t channel) {
    // Drawn before locking: newHandle takes the same mutex, which is not recursive.
    uint32_t handle = newHandle();
    std::lock_guard<std::mutex> lk(mutex_);
    subOwners_[handle] = channel;
    return handle;
}

uint32_t HandleTable::ownerOf(uint32_t sub) const {
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = subOwners_.find(sub);
    return it != subOwners_.end() ? it->second : 0;
}

void HandleTable::unregisterSub(uint32_t sub) {
    std::lock_guard<std::mutex> lk(mutex_);
    subOwners_.erase(sub);
}

} // namespace cadenzo::engine
