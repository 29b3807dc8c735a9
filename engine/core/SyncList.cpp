#include "core/SyncList.h"

#include <algorithm>

namespace cadenzo::engine {

bool SyncList::add(uint32_t sync, uint32_t type, SYNCPROC proc, void* user, uint32_t endsBeforePlay,
                   uint32_t endCount) {
    std::lock_guard<std::mutex> lk(mutex_);
    // A sync registered just after starting playback also hears of an end
    // that came in between (a very short file), but not of older ends.
    if (entries_.empty())
        endsReported_ = std::max(endsReported_, endsBeforePlay);
    entries_.push_back({sync, type, proc, user});
    return endsReported_ != endCount;
}

bool SyncList::remove(uint32_t sync) {
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.handle == sync; });
    if (it == entries_.end())
        return false;
    entries_.erase(it);
    return true;
}

void SyncList::collectDue(uint32_t channel, uint32_t endCount, std::vector<Call>& calls) {
    std::lock_guard<std::mutex> lk(mutex_);
    // Ends with nobody to hear them stay pending for a sync registered right
    // after (see add).
    if (entries_.empty())
        return;
    for (; endsReported_ != endCount; ++endsReported_)
        for (const Entry& e : entries_)
            if (e.type == BASS_SYNC_END)
                calls.push_back({e.proc, e.handle, channel, e.user});
}

} // namespace cadenzo::engine
