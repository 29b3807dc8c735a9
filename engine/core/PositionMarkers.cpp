/*
 * Finds the source position of a ring index from a queue of markers. Adding one also trims those
 * read past; a reset empties the queue and leaves base values that serve until markers arrive.
 * Lookups walk from the oldest marker and rely on ascending ring starts.
 */
#include "core/PositionMarkers.h"

namespace cadenzo::engine {

void PositionMarkers::add(const Marker& marker, uint64_t readIndex) {
    std::lock_guard<std::mutex> lk(mutex_);
    markers_.push_back(marker);
    // The newest marker stays even when read past, so `position` can still give its end.
    while (markers_.size() > 1 &&
           markers_.front().ringStart + markers_.front().outFrames <= readIndex)
        markers_.pop_front();
}

void PositionMarkers::reset(int64_t position, uint32_t musicPosition) {
    std::lock_guard<std::mutex> lk(mutex_);
    markers_.clear();
    basePosition_ = position;
    baseMusicPosition_ = musicPosition;
}

int64_t PositionMarkers::position(uint64_t readIndex) const {
    std::lock_guard<std::mutex> lk(mutex_);
    if (markers_.empty())
        return basePosition_;
    if (readIndex < markers_.front().ringStart)
        return markers_.front().sourceStart;
    for (const Marker& m : markers_) {
        if (readIndex < m.ringStart + m.outFrames) {
            uint64_t into = readIndex - m.ringStart;
            // Multiplies before dividing: 240 frames into 480 ring frames made from 441 source
            // frames give 220.
            return m.sourceStart +
                   static_cast<int64_t>(into * static_cast<uint64_t>(m.sourceFrames) / m.outFrames);
        }
    }
    return markers_.back().sourceStart + markers_.back().sourceFrames;
}

uint32_t PositionMarkers::musicPosition(uint64_t readIndex) const {
    std::lock_guard<std::mutex> lk(mutex_);
    uint32_t pos = baseMusicPosition_;
    for (const Marker& m : markers_)
        if (m.ringStart <= readIndex)
            pos = m.musicPosition;
    return pos;
}

} // namespace cadenzo::engine
