#include "playlist/RowBatcher.h"

#include "platform/PendingMessages.h"
#include "playlist/PlaylistModel.h"

namespace cadenzo::playlist {
namespace {

// Room made in the batch at the start; it grows to what one interval makes.
constexpr size_t kFirstBatchRows = 1024;
// How many rows are made between two looks at the clock.
constexpr int kRowsPerClockCheck = 64;

} // namespace

RowBatcher::RowBatcher(PlaylistModel& model) : model_(model), lastServed_(Clock::now()) {
    batch_.reserve(kFirstBatchRows);
}

RowBatcher::~RowBatcher() {
    model_.appendFrom(batch_);
}

void RowBatcher::add(PlaylistEntry entry) {
    batch_.push_back(std::move(entry));
    if (++sinceClockCheck_ < kRowsPerClockCheck) {
        return;
    }
    sinceClockCheck_ = 0;
    if (Clock::now() - lastServed_ < kServeInterval) {
        return;
    }
    model_.appendFrom(batch_);
    platform::processPendingMessages();
    lastServed_ = Clock::now();
}

} // namespace cadenzo::playlist
