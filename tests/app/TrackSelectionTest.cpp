// Which entry plays: PlayEntry's bounds rule and failure walk, next,
// previous and random, and the step after a track stopped by itself in each
// play mode, against a player that only pretends.

#include "app/TrackSelection.h"

#include "AppTestSupport.h"
#include "app/PlayMode.h"
#include "playlist/PlaylistModel.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace cadenzo::apptest {
namespace {

using app::TPlayMode;
using player::TPlayerState;

// Drives a TrackSelection over a temporary folder of files, a real playlist model, a fake player
// and a recording view, then checks the chosen index, the player's state, the stop flag and the
// opened files. The parameterized test starts a track, sends one command and compares the outcome
// with a table row; the plain tests cover failure walks and titles that need several steps or
// other checks. No timer runs here: a test ends the track on the fake player and then calls
// EndOfTrackStep itself, so each call stands for one tick. Rows must be filled in before anything
// is played.
constexpr int kNone = -100;

// TrackEnds lets the track finish without any stop flag set by the test, while UserStopThenEnd
// sets the flag first; the same EndOfTrackStep must go on in one case and hold still in the other.
enum class Command { Play, Next, Previous, TrackEnds, UserStopThenEnd, PauseThenPlay };

// One row of the table below. The rows are written as positional aggregates, so a field added or
// moved here shifts the meaning of the values after it in all of them.
struct ModeCase {
    const char* name;
    TPlayMode mode;
    int count;
    // With kNone nothing is started beforehand, and CurrentIndex is put at 99 instead.
    int current;           // playing when the command comes
    std::set<int> missing; // entries with no file on disk
    Command command;
    int expectedIndex; // CurrentIndex afterwards
    TPlayerState expectedState;
    // Stopped together with false means that the next tick may still start something; with true,
    // playback stays ended.
    bool expectedStopRequested;
    // Entries whose file is missing do not appear here even when they were tried: a walk over 3, 4
    // and 5 that ends at 6 is just {6}.
    std::vector<int> expectedOpens; // entries opened by the command, in order
    int expectedMarked;             // the row with the playing marker, -1 none
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in ModeCase's namespace. Without it a failure would show the struct's raw bytes instead of the
// case name.
void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

// Holds the playlist, player and view that one test works on, built afresh for each test. The
// TEST_F tests share it without a parameter, so a helper added here must not call GetParam, which
// GoogleTest allows only inside parameterized tests.
class TrackSelectionTest : public ::testing::TestWithParam<ModeCase> {
protected:
    // Appends `count` rows after those already in the model. Files are numbered from 0 on each
    // call, so the number in a file name matches its row only when the model was empty before.
    void fill(int count, const std::set<int>& missing) {
        std::vector<playlist::PlaylistEntry> rows;
        for (int i = 0; i < count; ++i) {
            const std::string path = pathOf(i);
            // A missing entry still gets its row, but neither a file on disk nor a place in the
            // player's playable set, so starting it fails.
            if (!missing.count(i)) {
                touch(path);
                player.playable.insert(path);
            }
            // The row title "T1" differs on purpose from what the file name "1.Track.mp3" yields,
            // so a test can tell which of the two was shown.
            rows.push_back({"T" + std::to_string(i), "", path});
        }
        model.append(std::move(rows));
    }
    // The number stands before the first dot, so the title taken from the file name is the number
    // alone: "2" for "2.Track.mp3".
    std::string pathOf(int i) const {
        return folder.filePath(QString("%1.Track.mp3").arg(i)).toStdString();
    }
    // Turns the paths the player recorded, starting at position `from`, back into row numbers in
    // the order of opening.
    std::vector<int> openedEntries(size_t from) const {
        std::vector<int> entries;
        for (size_t i = from; i < player.opened.size(); ++i) {
            for (int row = 0; row < model.count(); ++row) {
                // Rows are matched by path alone: a path held by two rows would yield both, and
                // one held by no row is dropped silently. The paths made by a single fill are
                // distinct, which keeps this one to one.
                if (model.entry(row).Path == player.opened[i]) {
                    entries.push_back(row);
                }
            }
        }
        return entries;
    }

    QTemporaryDir folder;
    playlist::PlaylistModel model;
    FakePlayer player;
    RecordingView view;
    // Declared last, so the player, model and view it is given are built before it and destroyed
    // after it. The last argument replaces the random pick with a fixed one: of 5 entries it takes
    // 4, which makes the Random cases repeatable.
    app::TrackSelection selection{&player, model, view, [](int32_t count) { return count - 1; }};
};

// Runs each table row in three stages: set up the playlist and the playing track, send the
// command, compare. The mode is set before the first start, so the command already meets it.
TEST_P(TrackSelectionTest, CommandLeadsToEntry) {
    const ModeCase& c = GetParam();
    fill(c.count, c.missing);
    selection.setPlayMode(static_cast<int32_t>(c.mode));
    if (c.current != kNone) {
        selection.PlayEntry(c.current);
        // A case whose `current` could not start would test the command from a wrong position, so
        // it ends here.
        ASSERT_EQ(player.state, TPlayerState::Playing);
    } else {
        // Lies beyond the end of the playlist, so that Play has to fall back on the bounds rule:
        // with 3 entries, 99 becomes 0.
        selection.CurrentIndex = 99;
    }
    // Taken after the setup's own start, so that opening `current` does not count among the
    // command's opens.
    const size_t before = player.opened.size();
    switch (c.command) {
    case Command::Play:
        selection.Play();
        break;
    case Command::Next:
        selection.Next();
        break;
    case Command::Previous:
        selection.Previous();
        break;
    case Command::TrackEnds:
        player.finish();
        selection.EndOfTrackStep();
        break;
    case Command::UserStopThenEnd:
        // The flag goes up before the player stops, because it is what tells a stop by the user
        // from a track that ended by itself.
        selection.setStopRequested(true);
        player.Stop();
        // Several ticks in a row, since the flag has to hold: a step that cleared it would start a
        // track on the following one.
        for (int tick = 0; tick < 3; ++tick) {
            selection.EndOfTrackStep();
        }
        break;
    case Command::PauseThenPlay:
        player.Pause();
        selection.setPaused(true);
        // Expected to open the entry again, not to resume it: the case lists {1} as opened, and
        // the paused mark must be gone.
        selection.Play();
        EXPECT_FALSE(selection.IsPaused());
        break;
    }
    EXPECT_EQ(selection.CurrentIndex, c.expectedIndex);
    EXPECT_EQ(player.state, c.expectedState);
    // The test itself raises the flag only for UserStopThenEnd. Where Order runs out after the
    // last entry, or Single ends, the true expected here has to come from EndOfTrackStep.
    EXPECT_EQ(selection.StopRequested(), c.expectedStopRequested);
    EXPECT_EQ(openedEntries(before), c.expectedOpens);
    // The marker stays on an entry that stopped by itself; only a new start
    // (or the stop command) moves it.
    for (int row = 0; row < model.count(); ++row) {
        // An expectedMarked of -1 matches no row, so then each row must show 0. Checking all rows
        // also catches a marker left behind on the previous entry.
        EXPECT_EQ(model.entry(row).ImageIndex, row == c.expectedMarked ? 1 : 0) << "row " << row;
    }
}

const TPlayerState kPlaying = TPlayerState::Playing;
const TPlayerState kStopped = TPlayerState::Stopped;

// Two wraps must not be confused. Next, Previous and Cycle wrap when they choose an entry: Next
// from 4 of 5 gives 0, Previous from 0 gives 4. The walk past failures does not: in
// MissingLastInCycleStops the step from 3 chooses 4, fails and ends there, stopped, unmarked and
// with the stop flag still false. In MissingThreeToFiveSkippedInOneTick the walk has room, so a
// single step from 2 passes 3, 4 and 5 and plays 6.
INSTANTIATE_TEST_SUITE_P(Modes, TrackSelectionTest,
                         ::testing::Values(ModeCase{"PreviousAtFirstPlaysLast",
                                                    TPlayMode::Order,
                                                    5,
                                                    0,
                                                    {},
                                                    Command::Previous,
                                                    4,
                                                    kPlaying,
                                                    false,
                                                    {4},
                                                    4},
                                           ModeCase{"NextAtLastPlaysFirst",
                                                    TPlayMode::Order,
                                                    5,
                                                    4,
                                                    {},
                                                    Command::Next,
                                                    0,
                                                    kPlaying,
                                                    false,
                                                    {0},
                                                    0},
                                           ModeCase{"OrderStopsAfterLast",
                                                    TPlayMode::Order,
                                                    5,
                                                    4,
                                                    {},
                                                    Command::TrackEnds,
                                                    4,
                                                    kStopped,
                                                    true,
                                                    {},
                                                    4},
                                           ModeCase{"OrderPlaysNext",
                                                    TPlayMode::Order,
                                                    5,
                                                    1,
                                                    {},
                                                    Command::TrackEnds,
                                                    2,
                                                    kPlaying,
                                                    false,
                                                    {2},
                                                    2},
                                           ModeCase{"CycleWrapsToFirst",
                                                    TPlayMode::Cycle,
                                                    5,
                                                    4,
                                                    {},
                                                    Command::TrackEnds,
                                                    0,
                                                    kPlaying,
                                                    false,
                                                    {0},
                                                    0},
                                           ModeCase{"CycleOneRepeats",
                                                    TPlayMode::CycleOne,
                                                    5,
                                                    2,
                                                    {},
                                                    Command::TrackEnds,
                                                    2,
                                                    kPlaying,
                                                    false,
                                                    {2},
                                                    2},
                                           ModeCase{"SingleStaysStopped",
                                                    TPlayMode::Single,
                                                    5,
                                                    2,
                                                    {},
                                                    Command::TrackEnds,
                                                    2,
                                                    kStopped,
                                                    true,
                                                    {},
                                                    2},
                                           ModeCase{"RandomPicksAnEntry",
                                                    TPlayMode::Random,
                                                    5,
                                                    1,
                                                    {},
                                                    Command::TrackEnds,
                                                    4,
                                                    kPlaying,
                                                    false,
                                                    {4},
                                                    4},
                                           ModeCase{"RandomNextPicks",
                                                    TPlayMode::Random,
                                                    5,
                                                    1,
                                                    {},
                                                    Command::Next,
                                                    4,
                                                    kPlaying,
                                                    false,
                                                    {4},
                                                    4},
                                           ModeCase{"UserStopOrder",
                                                    TPlayMode::Order,
                                                    5,
                                                    1,
                                                    {},
                                                    Command::UserStopThenEnd,
                                                    1,
                                                    kStopped,
                                                    true,
                                                    {},
                                                    1},
                                           ModeCase{"UserStopCycleOne",
                                                    TPlayMode::CycleOne,
                                                    5,
                                                    1,
                                                    {},
                                                    Command::UserStopThenEnd,
                                                    1,
                                                    kStopped,
                                                    true,
                                                    {},
                                                    1},
                                           ModeCase{"UserStopRandom",
                                                    TPlayMode::Random,
                                                    5,
                                                    1,
                                                    {},
                                                    Command::UserStopThenEnd,
                                                    1,
                                                    kStopped,
                                                    true,
                                                    {},
                                                    1},
                                           ModeCase{"IndexBeyondEndPlaysFirst",
                                                    TPlayMode::Order,
                                                    3,
                                                    kNone,
                                                    {},
                                                    Command::Play,
                                                    0,
                                                    kPlaying,
                                                    false,
                                                    {0},
                                                    0},
                                           ModeCase{"MissingThreeToFiveSkippedInOneTick",
                                                    TPlayMode::Order,
                                                    8,
                                                    2,
                                                    {3, 4, 5},
                                                    Command::TrackEnds,
                                                    6,
                                                    kPlaying,
                                                    false,
                                                    {6},
                                                    6},
                                           ModeCase{"MissingLastInCycleStops",
                                                    TPlayMode::Cycle,
                                                    5,
                                                    3,
                                                    {4},
                                                    Command::TrackEnds,
                                                    4,
                                                    kStopped,
                                                    false,
                                                    {},
                                                    -1},
                                           ModeCase{"PlayWhilePausedStartsAfresh",
                                                    TPlayMode::Order,
                                                    3,
                                                    1,
                                                    {},
                                                    Command::PauseThenPlay,
                                                    1,
                                                    kPlaying,
                                                    false,
                                                    {1},
                                                    1}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) {
                             // The name becomes part of the test's name, so it must be unique in
                             // the table and made of letters and digits, without spaces.
                             return std::string(info.param.name);
                         });

// Carries the MissingLastInCycleStops case one tick further, to show that the stop there is only a
// pause in the cycle.
TEST_F(TrackSelectionTest, MissingLastInCycleThenFirstOnNextTick) {
    fill(4, {3});
    selection.setPlayMode(static_cast<int32_t>(TPlayMode::Cycle));
    selection.PlayEntry(2);
    player.finish();
    selection.EndOfTrackStep();
    EXPECT_EQ(selection.CurrentIndex, 3);
    EXPECT_EQ(player.state, TPlayerState::Stopped);
    // The failure is visible in the title between the two ticks.
    EXPECT_EQ(view.title, app::kOpenFailedTitle);
    // The failed start counts as the current entry, so Cycle now steps on from 3, the last of 4,
    // and wraps to 0.
    selection.EndOfTrackStep();
    EXPECT_EQ(selection.CurrentIndex, 0);
    EXPECT_EQ(player.state, TPlayerState::Playing);
}

// What repeats is the entry that really started, not the one asked for: PlayEntry(1) fails over to
// 2, and the end of that track must lead to 2 again instead of retrying 1.
TEST_F(TrackSelectionTest, CurrentMissingInCycleOneRepeatsTheFollowingEntry) {
    fill(4, {1});
    selection.setPlayMode(static_cast<int32_t>(TPlayMode::CycleOne));
    selection.PlayEntry(1);
    EXPECT_EQ(selection.CurrentIndex, 2);
    player.finish();
    selection.EndOfTrackStep();
    EXPECT_EQ(selection.CurrentIndex, 2);
    EXPECT_EQ(player.state, TPlayerState::Playing);
}

// Each call walks from its first entry to the end of the list and then gives up, so a playlist
// without any playable file cannot loop forever inside one call.
TEST_F(TrackSelectionTest, NothingPlayableIsTriedAgainEachTickWithoutWrapping) {
    fill(3, {0, 1, 2});
    selection.setPlayMode(static_cast<int32_t>(TPlayMode::Cycle));
    selection.PlayEntry(1);
    EXPECT_EQ(selection.CurrentIndex, 2); // 1 and 2 tried, no wrap to 0
    EXPECT_EQ(view.failures, 2);
    // Nothing has played, so there is no track to finish; the state is set directly.
    player.state = TPlayerState::Stopped;
    selection.EndOfTrackStep(); // the bounds rule takes 0 now
    EXPECT_EQ(selection.CurrentIndex, 2);
    // The second walk tries 0, 1 and 2, which adds 3 failures to the earlier 2.
    EXPECT_EQ(view.failures, 5);
}

// The walk past failures has to be a loop: a call nested for each failed entry would go 10000 deep
// here.
TEST_F(TrackSelectionTest, TenThousandMissingEntriesInARowDoNotExhaustTheStack) {
    std::vector<playlist::PlaylistEntry> rows(10000,
                                              playlist::PlaylistEntry{"gone", "", "/no/such"});
    model.append(std::move(rows));
    // Appended behind the 10000 missing rows, so the one playable file sits at row 10000 although
    // its name starts with 0.
    fill(1, {});
    selection.PlayEntry(0);
    EXPECT_EQ(selection.CurrentIndex, 10000);
    EXPECT_EQ(player.state, TPlayerState::Playing);
}

// With no entries the requested 3 is not kept: CurrentIndex reads 0 and the player is never asked
// to open anything.
TEST_F(TrackSelectionTest, EmptyPlaylistOnlyEnablesTheTimer) {
    selection.PlayEntry(3);
    EXPECT_TRUE(view.timerEnabled);
    EXPECT_TRUE(player.opened.empty());
    EXPECT_EQ(selection.CurrentIndex, 0);
}

TEST_F(TrackSelectionTest, StartingShowsRateLengthTitleAndRow) {
    fill(3, {});
    selection.PlayEntry(1);
    EXPECT_EQ(view.sampleRate, 44100u);
    EXPECT_EQ(view.lengthMs, 3000u);
    EXPECT_EQ(view.position, 0u);
    // The playlist row is called "T1", so this also shows that the row's own title is not used.
    EXPECT_EQ(view.title, "1"); // no title in the tags: "1.Track.mp3" up to its first "."
    EXPECT_EQ(selection.CurrentTitle, "1");
    EXPECT_EQ(selection.TitleWidth, 6);
    EXPECT_EQ(view.trayHint, "正在播放: 1");
    EXPECT_EQ(view.shownRow, 1);
}

TEST_F(TrackSelectionTest, TagTitleWinsOverTheFileName) {
    fill(1, {});
    // Set before the start, under the path the player will be given. Without it the title would be
    // "0", from "0.Track.mp3".
    player.titles[pathOf(0)] = "From Tags";
    selection.PlayEntry(0);
    EXPECT_EQ(selection.CurrentTitle, "From Tags");
    EXPECT_EQ(view.title, "From Tags");
}

// Only the last path component counts, and without a dot in it the result is empty, not the whole
// name. So "/music.d/Intro" gives nothing in spite of the dot in its folder, and ".hidden.ogg"
// gives nothing because its first dot comes first.
TEST(FallbackTitle, NameUpToItsFirstDot) {
    EXPECT_EQ(app::FallbackTitle("/music/01.Intro.mp3"), "01");
    EXPECT_EQ(app::FallbackTitle("/music/Intro"), "");
    EXPECT_EQ(app::FallbackTitle("/music.d/Intro"), "");
    EXPECT_EQ(app::FallbackTitle(".hidden.ogg"), "");
}

// The mode is passed as a plain int32_t, so a number that matches no TPlayMode can get this far;
// it must lead to no action instead of falling into one of the known modes.
TEST(EndOfTrack, UnknownModeDoesNothing) {
    for (int32_t mode : {-1, 5, 1000}) {
        EXPECT_EQ(app::EndOfTrack(mode, 0, 3).action, app::EndOfTrackAction::Nothing) << mode;
    }
}

} // namespace
} // namespace cadenzo::apptest
