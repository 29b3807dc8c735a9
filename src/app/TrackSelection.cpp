/*
 * Picks playlist entries and starts them on the player, reporting each step to the view. Play,
 * Next, Previous, Random and the end-of-track step all lead to PlayEntry, which repeats startEntry
 * until an entry starts or the walk ends. CurrentIndex is the shared position: startEntry sets it
 * and the relative commands count from it. stopRequested_ keeps the end-of-track step from
 * starting music again after a stop.
 */
#include "app/TrackSelection.h"

#include "app/PlayerPort.h"
#include "playlist/PlaylistEntry.h"
#include "playlist/PlaylistModel.h"

#include <chrono>
#include <random>
#include <sys/stat.h>

namespace cadenzo::app {
namespace {

// stat never opens the file, so a playlist row naming a pipe or a device is
// passed over at once instead of waiting on it.
bool IsRegularFile(const std::string& path) {
    // stat follows symbolic links, so a link to a regular file passes.
    struct stat status {};
    return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

int32_t ClockSeededPick(int32_t count) {
    std::mt19937 generator(static_cast<std::mt19937::result_type>(
        std::chrono::system_clock::now().time_since_epoch().count()));
    // Both bounds are inclusive, hence count - 1. A count of 0 would give an invalid range; Random
    // checks for that before it picks.
    return std::uniform_int_distribution<int32_t>(0, count - 1)(generator);
}

std::string FallbackTitle(const std::string& fileName) {
    const std::string_view name = playlist::FileNamePart(fileName);
    // The first dot counts, not the last: "Live.2004.flac" gives "Live", and ".mp3" gives an empty
    // title.
    const size_t dot = name.find('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(0, dot));
}

TrackSelection::TrackSelection(PlayerPort* player, playlist::PlaylistModel& playlist,
                               TrackView& view, RandomPick pick)
    : player_(player), playlist_(playlist), view_(view), pick_(std::move(pick)) {}

void TrackSelection::PlayEntry(int32_t index) {
    view_.enableStateTimer();
    // Old playing marks go before the player check, so they are cleared even without a player.
    playlist_.resetImageIndices();
    if (!player_) {
        return;
    }
    // A run of unplayable entries is walked here, not by recursion, so ten
    // thousand missing files cost no stack.
    int32_t next = 0;
    // With entries 0 and 1 missing out of three, the calls run with 0, 1 and 2, and the last one
    // ends the loop.
    while (!startEntry(index, next)) {
        index = next;
    }
}

bool TrackSelection::startEntry(int32_t index, int32_t& next) {
    const int32_t count = playlist_.count();
    // Ends the walk with CurrentIndex and the player untouched.
    if (count == 0) {
        return true;
    }
    // This wrap serves the relative commands: Previous at entry 0 passes -1 and lands on the last
    // entry, Next at the last one lands on 0.
    if (index < 0) {
        index = count - 1;
    } else if (index > count - 1) {
        index = 0;
    }
    CurrentIndex = index;
    // A copy, so the path stays valid if a command served during Open changes the list.
    const std::string path = playlist_.entry(index).Path;

    player_->Stop();
    view_.setPosition(0);
    if (IsRegularFile(path) && player_->Open(path)) {
        const mediainfo::TStreamInfo& info = player_->StreamInfo();
        view_.showStream(info.SampleRate, player_->PlayLength());
        CurrentTitle = info.Title.empty() ? FallbackTitle(info.FileName) : info.Title;
        TitleWidth = view_.showTitle(CurrentTitle);
        view_.showStarting(CurrentTitle);
        // Cleared before the start, not after it: a stop given while the
        // player waits for a plug-in to start must stand.
        stopRequested_ = false;
        player_->Play();
        // A device that is not ready ends the walk instead of trying the next entry; the row stays
        // unmarked.
        if (!player_->DeviceReady()) {
            return true;
        }
        view_.enableStateTimer();
        // True only if a stop arrived during Play(), since the flag was cleared just before it.
        if (stopRequested_) {
            return true;
        }
        isPaused_ = false;
        // The list may have changed while the player showed a box.
        if (CurrentIndex >= 0 && CurrentIndex < playlist_.count()) {
            playlist_.setImageIndex(CurrentIndex, playlist::kImagePlaying);
            view_.showRow(CurrentIndex);
        }
        return true;
    }

    TitleWidth = view_.showTitle(kOpenFailedTitle);
    view_.showOpenFailed();
    // Widened to 64 bits so that adding 1 cannot overflow. In a list of five, a failure at 4
    // compares 5 with 4 and ends the walk, leaving the failure title on show.
    if (static_cast<int64_t>(CurrentIndex) + 1 <= static_cast<int64_t>(playlist_.count()) - 1) {
        next = CurrentIndex + 1;
        return false;
    }
    return true;
}

void TrackSelection::Play() {
    PlayEntry(CurrentIndex);
}

void TrackSelection::Next() {
    if (playMode_ == static_cast<int32_t>(TPlayMode::Random)) {
        Random();
    } else {
        // Saturates, as signed overflow is undefined; startEntry wraps the huge index to the first
        // entry.
        PlayEntry(CurrentIndex == INT32_MAX ? INT32_MAX : CurrentIndex + 1);
    }
}

void TrackSelection::Previous() {
    if (playMode_ == static_cast<int32_t>(TPlayMode::Random)) {
        Random();
    } else {
        PlayEntry(CurrentIndex == INT32_MIN ? INT32_MIN : CurrentIndex - 1);
    }
}

void TrackSelection::Random() {
    const int32_t count = playlist_.count();
    // An empty list skips the pick; the 0 is harmless because startEntry returns before using it.
    PlayEntry(count > 0 ? pick_(count) : 0);
}

void TrackSelection::EndOfTrackStep() {
    if (stopRequested_ || !player_) {
        return;
    }
    const EndOfTrackDecision step = EndOfTrack(playMode_, CurrentIndex, playlist_.count());
    switch (step.action) {
    case EndOfTrackAction::Nothing:
        break;
    case EndOfTrackAction::StayStopped:
        // Set so that later ticks return at the top instead of stopping the player again.
        stopRequested_ = true;
        player_->Stop();
        break;
    case EndOfTrackAction::PlayIndex:
        PlayEntry(step.index);
        break;
    case EndOfTrackAction::PlayRandom:
        Random();
        break;
    }
}

} // namespace cadenzo::app
