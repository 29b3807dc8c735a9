// The remote control service against the real main window (offscreen, the
// real engine on SDL's dummy driver): the play-mode mapping both ways with
// the menus following, the transport commands with the remote meaning of
// Play and Pause, seeking with the position bar's refusals and CanSeek
// telling them (a plug-in that cannot seek included), track ids that follow
// their entry, the volume and its setting, the metadata of a tagged file and
// of one of unknown length, OpenUri, and the changes announced. Then the
// same object on a private bus daemon, as a desktop reaches it: names,
// types, errors, signals and Rate.

#include "app/MediaPlayerService.h"

#include "QtTestSupport.h"
#include "WindowTestSupport.h"
#include "app/MainWindow.h"
#include "platform/IniFile.h"
#include "platform/PendingMessages.h"
#include "player/AudioPlayer.h"
#include "player/EngineLibrary.h"
#include "playlist/PlaylistModel.h"
#include "playlist/PlaylistWindow.h"
#include "plugins/PluginHost.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace cadenzo::apptest {
namespace {

using app::MediaPlayerService;
using player::TPlayerState;

// ---- the mapping of play modes ------------------------------------------------

TEST(PlayModeMapping, ReadsEachModeAsLoopStatusAndShuffle) {
    // Modes 0 and 2 both read as "None" without shuffle, so a mode cannot be told from these two
    // values alone. That is why the reverse mapping below also takes the mode it starts from. Mode
    // 4 is the one that reads as shuffled.
    const struct {
        int32_t mode;
        const char* loop;
        bool shuffle;
    } cases[] = {
        {0, "None", false},     {1, "Track", false},   {2, "None", false},
        {3, "Playlist", false}, {4, "Playlist", true}, {9, "None", false}, // 9: no mode
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::LoopStatusOfMode(c.mode), QString(c.loop)) << c.mode;
        EXPECT_EQ(app::ShuffleOfMode(c.mode), c.shuffle) << c.mode;
    }
}

// The result depends on the mode left behind. "None" turns 1, 3 and 4 into 2 but leaves 0 as it
// is, because 0 already reads as "None". "Playlist" asked from 4 gives 3, which turns shuffle off.
// The match is case-sensitive: "none" gives -1, meaning no mode to set.
TEST(PlayModeMapping, SetsTheModeALoopStatusOrShuffleAsksFor) {
    const struct {
        const char* loop;
        int32_t from;
        int32_t to;
    } loops[] = {
        {"Track", 0, 1}, {"Track", 4, 1}, {"Playlist", 0, 3}, {"Playlist", 4, 3}, {"None", 0, 0},
        {"None", 1, 2},  {"None", 3, 2},  {"None", 4, 2},     {"none", 1, -1},    {"", 1, -1},
    };
    for (const auto& c : loops) {
        EXPECT_EQ(app::ModeForLoopStatus(c.loop, c.from), c.to) << c.loop << " from " << c.from;
    }
    // Turning shuffle off from 4 lands on 3, which keeps the loop status at "Playlist". From 0, 1
    // or 2 there is no shuffle to take away, so the mode stays.
    const struct {
        bool shuffle;
        int32_t from;
        int32_t to;
    } shuffles[] = {
        {true, 0, 4},  {true, 1, 4},  {true, 4, 4},  {false, 4, 3},
        {false, 0, 0}, {false, 1, 1}, {false, 2, 2},
    };
    for (const auto& c : shuffles) {
        EXPECT_EQ(app::ModeForShuffle(c.shuffle, c.from), c.to) << c.shuffle << " from " << c.from;
    }
}

// ---- against the window -------------------------------------------------------

class MediaPlayerServiceTest : public WindowTest {
protected:
    // Tests rely on these values: PlayMode=2 is the mode they start from, and Media Player=60 is
    // the 0.6 that the volume test reads first. The plug-in fixture appends its own section to
    // this text.
    std::string settings() const override {
        return "[Setting]\r\nPlayMode=2\r\nShow List=1\r\n[Volume]\r\nMedia Player=60\r\n";
    }
    // The base goes first, because the service is built from the window's playback and remote
    // shell and from the model, so the window has to exist by then.
    void SetUp() override {
        WindowTest::SetUp();
        service =
            std::make_unique<MediaPlayerService>(main->playback(), model, main->remoteShell());
    }
    // Runs before the fixture's members are destroyed, so the service goes while the window and
    // the model it was given are still there. On the bus fixture it also goes before the bus
    // connections are closed.
    void TearDown() override { service.reset(); }

    // The row's title is the file name with its extension. This tells these rows from ones added
    // through OpenUri, which names c.wav "C", and from the opened file's own title, which is "a"
    // for a.wav.
    void addTone(const std::string& name, double seconds) {
        writeToneWav(path(name), seconds);
        model.append(playlist::PlaylistEntry{name, "", path(name)});
    }
    TPlayerState state() { return main->player()->State(); }
    // The track id the service shows now.
    QString trackId() {
        // The id travels as a D-Bus object path inside the variant, so it has to be taken out as
        // QDBusObjectPath before it can be compared as text.
        return service->Metadata().value("mpris:trackid").value<QDBusObjectPath>().path();
    }
    // Gives false when the position is not reached before waitUntil gives up, so callers wrap it
    // in ASSERT_TRUE: the checks after it mean nothing if the sound has not advanced that far.
    bool reaches(uint32_t milliseconds) {
        return testing::waitUntil([&] { return main->player()->Position() >= milliseconds; });
    }
    // The play mode each menu shows checked, -1 for none, and the stored one.
    std::vector<int> checkedModes() {
        // The array index is the play mode, so both lists have to stay in mode order: Single 0,
        // Cycleone 1, Order 2, Cycle 3, Random 4.
        const auto w = ui(*main);
        const QAction* mainItems[] = {w.TI_Single(), w.TI_Cycleone(), w.TI_Order(), w.TI_Cycle(),
                                      w.TI_Random()};
        // The tray items' numbers do not run in mode order; N27 stands second because it is the
        // counterpart of Cycleone, mode 1. Sorting this list by name would make the menus seem to
        // disagree.
        const QAction* trayItems[] = {w.N24(), w.N27(), w.N25(), w.N28(), w.N26()};
        int inMain = -1;
        int inTray = -1;
        // A later checked item replaces an earlier one, so with two checked the higher mode is
        // reported. With none checked the -1 stays.
        for (int mode = 0; mode < 5; ++mode) {
            inMain = mainItems[mode]->isChecked() ? mode : inMain;
            inTray = trayItems[mode]->isChecked() ? mode : inTray;
        }
        // The stored mode is read from a newly built IniFile rather than from the window's
        // settings object, so it shows what has reached the file.
        return {inMain, inTray,
                platform::IniFile(paths.configFile).readInteger("Setting", "PlayMode", -1)};
    }

    std::unique_ptr<MediaPlayerService> service;
};

// The steps build on one another, each starting from the mode the one before left. From 2 the
// modes run 1, 4, 2, 3, 4, 3, then 3 twice more: shuffle is already off, and "Bogus" names no loop
// status. Reordering the rows changes the expected modes.
TEST_F(MediaPlayerServiceTest, LoopStatusAndShuffleSetTheModeAsTheMenusDo) {
    const struct {
        const char* loop; // null: set shuffle instead
        bool shuffle;
        int mode;
    } steps[] = {
        {"Track", false, 1}, {nullptr, true, 4},  {"None", false, 2},  {"Playlist", false, 3},
        {nullptr, true, 4},  {nullptr, false, 3}, {nullptr, false, 3}, {"Bogus", false, 3},
    };
    for (const auto& step : steps) {
        if (step.loop) {
            service->SetLoopStatus(step.loop);
        } else {
            service->SetShuffle(step.shuffle);
        }
        const std::string what = step.loop ? step.loop : (step.shuffle ? "shuffle" : "no shuffle");
        EXPECT_EQ(main->selection().PlayMode(), step.mode) << what;
        EXPECT_EQ(checkedModes(), (std::vector<int>{step.mode, step.mode, step.mode})) << what;
        EXPECT_EQ(service->LoopStatus(), app::LoopStatusOfMode(step.mode)) << what;
        EXPECT_EQ(service->Shuffle(), step.mode == 4) << what;
    }
    // "None" keeps Single, which ends after the track as well.
    ui(*main).TI_Single()->trigger();
    service->SetLoopStatus("None");
    EXPECT_EQ(main->selection().PlayMode(), 0);
}

// PlayPause toggles, while Play and Pause each lead to one state and do nothing when it is already
// reached. The status reads "Stopped" before anything has played, although the player itself is
// then in Standby.
TEST_F(MediaPlayerServiceTest, TransportCommandsKeepTheRemoteMeaningOfPlayAndPause) {
    addTone("a.wav", 6);
    addTone("b.wav", 6);
    EXPECT_EQ(service->PlaybackStatus(), QString("Stopped"));
    service->Pause(); // nothing to pause
    EXPECT_EQ(state(), TPlayerState::Standby);

    service->PlayPause(); // stopped: plays the current entry
    EXPECT_EQ(state(), TPlayerState::Playing);
    EXPECT_EQ(service->PlaybackStatus(), QString("Playing"));
    // Playing on to 300 ms gives the next check its force: had Play started the entry afresh, the
    // position would have fallen back towards 0.
    ASSERT_TRUE(reaches(300));
    service->Play(); // playing: nothing, not the entry afresh
    EXPECT_GE(main->player()->Position(), 300u);

    service->PlayPause();
    EXPECT_EQ(service->PlaybackStatus(), QString("Paused"));
    EXPECT_EQ(ui(*main).Pause1()->text(), QString("播放")); // the window shows the pause
    service->Pause();                                       // paused: stays paused
    EXPECT_EQ(service->PlaybackStatus(), QString("Paused"));
    // Taken while paused, so the position after resuming can be compared with it. The later check
    // that it is at least 300 keeps that comparison from passing merely because both values are 0.
    const uint32_t pausedAt = main->player()->Position();
    service->Play(); // paused: resumes where it was
    EXPECT_EQ(service->PlaybackStatus(), QString("Playing"));
    EXPECT_GE(main->player()->Position(), pausedAt);
    EXPECT_GE(pausedAt, 300u);
    service->PlayPause();
    service->PlayPause(); // paused: resumes
    EXPECT_EQ(service->PlaybackStatus(), QString("Playing"));

    // The playing image has to move with the current entry: row 0 goes back to the ordinary image
    // as row 1 takes the playing one, and Previous reverses this.
    service->Next();
    EXPECT_EQ(main->selection().CurrentIndex, 1);
    EXPECT_EQ(model.entry(0).ImageIndex, playlist::kImageOrdinary);
    EXPECT_EQ(model.entry(1).ImageIndex, playlist::kImagePlaying);
    service->Previous();
    EXPECT_EQ(main->selection().CurrentIndex, 0);
    EXPECT_EQ(model.entry(0).ImageIndex, playlist::kImagePlaying);

    // Stopping takes the playing image off the row but leaves the current index at 0, which is how
    // the following Play finds the same entry again.
    service->Stop();
    EXPECT_EQ(service->PlaybackStatus(), QString("Stopped"));
    EXPECT_EQ(model.entry(0).ImageIndex, playlist::kImageOrdinary);
    service->Play(); // stopped: the current entry from its start
    EXPECT_EQ(service->PlaybackStatus(), QString("Playing"));
    EXPECT_EQ(main->selection().CurrentIndex, 0);
}

// The service counts in microseconds and the player and the bar in milliseconds, so 5'000'000 here
// is 5000 there. The position checks leave a margin because the sound runs on between a seek and
// the check.
TEST_F(MediaPlayerServiceTest, SeeksWithThePositionBarsRefusals) {
    addTone("a.wav", 8);
    addTone("b.wav", 8);
    service->Seek(2'000'000); // nothing plays
    EXPECT_EQ(service->Position(), 0);
    main->PlayEntry(0);
    const QString track = trackId();
    // The bar has not yet shown kSeekThresholdMs: refused.
    ASSERT_LT(ui(*main).RPB()->value(), app::kSeekThresholdMs);
    // The file is 8 s long and the id is the current one, so the bar's value is the reason left
    // for refusing this. A seek that was taken would put the player at 5000 ms, well over the 4000
    // checked next.
    service->SetPosition(track, 5'000'000);
    EXPECT_LT(main->player()->Position(), 4000u);

    ASSERT_TRUE(reaches(500));
    main->TM_StateTimer(); // the bar follows the player
    QList<qlonglong> seeks;
    QObject::connect(service.get(), &MediaPlayerService::seeked,
                     [&](qlonglong position) { seeks.append(position); });
    // Seek is relative: at least 500 ms played plus 3000 ms gives at least 3500. The bar has to
    // show the new place without another state tick, and 3500 / 1000 gives the 3 expected of it.
    service->Seek(3'000'000);
    EXPECT_GE(main->player()->Position(), 3500u);
    EXPECT_EQ(ui(*main).RPB()->value() / 1000, 3);
    service->SetPosition(app::kMprisNoTrack, 1'000'000); // no track: ignored
    service->SetPosition(track, 9'000'000);              // past its end: ignored
    service->SetPosition(track, -1);                     // before its start: ignored
    EXPECT_GE(main->player()->Position(), 3500u);
    service->SetPosition(track, 1'000'000);
    EXPECT_LT(main->player()->Position(), 2500u);
    service->Seek(-60'000'000); // before the start: the start
    EXPECT_LT(main->player()->Position(), 500u);
    // Counts the seeks that were taken: 3 s forward, to 1 s, and back to the start. The three
    // ignored calls must not be signalled, and the earlier refusal came before this connection was
    // made.
    ASSERT_EQ(seeks.size(), 3);
    EXPECT_GE(seeks[0], 3'000'000);

    // The last seek went back to the start, so playback has to advance and a tick has to move the
    // bar again before the next seek can be accepted.
    ASSERT_TRUE(reaches(300));
    main->TM_StateTimer();
    // From around 300 ms in an 8 s file, 60 s forward lies past the end. In play mode 2 that moves
    // on from entry 0 to entry 1.
    service->Seek(60'000'000); // past the end: the next track
    EXPECT_EQ(main->selection().CurrentIndex, 1);
}

// CanSeek is asked directly, which gives the answer of the moment, and is also followed through
// the change signal, which arrives later and therefore has to be waited for.
TEST_F(MediaPlayerServiceTest, CanSeekSaysWhetherASeekWouldBeTakenNowAndIsAnnounced) {
    addTone("a.wav", 8);
    QList<bool> announced;
    QObject::connect(service.get(), &MediaPlayerService::propertiesChanged,
                     [&](const QString&, const QVariantMap& changed) {
                         if (changed.contains("CanSeek")) {
                             announced.append(changed.value("CanSeek").toBool());
                         }
                     });
    EXPECT_FALSE(service->CanSeek()); // nothing open
    main->PlayEntry(0);
    EXPECT_FALSE(service->CanSeek()); // the bar has not yet shown kSeekThresholdMs
    ASSERT_TRUE(reaches(500));
    main->TM_StateTimer();
    EXPECT_TRUE(service->CanSeek());
    EXPECT_TRUE(testing::waitUntil([&] { return announced.contains(true); }));
    ui(*main).AT_Pause()->trigger(); // a seek while paused is taken
    EXPECT_TRUE(service->CanSeek());
    ui(*main).AT_Stop()->trigger();
    EXPECT_FALSE(service->CanSeek());
    // The list already holds a true from the wait above, so a false at its end is the one that the
    // stop caused. The check for an empty list comes first because last() needs an element.
    EXPECT_TRUE(testing::waitUntil([&] { return !announced.isEmpty() && !announced.last(); }));
}

// An id stays with its entry while the entry stays current, wherever its
// row goes; an id whose entry has gone names no track, even though its row
// number now holds another.
TEST_F(MediaPlayerServiceTest, TrackIdsNameTheEntryNotTheRow) {
    addTone("a.wav", 8);
    addTone("b.wav", 8);
    addTone("c.wav", 8);
    main->PlayEntry(0);
    const QString a = trackId();
    main->PlayEntry(1);
    const QString b = trackId();
    EXPECT_NE(a, b);
    // Gets the bar past the seek threshold before ids are tried. Otherwise the seek with a's id
    // would be refused because of the bar, and the test would not show that the id was the reason.
    ASSERT_TRUE(reaches(500));
    main->TM_StateTimer();

    list->LVDragDrop(1, 0); // b, a, c
    ASSERT_EQ(main->selection().CurrentIndex, 0);
    EXPECT_EQ(trackId(), b);
    service->SetPosition(a, 5'000'000); // row 0's id once, now nobody's
    EXPECT_LT(main->player()->Position(), 4000u);
    service->SetPosition(b, 5'000'000);
    EXPECT_GE(main->player()->Position(), 4500u);

    // Selects exactly the given row, dropping any earlier selection, and then uses the window's
    // own delete action. Row numbers are those of the moment, so the calls below count from the
    // list as the previous one left it.
    const auto removeRow = [&](int row) {
        list->LV->selectionModel()->select(
            model.index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        ui(*main).AT_Del()->trigger();
    };
    removeRow(1); // a: b, c
    ASSERT_EQ(main->selection().CurrentIndex, 0);
    EXPECT_EQ(trackId(), b);
    // With b gone, c moves up into row 0 and the current index stays 0. The index alone shows no
    // change, so the id has to: c gets one that was neither a's nor b's.
    removeRow(0); // b, the current entry: c
    ASSERT_EQ(main->selection().CurrentIndex, 0);
    const QString c = trackId();
    EXPECT_NE(c, b);
    EXPECT_NE(c, a);
    service->SetPosition(b, 1'000'000); // b has gone
    // The position is still where the seek to 5 s left it or later, so removing the row did not
    // stop the sound. A seek taken for b's old id would have brought it down to about 1000.
    EXPECT_GE(main->player()->Position(), 4500u);
}

TEST_F(MediaPlayerServiceTest, VolumeTakesTheBarsRulesAndIsStored) {
    addTone("a.wav", 3);
    EXPECT_DOUBLE_EQ(service->Volume(), 0.6);
    // Muting makes the service report 0. The first case below starts from this muted state and
    // still expects level 50 in the player, so setting a volume also ends the mute.
    main->toggleMute(); // what is heard
    EXPECT_DOUBLE_EQ(service->Volume(), 0.0);
    const struct {
        double asked;
        // The request is clamped to 0..1 and turned into a whole percentage: 1.7 gives 100, -0.2
        // gives 0 and 0.333 gives 33. Reading the volume back gives the level divided by 100, so
        // 0.333 comes back as 0.33.
        int level;
    } cases[] = {{0.5, 50}, {0.333, 33}, {1.0, 100}, {1.7, 100}, {-0.2, 0}, {0.0, 0}, {0.25, 25}};
    for (const auto& c : cases) {
        service->SetVolume(c.asked);
        EXPECT_EQ(ui(*main).PB()->value(), c.level) << c.asked;
        EXPECT_EQ(main->player()->Volume(), c.level) << c.asked;
        EXPECT_EQ(platform::IniFile(paths.configFile).readInteger("Volume", "Media Player", -1),
                  c.level)
            << c.asked;
        EXPECT_DOUBLE_EQ(service->Volume(), c.level / 100.0) << c.asked;
    }
}

TEST_F(MediaPlayerServiceTest, MetadataOfTheCurrentEntry) {
    // Takes the track id out of a metadata map already fetched, so the id and the other values
    // checked belong to the same reading. With an empty playlist it yields kMprisNoTrack.
    const auto noTrack = [](const QVariantMap& metadata) {
        return metadata.value("mpris:trackid").value<QDBusObjectPath>().path();
    };
    EXPECT_EQ(noTrack(service->Metadata()), QString(app::kMprisNoTrack));

    const std::string tagged = std::string(CADENZO_TEST_DATA_DIR) + "/media/cbr128-tags.mp3";
    model.append(playlist::PlaylistEntry{"Row Title", "Row Artist", tagged});
    addTone("a.wav", 3);
    // Not opened yet: what the row says.
    QVariantMap metadata = service->Metadata();
    const QString track = noTrack(metadata);
    EXPECT_TRUE(track.startsWith("/org/cadenzo/Track/")) << track.toStdString();
    EXPECT_EQ(metadata.value("xesam:title").toString(), QString("Row Title"));
    EXPECT_EQ(metadata.value("xesam:artist").toStringList(), QStringList{"Row Artist"});
    EXPECT_FALSE(metadata.contains("mpris:length"));

    // Opening the file changes where the texts come from: the title and artist in its tags replace
    // those of the row. The id must not change with it, since the entry is the same.
    main->PlayEntry(0);
    metadata = service->Metadata();
    EXPECT_EQ(noTrack(metadata), track); // the same entry, the same id
    EXPECT_EQ(metadata.value("xesam:title").toString(), QString("Cadenzo Tone"));
    EXPECT_EQ(metadata.value("xesam:artist").toStringList(), QStringList{"V1 Artist"});
    EXPECT_EQ(metadata.value("xesam:album").toString(), QString("Test Sounds"));
    EXPECT_EQ(metadata.value("xesam:trackNumber").toInt(), 3);
    EXPECT_EQ(metadata.value("xesam:url").toString(),
              QUrl::fromLocalFile(QString::fromStdString(tagged)).toString());
    const qlonglong length = metadata.value("mpris:length").toLongLong();
    // The variant's type decides the type sent over D-Bus, and MPRIS defines the length as a
    // 64-bit integer, so the type matters as much as the value. The bounds are in microseconds:
    // from 1.0 s up to 1.2 s.
    EXPECT_EQ(metadata.value("mpris:length").typeId(), QMetaType::LongLong);
    EXPECT_GE(length, 1'000'000);
    EXPECT_LT(length, 1'200'000);

    main->PlayEntry(1); // an untagged file: its name up to the first "."
    metadata = service->Metadata();
    EXPECT_EQ(metadata.value("xesam:title").toString(), QString("a"));
    EXPECT_FALSE(metadata.contains("xesam:album"));
    EXPECT_FALSE(metadata.contains("xesam:trackNumber"));
}

// A WAV file whose data chunk says 0 bytes, as a recorder leaves it while it
// is still writing: it plays, and its length is unknown until the engine has
// read to its end, far ahead of this test.
TEST_F(MediaPlayerServiceTest, MetadataLeavesOutALengthNobodyKnows) {
    // A normal 30 s file is written first and only its header is altered, so the sound data is
    // really there to be played.
    writeToneWav(path("growing.wav"), 30);
    std::string bytes = readFile(path("growing.wav"));
    const uint32_t headerOnly = 36; // the RIFF size: the header, no data yet
    const uint32_t noData = 0;      // the data chunk's size
    // In a plain 44-byte WAV header the RIFF size stands at byte 4 and the data size at byte 40.
    // The RIFF size leaves out its own first 8 bytes, so a header without data gives 44 - 8 = 36.
    std::memcpy(&bytes[4], &headerOnly, sizeof headerOnly);
    std::memcpy(&bytes[40], &noData, sizeof noData);
    writeFile(path("growing.wav"), bytes);
    model.append(playlist::PlaylistEntry{"growing", "", path("growing.wav")});
    main->PlayEntry(0);
    ASSERT_EQ(state(), TPlayerState::Playing);
    // Both places a length could come from have to be 0 here. If the engine already knew one, the
    // missing mpris:length below would no longer be what is tested.
    ASSERT_EQ(main->player()->PlayLength(), 0u);
    ASSERT_EQ(main->player()->StreamInfo().Duration, 0u);
    const QVariantMap metadata = service->Metadata();
    EXPECT_EQ(metadata.value("xesam:title").toString(), QString("growing"));
    EXPECT_FALSE(metadata.contains("mpris:length")) << metadata.value("mpris:length").toLongLong();
}

// OpenUri answers with an error text, and an empty answer means success. The refused addresses are
// tried first, against a list and a current entry that must both stay as they were.
TEST_F(MediaPlayerServiceTest, OpenUriAppendsAFileAndPlaysItOnly) {
    addTone("a.wav", 3);
    addTone("b.wav", 3);
    writeToneWav(path("c.wav"), 3);
    main->PlayEntry(0);
    const std::vector<std::string> before = titles();

    const struct {
        QString uri;
        bool refused;
    } refusals[] = {
        {"http://example.org/c.wav", true},
        {"smb://host/c.wav", true},
        {"c.wav", true}, // relative: no scheme at all
        {QUrl::fromLocalFile(QString::fromStdString(path("missing.wav"))).toString(), true},
        {QUrl::fromLocalFile(QString::fromStdString(path("PlayList"))).toString(),
         true}, // a folder
    };
    for (const auto& c : refusals) {
        EXPECT_FALSE(service->OpenUri(c.uri).isEmpty()) << c.uri.toStdString();
    }
    EXPECT_EQ(titles(), before);
    EXPECT_EQ(main->selection().CurrentIndex, 0);

    // The new entry goes to the end, so with two rows present it becomes row 2 and is played at
    // once, although entry 0 was playing.
    const QString uri = QUrl::fromLocalFile(QString::fromStdString(path("c.wav"))).toString();
    EXPECT_TRUE(service->OpenUri(uri).isEmpty());
    EXPECT_EQ(titles(), (std::vector<std::string>{"a.wav", "b.wav", "C"}));
    EXPECT_EQ(main->selection().CurrentIndex, 2);
    EXPECT_EQ(state(), TPlayerState::Playing);
    EXPECT_EQ(model.entry(2).ImageIndex, playlist::kImagePlaying);
    // The stored playlist is written when the program ends, not now.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(paths.storedPlaylist)));
}

TEST_F(MediaPlayerServiceTest, RaiseShowsTheWindowsAndQuitClosesAsTheUserDoes) {
    addTone("a.wav", 5);
    addTone("b.wav", 5);
    main->show();
    main->hideToTray();
    ASSERT_FALSE(main->mainWindowShown());
    ASSERT_FALSE(list->isVisible());
    service->Raise();
    EXPECT_TRUE(main->mainWindowShown());
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(list->isVisible());

    // Moves the current entry from 0 to 1, which is the value expected later under Last Play.
    // Without it that check could not tell a stored index from a default of 0.
    service->Next();
    service->SetVolume(0.3);
    // The service has just set 30, so a stored 70 can only have come from the bar at the time of
    // the close.
    ui(*main).PB()->setValue(70); // what the close stores is the bar's value
    service->Quit();
    // The close may finish after Quit has returned, so the test waits for the player to be gone.
    // The window object itself still exists and is asked for its state below.
    ASSERT_TRUE(testing::waitUntil([&] { return main->player() == nullptr; }));
    EXPECT_FALSE(main->isVisible());
    platform::IniFile ini(paths.configFile);
    EXPECT_EQ(ini.readInteger("Setting", "Last Play", -1), 1);
    EXPECT_EQ(ini.readInteger("Volume", "Media Player", -1), 70);
    // Calls that arrive after the close find no player and change nothing.
    service->PlayPause();
    service->Seek(1'000'000);
    service->SetVolume(0.9);
    EXPECT_EQ(service->PlaybackStatus(), QString("Stopped"));
    EXPECT_EQ(service->Position(), 0);
    EXPECT_EQ(ini.readInteger("Volume", "Media Player", -1), 70);
}

TEST_F(MediaPlayerServiceTest, AnnouncesWhatChangedWhicheverWayItChanged) {
    addTone("a.wav", 5);
    addTone("b.wav", 5);
    QList<QVariantMap> announced;
    QObject::connect(service.get(), &MediaPlayerService::propertiesChanged,
                     [&](const QString& interfaceName, const QVariantMap& changed) {
                         EXPECT_EQ(interfaceName, QString(app::kMprisPlayerInterface));
                         announced.append(changed);
                     });
    // Clears the list before waiting, so the command under test must come first and its
    // announcement must arrive later, through the event loop. One emitted inside the command would
    // be thrown away here. On a timeout an empty map is returned, and the caller's checks then
    // fail on missing values.
    const auto nextAnnouncement = [&] {
        announced.clear();
        EXPECT_TRUE(testing::waitUntil([&] { return !announced.isEmpty(); }));
        return announced.isEmpty() ? QVariantMap() : announced.takeFirst();
    };

    ui(*main).AT_Play()->trigger(); // the window's own button
    QVariantMap changed = nextAnnouncement();
    EXPECT_EQ(changed.value("PlaybackStatus").toString(), QString("Playing"));
    EXPECT_TRUE(changed.contains("Metadata"));
    const QString first =
        changed.value("Metadata").toMap().value("mpris:trackid").value<QDBusObjectPath>().path();
    EXPECT_FALSE(changed.contains("Volume"));

    service->PlayPause();
    changed = nextAnnouncement();
    // The whole key list is compared, so an announcement that also repeated unchanged properties
    // would fail. The volume step below is checked in the same way, from 60 down to 50, announced
    // as 0.5.
    EXPECT_EQ(changed.keys(), QStringList{"PlaybackStatus"});
    EXPECT_EQ(changed.value("PlaybackStatus").toString(), QString("Paused"));

    main->volumeDownClick(); // "-"
    changed = nextAnnouncement();
    EXPECT_EQ(changed.keys(), QStringList{"Volume"});
    EXPECT_DOUBLE_EQ(changed.value("Volume").toDouble(), 0.5);

    // One change of mode, from 2 to 4, alters two properties at once: the loop status from "None"
    // to "Playlist" and shuffle from false to true. Both are expected in the same announcement.
    ui(*main).TI_Random()->trigger();
    changed = nextAnnouncement();
    EXPECT_EQ(changed.value("LoopStatus").toString(), QString("Playlist"));
    EXPECT_TRUE(changed.value("Shuffle").toBool());

    // The mode and the track are changed without a wait between them. The first announcement has
    // to carry the new track and the status, which goes from "Paused" to "Playing", so changes
    // made together are gathered into one.
    ui(*main).TI_Order()->trigger();
    service->Next();
    changed = nextAnnouncement();
    const QString second =
        changed.value("Metadata").toMap().value("mpris:trackid").value<QDBusObjectPath>().path();
    EXPECT_NE(second, first);
    EXPECT_EQ(second, trackId());
    EXPECT_EQ(changed.value("PlaybackStatus").toString(), QString("Playing"));

    // Nothing changed, nothing announced.
    service->Refresh();
    // The Refresh before this takes up differences still waiting. After clearing, a tick and a
    // second Refresh find the same values as before and must stay silent.
    announced.clear();
    main->TM_StateTimer();
    service->Refresh();
    EXPECT_TRUE(announced.isEmpty());
}

// ---- playing through a plug-in -------------------------------------------------

// The window over an engine folder whose Plugins holds the test tone
// plug-in, loaded from Config.Ini; tone files ("rate channels bits
// length-ms") play through it.
class MediaPlayerServicePluginTest : public MediaPlayerServiceTest {
protected:
    void SetUp() override {
        // A window an earlier test of this process closed leaves its quit
        // remembered, and a remembered quit ends the plug-in's start wait.
        if (platform::quitRequested()) {
            platform::runMessageLoop();
        }
        MediaPlayerServiceTest::SetUp();
    }
    static constexpr const char* kPlugin = "in_tone.so";
    // Builds the engine folder inside the test's temporary folder out of symbolic links, so the
    // real library folder gets no plug-in. create_symlink throws when the link already exists, so
    // this can run once per test folder.
    std::string libraryFolder() override {
        const std::string engine = player::LibraryFolder();
        const std::string codex = path("Codex");
        std::filesystem::create_directories(codex + "/Plugins");
        for (const char* library : {"libbass.so", "libbasswma.so"}) {
            std::filesystem::create_symlink(engine + "/" + library, codex + "/" + library);
        }
        std::filesystem::create_symlink(std::string(CADENZO_TEST_PLUGIN_DIR) + "/" + kPlugin,
                                        codex + "/Plugins/" + kPlugin);
        return codex;
    }
    // Count and Plugin1 name the plug-in to load, and the name has to match the link made under
    // Plugins. Both take it from kPlugin, so a change there keeps them together.
    std::string settings() const override {
        return MediaPlayerServiceTest::settings() + "[Plugins]\r\nCount=1\r\nPlugin1=" + kPlugin +
               "\r\nPluginFirst=0\r\n";
    }
    // The file holds just a description of the sound. For 20000 it reads "44100 2 16 20000": 44100
    // Hz, two channels, 16 bits, 20 s.
    void addToneFile(const std::string& name, int lengthMs) {
        writeFile(path(name), "44100 2 16 " + std::to_string(lengthMs));
        model.append(playlist::PlaylistEntry{name, "", path(name)});
    }
    void playThroughThePlugin() {
        main->PlayEntry(0);
        // Makes sure the sound really comes through the plug-in: with any other channel kind, the
        // plug-in's seekable flag changed by the test would prove nothing.
        ASSERT_EQ(main->player()->ChannelKind(), player::TChannelKind::PluginChannel);
        ASSERT_EQ(state(), TPlayerState::Playing);
    }
};

TEST_F(MediaPlayerServicePluginTest, APluginThatCannotSeekIsNotSoughtAndCanSeekSaysSo) {
    addToneFile("long.tone", 20000);
    QList<bool> announced;
    QObject::connect(service.get(), &MediaPlayerService::propertiesChanged,
                     [&](const QString&, const QVariantMap& changed) {
                         if (changed.contains("CanSeek")) {
                             announced.append(changed.value("CanSeek").toBool());
                         }
                     });
    playThroughThePlugin();
    EXPECT_EQ(service->Metadata().value("mpris:length").toLongLong(), 20'000'000);
    ASSERT_TRUE(reaches(500));
    main->TM_StateTimer();
    ASSERT_TRUE(service->CanSeek());
    ASSERT_TRUE(testing::waitUntil([&] { return !announced.isEmpty() && announced.last(); }));

    // This is the module record the host holds for the playing plug-in, so writing to is_seekable
    // changes the answer while the file plays. CanSeek must follow at the next call, without a
    // tick.
    In_Module* record = main->pluginHost()->PluginRecord(main->player()->PluginIndex());
    ASSERT_NE(record, nullptr);
    record->is_seekable = 0; // as a plug-in says of a file it cannot seek in
    EXPECT_FALSE(service->CanSeek());
    service->SetPosition(trackId(), 10'000'000);
    service->Seek(10'000'000);
    // The third way to seek, after SetPosition and Seek: a press on the position bar. All three
    // must be refused. SetPosition or Seek, if taken, would put the player at 10000 ms or more,
    // over the 5000 checked.
    main->RPBMouseDown(100, Qt::LeftButton);
    EXPECT_LT(main->player()->Position(), 5000u);
    EXPECT_TRUE(testing::waitUntil([&] { return !announced.last(); }));

    record->is_seekable = 1;
    EXPECT_TRUE(service->CanSeek());
    service->SetPosition(trackId(), 10'000'000);
    EXPECT_TRUE(testing::waitUntil([&] { return main->player()->Position() >= 9500; }));
}

// ---- on a bus -----------------------------------------------------------------

// A private session bus daemon for one test.
class PrivateBus {
public:
    // When the daemon is not found or does not start, the address stays empty. The fixture takes
    // an empty address as the sign to skip its tests instead of failing them.
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty()) {
            return;
        }
        // Without --nofork the daemon would detach and the destructor's terminate would miss it.
        // --print-address=1 writes the bus address to standard output, where the first line is
        // read; its line end is trimmed because the address is used as it stands.
        process_.start(daemon, {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        if (!process_.waitForStarted(20000)) {
            return;
        }
        testing::waitUntil([&] { return process_.canReadLine(); });
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    // Connections are closed before the daemon is ended. Qt keeps them by name for the whole
    // process, and connectToBus with a known name hands back the old connection, so a later test
    // reusing "service" would otherwise get one to a dead bus.
    ~PrivateBus() {
        for (const QString& name : names_) {
            QDBusConnection::disconnectFromBus(name);
        }
        process_.terminate();
        process_.waitForFinished(20000);
    }
    const QString& address() const { return address_; }
    QDBusConnection connect(const QString& name) {
        names_.append(name);
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QProcess process_;
    QString address_;
    QStringList names_;
};

// Listens to PropertiesChanged as a desktop applet would.
class SignalRecorder : public QObject {
    Q_OBJECT

public:
    QList<QVariantMap> changes;

public slots:
    // The parameter types have to match the SLOT text used when connecting, since that link is
    // made by name at run time. Changes on other interfaces are dropped by the name check.
    void propertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                           const QStringList&) {
        if (interfaceName == QLatin1String(app::kMprisPlayerInterface)) {
            changes.append(changed);
        }
    }
};

class MediaPlayerServiceOnBusTest : public MediaPlayerServiceTest {
protected:
    void SetUp() override {
        MediaPlayerServiceTest::SetUp();
        if (bus.address().isEmpty()) {
            GTEST_SKIP() << "no dbus-daemon to start a private bus with";
        }
        // Service and client get separate connections to the same daemon, so calls really cross
        // the bus although both live in this thread.
        ASSERT_TRUE(service->Publish(bus.connect("service")));
        client = std::make_unique<QDBusConnection>(bus.connect("client"));
        ASSERT_TRUE(client->isConnected());
    }

    // Calls from another connection without blocking the thread that
    // serves the call.
    QDBusMessage call(const QString& interfaceName, const QString& method,
                      const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            app::kMprisServiceName, app::kMprisObjectPath, interfaceName, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = client->asyncCall(message);
        EXPECT_TRUE(testing::waitUntil([&] { return pending.isFinished(); }));
        return pending.reply();
    }
    // Get answers with a variant wrapped in a QDBusVariant, which is unwrapped here. A reply
    // without arguments gives an invalid QVariant, so a comparison with an expected value fails.
    QVariant property(const QString& interfaceName, const QString& name) {
        const QDBusMessage reply =
            call("org.freedesktop.DBus.Properties", "Get", {interfaceName, name});
        return reply.arguments().isEmpty()
                   ? QVariant()
                   : reply.arguments().first().value<QDBusVariant>().variant();
    }
    QDBusMessage setProperty(const QString& name, const QVariant& value) {
        // Set expects a variant as its third argument. Passing the value without the QDBusVariant
        // would send its bare type, giving a call whose signature does not fit the method.
        return call(
            "org.freedesktop.DBus.Properties", "Set",
            {QString(app::kMprisPlayerInterface), name, QVariant::fromValue(QDBusVariant(value))});
    }

    // Declared before the client, so it is destroyed after it: the client's handle goes first,
    // then the connections are closed and the daemon ended.
    PrivateBus bus;
    std::unique_ptr<QDBusConnection> client;
};

TEST_F(MediaPlayerServiceOnBusTest, ServesBothInterfacesUnderItsName) {
    const struct {
        const char* name;
        QVariant value;
    } root[] = {
        {"Identity", QString("Cadenzo")},
        {"DesktopEntry", QString("cadenzo")},
        {"CanQuit", true},
        {"CanRaise", true},
        {"HasTrackList", false},
        {"SupportedUriSchemes", QStringList{"file"}},
    };
    for (const auto& c : root) {
        EXPECT_EQ(property(app::kMprisRootInterface, c.name), c.value) << c.name;
    }
    const QStringList mimeTypes =
        property(app::kMprisRootInterface, "SupportedMimeTypes").toStringList();
    for (const char* type : {"audio/mpeg", "audio/flac", "audio/x-opus+ogg", "audio/mp4"})
        EXPECT_TRUE(mimeTypes.contains(type)) << type;

    const std::string tagged = std::string(CADENZO_TEST_DATA_DIR) + "/media/cbr128-tags.mp3";
    // The row has no title and no artist, so the texts checked below can only come from the file's
    // tags.
    model.append(playlist::PlaylistEntry{"", "", tagged});
    addTone("a.wav", 5);
    EXPECT_EQ(call(app::kMprisPlayerInterface, "PlayPause").type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(state(), TPlayerState::Playing);
    EXPECT_EQ(property(app::kMprisPlayerInterface, "PlaybackStatus"), QVariant(QString("Playing")));

    // Metadata as a{sv} with the types the interface defines.
    const QDBusArgument argument =
        property(app::kMprisPlayerInterface, "Metadata").value<QDBusArgument>();
    // Nested containers arrive undecoded as a QDBusArgument. The signature is read before the map
    // is extracted, because extracting moves the reading position past it.
    EXPECT_EQ(argument.currentSignature(), QString("a{sv}"));
    QVariantMap metadata;
    argument >> metadata;
    EXPECT_EQ(metadata.value("mpris:trackid").value<QDBusObjectPath>().path(), trackId());
    EXPECT_EQ(metadata.value("mpris:length").typeId(), QMetaType::LongLong);
    EXPECT_EQ(metadata.value("xesam:trackNumber").typeId(), QMetaType::Int);
    EXPECT_EQ(metadata.value("xesam:title").toString(), QString("Cadenzo Tone"));
    EXPECT_EQ(metadata.value("xesam:artist").typeId(), QMetaType::QStringList);
    EXPECT_EQ(metadata.value("xesam:artist").toStringList(), QStringList{"V1 Artist"});

    EXPECT_EQ(setProperty("Volume", 0.5).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(ui(*main).PB()->value(), 50);
    EXPECT_EQ(setProperty("LoopStatus", QString("Track")).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(ui(*main).TI_Cycleone()->isChecked());
    EXPECT_TRUE(ui(*main).N27()->isChecked());
    EXPECT_EQ(property(app::kMprisPlayerInterface, "Position").typeId(), QMetaType::LongLong);

    call(app::kMprisPlayerInterface, "Next");
    EXPECT_EQ(main->selection().CurrentIndex, 1);

    const QDBusMessage refused =
        call(app::kMprisPlayerInterface, "OpenUri", {QString("http://example.org/x.mp3")});
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(refused.errorName(), QString("org.freedesktop.DBus.Error.NotSupported"));
    EXPECT_EQ(model.count(), 2);
}

TEST_F(MediaPlayerServiceOnBusTest, AListeningClientSeesTheChanges) {
    addTone("a.wav", 5);
    SignalRecorder recorder;
    // The empty service name accepts the signal from any sender, so the match rests on the object
    // path, the interface and the signal name.
    ASSERT_TRUE(client->connect(QString(), app::kMprisObjectPath, "org.freedesktop.DBus.Properties",
                                "PropertiesChanged", &recorder,
                                SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
    ui(*main).AT_Play()->trigger(); // a click, not a remote command
    // Searches all the changes recorded so far, since the one with the status need not be the
    // first to arrive. The list is then cleared so that the next check looks at what setting
    // shuffle brought.
    ASSERT_TRUE(testing::waitUntil([&] {
        for (const QVariantMap& changed : recorder.changes) {
            if (changed.value("PlaybackStatus").toString() == "Playing") {
                return true;
            }
        }
        return false;
    }));
    recorder.changes.clear();
    setProperty("Shuffle", true);
    ASSERT_TRUE(testing::waitUntil([&] { return !recorder.changes.isEmpty(); }));
    EXPECT_TRUE(recorder.changes.first().value("Shuffle").toBool());
    EXPECT_EQ(recorder.changes.first().value("LoopStatus").toString(), QString("Playlist"));
}

// A rate of 1.0 is accepted and changes nothing, while 0.0 pauses and is not kept: Rate still
// reads 1.0 afterwards. Setting 0.0 again must not act as a toggle and resume.
TEST_F(MediaPlayerServiceOnBusTest, RateZeroActsAsPause) {
    addTone("a.wav", 5);
    call(app::kMprisPlayerInterface, "Play");
    ASSERT_EQ(state(), TPlayerState::Playing);
    EXPECT_EQ(setProperty("Rate", 1.0).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(property(app::kMprisPlayerInterface, "PlaybackStatus"), QVariant(QString("Playing")));
    EXPECT_EQ(setProperty("Rate", 0.0).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(property(app::kMprisPlayerInterface, "PlaybackStatus"), QVariant(QString("Paused")));
    EXPECT_EQ(ui(*main).Pause1()->text(), QString("播放")); // paused as the window pauses
    EXPECT_EQ(property(app::kMprisPlayerInterface, "Rate"), QVariant(1.0));
    EXPECT_EQ(setProperty("Rate", 0.0).type(), QDBusMessage::ReplyMessage); // paused: stays so
    EXPECT_EQ(property(app::kMprisPlayerInterface, "PlaybackStatus"), QVariant(QString("Paused")));
}

TEST_F(MediaPlayerServiceOnBusTest, ASecondPlayerOnTheSameBusIsRefusedTheName) {
    // Uses the same window and model but its own connection, so on the bus it is a different
    // client asking for a name that the first service already owns. Publish has to return false
    // and the message has to give the name.
    MediaPlayerService second(main->playback(), model, main->remoteShell());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(second.Publish(bus.connect("second")));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("org.mpris.MediaPlayer2.cadenzo"), std::string::npos) << said;
}

// Sets an environment variable for one scope (unset when `value` is null).
class ScopedVariable {
public:
    // The old value is copied into a string because the pointer from getenv may no longer hold
    // once the variable is changed. The name is kept as a pointer, so it has to outlive the
    // object, as a string literal does.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // An empty optional means the variable was not set before, which differs from being set to an
    // empty text, so it is removed again rather than set.
    ~ScopedVariable() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(MediaPlayerServiceTest, WithoutABusThePlayerWorksOnAndSaysSoOnce) {
    addTone("a.wav", 3);
    // Points into the test's own folder at a socket that nobody has made, so the connection fails
    // whatever bus the machine is running.
    const std::string missing = "unix:path=" + path("no-bus");
    const struct {
        const char* what;
        std::function<bool()> publish;
    } cases[] = {
        {"a bus address that leads nowhere",
         [&] {
             const bool published = service->Publish(
                 QDBusConnection::connectToBus(QString::fromStdString(missing), "none"));
             QDBusConnection::disconnectFromBus("none");
             return published;
         }},
        {"no address and no bus in the runtime folder",
         [&] {
             // Both variables have to be changed: without an address, the bus is looked for in the
             // runtime folder, and the test's folder holds none. They get their old values back
             // when the lambda returns, before the next case or test.
             ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", nullptr);
             ScopedVariable runtime("XDG_RUNTIME_DIR", folder.path().toUtf8().constData());
             return service->PublishOnSessionBus();
         }},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(c.publish()) << c.what;
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("no session bus"), std::string::npos) << c.what << ": " << said;
        // One line end means one message: a failure to publish is reported once, not again at each
        // step of the attempt.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.what << ": " << said;
    }
    // After two failed attempts the service still drives the player by direct calls, so having no
    // bus costs the remote access and not the playing.
    service->PlayPause();
    EXPECT_EQ(state(), TPlayerState::Playing);
}

} // namespace
} // namespace cadenzo::apptest

#include "MediaPlayerServiceTest.moc"
