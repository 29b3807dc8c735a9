// The playback controller against a player that only pretends: what its
// listeners are told and when, the volumes and what is stored of them, the
// seek rules, and commands sent from inside a notification.

#include "app/PlaybackController.h"

#include "AppTestSupport.h"
#include "app/Settings.h"
#include "platform/IniFile.h"
#include "playlist/PlaylistModel.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace cadenzo::apptest {
namespace {

using app::PlaybackSnapshot;
using player::TPlayerState;

// A listener that keeps what it is told: snapshots in `told` and the single notifications as text
// in `events`, each in order of arrival. A test can set `onChange` to act from inside a
// notification.
class Recorder final : public app::PlaybackListener {
public:
    void playbackChanged(const PlaybackSnapshot& now) override {
        // The snapshot is stored before the callback runs, so a command the callback sends already
        // finds it in `told`.
        told.push_back(now);
        if (onChange) {
            onChange(now);
        }
    }
    void playbackPaused() override { events.push_back("paused"); }
    void playbackResumed(const std::string& title) override {
        events.push_back("resumed " + title);
    }
    void playbackStopped() override { events.push_back("stopped"); }
    void playbackSeeked(uint32_t positionMs) override {
        events.push_back("seeked " + std::to_string(positionMs));
    }
    void quitRequested() override { events.push_back("quit"); }

    std::vector<PlaybackSnapshot> told;
    std::vector<std::string> events;
    std::function<void(const PlaybackSnapshot&)> onChange;
};

// Wires a real controller to a pretended player and view and to a real settings file in a
// temporary folder. The player is not attached here: each test calls setPlayer itself, which
// leaves room for the test that has none.
class PlaybackControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            const std::string path = folder.filePath(QString("%1.Track.wav").arg(i)).toStdString();
            touch(path);
            // The fake player is told which paths it can play, so each of the three rows can be
            // started.
            player.playable.insert(path);
            model.append({{"T" + std::to_string(i), "", path}});
        }
        // Only row 1 has a title in the player, and it differs from the row's own "T1", so a test
        // can see which of the two the controller reports.
        player.titles[model.entry(1).Path] = "Second";
        // The recorder joins before any player is attached, so the player's arrival is the first
        // snapshot it counts.
        controller.addListener(&recorder);
    }
    // Reads the file afresh, so it sees what was really written and not what the controller's own
    // settings object holds. A missing key gives -1.
    int stored(const char* section, const char* key) const {
        return platform::IniFile(configFile).readInteger(section, key, -1);
    }
    // The text of a key of section Setting.
    std::string storedSetting(const char* key) const {
        // Returned as text, so a test can check how a number is written, such as "-15.0", and tell
        // a missing key from an empty one.
        return platform::IniFile(configFile).readString(app::kSectionSetting, key, "(missing)");
    }
    int volumeStored() const { return stored(app::kSectionVolume, app::kKeyVolume); }

    QTemporaryDir folder;
    // Members are initialised in the order they are declared: the folder must come before this
    // path, the path before `settings`, and the model, view and settings before the controller
    // that is built on them.
    std::string configFile = folder.filePath("Config.Ini").toStdString();
    playlist::PlaylistModel model;
    FakePlayer player;
    RecordingView view;
    int failedWrites = 0;
    platform::IniFile settings{configFile};
    // The first function wraps each write the controller makes: it reports failure as false and
    // counts it, so an exception does not leave the controller. The second answers a count with
    // its last index, 2 for three rows, which keeps the result fixed.
    app::PlaybackController controller{model, view, settings,
                                       [this](const std::function<void()>& write) {
                                           try {
                                               write();
                                               return true;
                                           } catch (...) {
                                               ++failedWrites;
                                               return false;
                                           }
                                       },
                                       [](int32_t count) { return count - 1; }};
    Recorder recorder;
};

// A listener should be woken once per change, however many fields change with it, and not at all
// when a tick finds the same state.
TEST_F(PlaybackControllerTest, TellsOneSnapshotPerChangeAndNothingOnAQuietTick) {
    controller.setPlayer(&player);
    ASSERT_EQ(recorder.told.size(), 1u);
    EXPECT_TRUE(recorder.told.back().playerUsable);

    controller.PlayEntry(1);
    ASSERT_EQ(recorder.told.size(), 2u);
    // A reference into the vector, good only until the next snapshot is added. That is why the
    // later checks ask for back() again.
    const PlaybackSnapshot& playing = recorder.told.back();
    EXPECT_EQ(playing.state, TPlayerState::Playing);
    EXPECT_EQ(playing.currentIndex, 1);
    EXPECT_EQ(playing.currentRowId, model.rowId(1));
    EXPECT_EQ(playing.title, "Second");
    EXPECT_EQ(playing.openedFile, model.entry(1).Path);
    EXPECT_EQ(playing.lengthMs, 3000u);

    // Ticks that find nothing new wake nobody.
    for (int tick = 0; tick < 5; ++tick) {
        controller.refresh();
    }
    EXPECT_EQ(recorder.told.size(), 2u);

    // What the player does by itself shows on the next tick.
    player.finish();
    controller.refresh();
    ASSERT_EQ(recorder.told.size(), 3u);
    EXPECT_EQ(recorder.told.back().state, TPlayerState::Stopped);
    // The track ended by itself. This flag is what sets such an end apart from a stop the user
    // gave.
    EXPECT_FALSE(recorder.told.back().stopRequested);
}

TEST_F(PlaybackControllerTest, PauseResumeAndStopAreToldToEveryListener) {
    controller.setPlayer(&player);
    controller.PlayEntry(1);
    controller.pauseOrResume();
    EXPECT_TRUE(controller.paused());
    EXPECT_TRUE(recorder.told.back().paused);
    EXPECT_EQ(player.state, TPlayerState::Paused);
    controller.pauseOrResume();
    EXPECT_FALSE(recorder.told.back().paused);
    EXPECT_EQ(player.state, TPlayerState::Playing);
    // Makes sure the marker is there first, as otherwise finding it gone after the stop would
    // prove nothing.
    ASSERT_EQ(model.entry(1).ImageIndex, 1);
    controller.stop();
    EXPECT_TRUE(recorder.told.back().stopRequested);
    EXPECT_EQ(model.entry(1).ImageIndex, 0); // the user's stop takes the marker
    // A stopped player neither pauses nor resumes.
    controller.pauseOrResume();
    // Three events for four commands: the last pauseOrResume, on the stopped player, adds none.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"paused", "resumed Second", "stopped"}));
    // A user's stop holds at the track's end.
    controller.endOfTrackStep();
    // At the end of a track this step could move on to another row. After the user's stop it
    // starts nothing and leaves row 1 current.
    EXPECT_EQ(player.state, TPlayerState::Stopped);
    EXPECT_EQ(controller.currentIndex(), 1);
}

TEST_F(PlaybackControllerTest, VolumesMuteAndWhatIsStored) {
    // The level has to be in the file before readStoredState, which hands it to both the player
    // and the bar.
    platform::IniFile(configFile).writeInteger(app::kSectionVolume, app::kKeyVolume, 50);
    controller.setPlayer(&player);
    controller.readStoredState();
    ASSERT_EQ(player.volume, 50);
    ASSERT_EQ(controller.barVolume(), 50);

    enum class Step { Mute, Up, Down, WheelAway, WheelToward, Level };
    // Each row goes on from the state the one before it left, so rows cannot be moved or dropped
    // alone. From 50, muting puts the player at 0; + adds 10 to each, giving player 10 and bar 60;
    // mute and unmute bring the player to the bar's 60; the wheel adds 2, giving 62; - takes 10,
    // giving 52.
    const struct {
        const char* name;
        Step step;
        int value;
        int player; // afterwards
        int bar;
        // This lags behind the bar on purpose: mute, + and - store nothing, while the wheel and a
        // set level do. After -, the bar shows 52 and the file still holds 62.
        int stored; // Config.Ini's volume
    } steps[] = {
        {"mute: the bar keeps the level", Step::Mute, 0, 0, 50, 50},
        {"muted toward the user: nothing", Step::WheelToward, 0, 0, 50, 50},
        {"muted +: the player comes back at 10", Step::Up, 0, 10, 60, 50},
        {"mute the player at 10", Step::Mute, 0, 0, 60, 50},
        {"unmute: the bar's level", Step::Mute, 0, 60, 60, 50},
        {"the wheel stores", Step::WheelAway, 0, 62, 62, 62},
        {"-", Step::Down, 0, 52, 52, 62},
        {"a level beyond 100 is 100, stored", Step::Level, 130, 100, 100, 100},
        {"a level below 0 is 0", Step::Level, -5, 0, 0, 0},
    };
    for (const auto& s : steps) {
        switch (s.step) {
        case Step::Mute:
            controller.toggleMute();
            break;
        case Step::Up:
            controller.volumeUp();
            break;
        case Step::Down:
            controller.volumeDown();
            break;
        case Step::WheelAway:
            EXPECT_TRUE(controller.wheel(120)) << s.name;
            break;
        case Step::WheelToward:
            // The result tells whether the wheel did anything: false here, because a muted player
            // cannot go lower.
            EXPECT_FALSE(controller.wheel(-120)) << s.name;
            break;
        case Step::Level:
            // Levels are brought into 0 to 100 before they are used or stored: 130 becomes 100 and
            // -5 becomes 0.
            controller.setVolumeLevel(s.value);
            break;
        }
        EXPECT_EQ(player.volume, s.player) << s.name;
        EXPECT_EQ(recorder.told.back().playerVolume, s.player) << s.name;
        // Muted means only that the player's volume is 0, so a level set to 0 counts as muted too,
        // with the bar also at 0.
        EXPECT_EQ(recorder.told.back().muted(), s.player == 0) << s.name;
        EXPECT_EQ(recorder.told.back().barVolume, s.bar) << s.name;
        EXPECT_EQ(stored(app::kSectionVolume, app::kKeyVolume), s.stored) << s.name;
    }
    EXPECT_EQ(failedWrites, 0);
}

TEST_F(PlaybackControllerTest, PlayStateIsStoredOnlyOnceItWasRead) {
    controller.setPlayer(&player);
    controller.setCurrentIndex(2);
    controller.noteBarVolume(40);
    // Nothing may be written yet. Before the settings are read, the controller holds only its
    // starting values, and storing them would overwrite what the user had kept.
    controller.writePlayState();
    EXPECT_EQ(stored(app::kSectionSetting, app::kKeyLastPlay), -1);
    EXPECT_EQ(stored(app::kSectionVolume, app::kKeyVolume), -1);

    platform::IniFile ini(configFile);
    // Written through a second IniFile on the same path, so the controller has to take the values
    // from the file when it reads its state.
    ini.writeInteger(app::kSectionSetting, app::kKeyLastPlay, 1);
    ini.writeInteger(app::kSectionSetting, app::kKeyPlayMode, 4);
    controller.readStoredState();
    EXPECT_EQ(controller.currentIndex(), 1);
    EXPECT_EQ(recorder.told.back().playMode, 4);
    controller.setPlayMode(3); // written at once
    EXPECT_EQ(stored(app::kSectionSetting, app::kKeyPlayMode), 3);
    controller.setCurrentIndex(2);
    // The bar's level is noted as given, but it is limited when stored: 140 ends up as 100.
    controller.noteBarVolume(140);
    controller.writePlayState();
    EXPECT_EQ(stored(app::kSectionSetting, app::kKeyLastPlay), 2);
    EXPECT_EQ(stored(app::kSectionVolume, app::kKeyVolume), 100);
}

TEST_F(PlaybackControllerTest, ReplayGainIsReadToldToThePlayerAndStoredAtOnce) {
    using player::TReplayGainMode;
    // All three values are stated, so that the check after reading can tell values read from the
    // file from defaults.
    const std::string stored = "[Setting]\r\nReplayGain=2\r\nReplayGainPreamp=-3.5\r\n"
                               "ReplayGainNoClip=0\r\n[Volume]\r\nMedia Player=50\r\n";
    writeFile(configFile, stored);
    controller.setPlayer(&player);
    EXPECT_TRUE(player.replayGains.empty()); // not before the settings are read
    controller.readStoredState();
    // The settings arrive as one set, in a single call, and not once for each key.
    ASSERT_EQ(player.replayGains.size(), 1u);
    EXPECT_EQ(player.replayGains.back(),
              (player::TReplayGainSettings{TReplayGainMode::Album, -3.5, false}));
    EXPECT_EQ(recorder.told.back().replayGainMode, TReplayGainMode::Album);
    EXPECT_EQ(readFile(configFile), stored); // reading writes nothing

    // A new mode reaches the player and Config.Ini at once; the rest stays.
    controller.setReplayGainMode(TReplayGainMode::Track);
    // The player gets the whole set again with only the mode changed; the pre-amp of -3.5 and the
    // clipping choice come along.
    ASSERT_EQ(player.replayGains.size(), 2u);
    EXPECT_EQ(player.replayGains.back(),
              (player::TReplayGainSettings{TReplayGainMode::Track, -3.5, false}));
    EXPECT_EQ(recorder.told.back().replayGainMode, TReplayGainMode::Track);
    EXPECT_EQ(storedSetting(app::kKeyReplayGain), "1");
    controller.setReplayGainMode(TReplayGainMode::Off);
    EXPECT_EQ(player.replayGains.back().Mode, TReplayGainMode::Off);
    EXPECT_EQ(storedSetting(app::kKeyReplayGain), "0");

    // The pre-amp is kept within its range and written with one place.
    controller.setReplayGainPreamp(-20.0);
    EXPECT_DOUBLE_EQ(player.replayGains.back().PreampDb, -15.0);
    EXPECT_EQ(storedSetting(app::kKeyReplayGainPreamp), "-15.0");
    // The value is rounded to one place, the half upwards, so 4.25 becomes 4.3. The player gets
    // the rounded value too, so what is heard matches what is read back at the next start.
    controller.setReplayGainPreamp(4.25);
    EXPECT_DOUBLE_EQ(player.replayGains.back().PreampDb, 4.3);
    EXPECT_EQ(storedSetting(app::kKeyReplayGainPreamp), "4.3");
    EXPECT_EQ(storedSetting(app::kKeyReplayGainNoClip), "0"); // never rewritten
    EXPECT_EQ(volumeStored(), 50);
    EXPECT_EQ(failedWrites, 0);
}

TEST_F(PlaybackControllerTest, SeeksOnlyPastTheThresholdOfAMovingChannelWithinTheLength) {
    controller.setPlayer(&player);
    controller.PlayEntry(0);
    ASSERT_EQ(view.position, 0u);
    EXPECT_FALSE(controller.seekTo(1000)); // the bar still shows 0
    // Exactly the threshold is enough to allow a seek; the bar does not have to be past it.
    controller.noteShownPosition(app::kSeekThresholdMs);
    // Noting the position tells the listeners nothing by itself. The refresh is what brings
    // canSeek to them.
    controller.refresh(); // the state tick
    EXPECT_TRUE(recorder.told.back().canSeek);
    EXPECT_TRUE(controller.seekTo(5000)); // beyond the end: the end
    EXPECT_EQ(view.position, 3000u);
    // Allowed because the seek before it left the bar at 3000, past the threshold. The negative
    // target becomes 0.
    EXPECT_TRUE(controller.seekTo(-10));
    EXPECT_EQ(view.position, 0u);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"seeked 3000", "seeked 0"}));
    EXPECT_FALSE(controller.seekAllowed()); // the bar now shows 0 again
    // Puts the bar past the threshold again, so that the stop is the only thing left to refuse the
    // seek.
    controller.noteShownPosition(500);
    controller.stop();
    EXPECT_FALSE(recorder.told.back().canSeek);
    EXPECT_FALSE(controller.seekTo(1000));
}

TEST_F(PlaybackControllerTest, ACommandFromInsideANotificationIsToldAfterTheRound) {
    controller.setPlayer(&player);
    Recorder second;
    // Joined after the player's arrival, so this listener counts one snapshot fewer than the
    // recorder: two against three.
    controller.addListener(&second);
    // The first listener answers the start with a pause, as a remote
    // control might.
    recorder.onChange = [this](const PlaybackSnapshot& now) {
        // Answers only a start that is not paused, so the snapshot of the pause itself does not
        // set off a further command.
        if (now.state == TPlayerState::Playing && !now.paused) {
            controller.pauseOrResume();
        }
    };
    // The pause is sent while the start is still being told to the listeners. Its snapshot has to
    // wait until the second listener has had the start too, or that listener would see the two out
    // of order.
    controller.PlayEntry(0);
    // Both saw the start before the pause, one snapshot each.
    ASSERT_EQ(second.told.size(), 2u);
    EXPECT_FALSE(second.told[0].paused);
    EXPECT_TRUE(second.told[1].paused);
    EXPECT_EQ(recorder.told.size(), 3u); // the player's arrival, the start, the pause
    EXPECT_EQ(second.events, (std::vector<std::string>{"paused"}));
    // This listener is local to the test while the controller belongs to the fixture and lives
    // longer, so it must be taken off before it goes out of scope.
    controller.removeListener(&second);
}

TEST_F(PlaybackControllerTest, WithoutAPlayerCommandsChangeNothing) {
    controller.PlayEntry(0);
    controller.pauseOrResume();
    controller.stop();
    EXPECT_EQ(controller.stopOrStart(), app::StopOrStartResult::Nothing);
    controller.toggleMute();
    // With a player this would store 80 at once. The last check of the test shows that without one
    // nothing reaches the file.
    controller.setVolumeLevel(80);
    EXPECT_FALSE(controller.wheel(120));
    EXPECT_FALSE(controller.seekTo(100));
    // Quitting does not depend on a player: the request still reaches the listeners and is the one
    // event they see.
    controller.quit();
    EXPECT_TRUE(player.opened.empty());
    // Whether any snapshot is told here is left open; those that are must show no player, no
    // volume and the standby state.
    for (const PlaybackSnapshot& told : recorder.told) {
        EXPECT_FALSE(told.playerUsable);
        EXPECT_EQ(told.state, TPlayerState::Standby);
        EXPECT_EQ(told.playerVolume, 0);
        EXPECT_EQ(told.barVolume, 0);
    }
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"quit"}));
    EXPECT_EQ(stored(app::kSectionVolume, app::kKeyVolume), -1);
}

} // namespace
} // namespace cadenzo::apptest
