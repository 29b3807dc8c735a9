// The main window headless with the real engine (SDL's dummy driver): what a
// start does with the settings file, the engine missing, the close, the play
// modes and their menus, and a playlist played to its end.

#include "app/MainWindow.h"

#include "AppTestSupport.h"
#include "MainWindowAccess.h"
#include "QtTestSupport.h"
#include "platform/IniFile.h"
#include "platform/ScriptedDialogs.h"
#include "player/AudioPlayer.h"
#include "player/EngineLibrary.h"
#include "playlist/PlaylistModel.h"
#include "playlist/PlaylistWindow.h"

#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <gtest/gtest.h>

namespace cadenzo::apptest {
namespace {

using app::TFm_Main;
using platform::IniFile;

// Splits at CR and at LF, dropping empty pieces, so CRLF counts as one break and blank lines
// vanish. "A=1\r\nB=2" gives "A=1" at 0 to 3, nothing between CR and LF, then "B=2" from 5 to the
// end. Empty text gives no lines.
std::vector<std::string> nonEmptyLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        // A last line without a line break runs to the end of the text. Left at npos, end + 1
        // would wrap to 0 and the loop would start over for ever.
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            lines.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return lines;
}

// Unlike a fixture that opens the window in SetUp, this one leaves it to makeWindow(), because
// what a start finds is the thing tested: a test first writes the settings, changes the paths or
// fills the model, and then makes the window.
class MainWindowTest : public ::testing::Test {
protected:
    // The dummy sound driver is chosen before a window can start the engine. Just the paths are
    // set here; no settings file exists yet, so a test that writes none sees a first start.
    void SetUp() override {
        useDummySound();
        ASSERT_TRUE(folder.isValid());
        paths.libraryFolder = player::LibraryFolder();
        paths.configFile = path("Config.Ini");
        paths.playlistFolder = path("PlayList");
        paths.storedPlaylist = path("PlayList/PL.lst");
    }
    std::string path(const std::string& name) const {
        return folder.filePath(QString::fromStdString(name)).toStdString();
    }
    // A window over the settings object of paths.configFile as it is now.
    std::unique_ptr<TFm_Main> makeWindow() {
        // emplace_back returns a reference to the new element, and the window is given that. A
        // deque does not move its elements when it grows at the end, so the reference given to an
        // earlier window stays valid; a vector could break it.
        return std::make_unique<TFm_Main>(paths, settingsFiles.emplace_back(paths.configFile),
                                          model);
    }

    // Both lists are in the order of the PlayMode numbers, so the place of the true value is the
    // mode: 0 TI_Single, 1 TI_Cycleone, 2 TI_Order, 3 TI_Cycle, 4 TI_Random. The tray items follow
    // the same order, which is why their names are not in sequence.
    std::vector<bool> checks(const TFm_Main& window, bool tray) const {
        const auto w = ui(window);
        const std::array<QAction*, 5> items =
            tray ? std::array<QAction*, 5>{w.N24(), w.N27(), w.N25(), w.N28(), w.N26()}
                 : std::array<QAction*, 5>{w.TI_Single(), w.TI_Cycleone(), w.TI_Order(),
                                           w.TI_Cycle(), w.TI_Random()};
        std::vector<bool> checked;
        for (QAction* item : items) {
            checked.push_back(item->isChecked());
        }
        return checked;
    }

    // Members are destroyed in reverse order, and a window made in a test body goes before them
    // all. The folder is therefore removed last, after the settings objects that work on a file in
    // it.
    QTemporaryDir folder;
    // One for each window made; each outlives its window.
    std::deque<platform::IniFile> settingsFiles;
    app::ProgramPaths paths;
    playlist::PlaylistModel model;
    platform::ScriptedDialogs dialogs;
    // Declared after dialogs so that it is destroyed first, while the object it refers to still
    // exists.
    platform::ScopedDialogs scoped{dialogs};
};

TEST_F(MainWindowTest, FirstStartWritesTheDefaultsInOrder) {
    auto window = makeWindow();
    // Compared as lines, so the order of sections and keys is fixed but blank lines between them
    // do not matter.
    EXPECT_EQ(
        nonEmptyLines(readFile(paths.configFile)),
        (std::vector<std::string>{"[Form]", "Top=216", "Left=331", "Width=255", "Height=92",
                                  "[Setting]", "Last Play=0", "PlayMode=2", "First Run=1",
                                  "Show List=1", "[Volume]", "Media Player=60",
                                  // every plug-in of Codex/Plugins, loaded
                                  "[Plugins]", "Count=1", "Plugin1=in_mpeg.so", "PluginFirst=0"}));
    EXPECT_EQ(checks(*window, false), (std::vector<bool>{false, false, true, false, false}));
    EXPECT_EQ(checks(*window, true), (std::vector<bool>{false, false, true, false, false}));
    ASSERT_NE(window->player(), nullptr);
    EXPECT_EQ(window->player()->Volume(), 60);
    EXPECT_EQ(ui(*window).PB()->value(), 60);
    EXPECT_TRUE(window->listVisible());
    EXPECT_TRUE(std::filesystem::is_directory(paths.playlistFolder));
    // QRect takes left before top, the reverse of the order in the file: Left=331, Top=216.
    EXPECT_EQ(window->geometry(), QRect(331, 216, 255, 92));
    EXPECT_TRUE(dialogs.boxes().empty());
}

// One settings file and what a start must make of it. The mode and the check marks are separate
// fields because they can disagree: a stored mode of 9 is kept as 9 while no item is checked.
struct ExistingSettingsCase {
    const char* name;
    const char* content;
    QRect geometry;
    int32_t playMode;
    std::vector<bool> checked;
    int volume;
    int32_t currentIndex;
    bool listVisible;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failure would print the case as raw bytes.
void PrintTo(const ExistingSettingsCase& c, std::ostream* os) {
    *os << c.name;
}

// MainWindowTest already derives from ::testing::Test, so only the parameter interface is added.
// Deriving from TestWithParam as well would bring in a second Test base.
class ExistingSettingsTest : public MainWindowTest,
                             public ::testing::WithParamInterface<ExistingSettingsCase> {};

TEST_P(ExistingSettingsTest, AreRead) {
    const ExistingSettingsCase& c = GetParam();
    // Must come before makeWindow(), which builds the settings object from the file.
    writeFile(paths.configFile, c.content);
    auto window = makeWindow();
    EXPECT_EQ(window->geometry(), c.geometry);
    EXPECT_EQ(window->selection().PlayMode(), c.playMode);
    EXPECT_EQ(checks(*window, false), c.checked);
    EXPECT_EQ(checks(*window, true), c.checked);
    EXPECT_EQ(ui(*window).PB()->value(), c.volume);
    EXPECT_EQ(window->player()->Volume(), c.volume);
    EXPECT_EQ(window->selection().CurrentIndex, c.currentIndex);
    EXPECT_EQ(window->listVisible(), c.listVisible);
    // Reading writes nothing but the plug-ins loaded, which settings
    // without a Plugins section do not name yet.
    EXPECT_EQ(readFile(paths.configFile), std::string(c.content) +
                                              "\r\n[Plugins]\r\nCount=1\r\nPlugin1=in_mpeg.so"
                                              "\r\nPluginFirst=0\r\n");
}

// The cases differ mainly in what is missing. In an existing file a missing key does not get the
// default of a first start: without a volume the bar is at 0, not 60, without a mode it is 0, not
// 2, and without Show List the list is hidden. The lower-case "[setting]" and "last play" still
// give index 2, so names match whatever their case.
INSTANTIATE_TEST_SUITE_P(
    Settings, ExistingSettingsTest,
    ::testing::Values(
        ExistingSettingsCase{"Complete",
                             "[Form]\r\nTop=40\r\nLeft=30\r\nWidth=255\r\nHeight=92\r\n"
                             "[Setting]\r\nLast Play=7\r\nPlayMode=4\r\nShow List=0\r\n"
                             "[Volume]\r\nMedia Player=35\r\n",
                             QRect(30, 40, 255, 92),
                             4,
                             {false, false, false, false, true},
                             35,
                             7,
                             false},
        // The window keeps its design size rather than becoming 0 x 0.
        ExistingSettingsCase{"NoFormKeys",
                             "[Setting]\r\nPlayMode=3\r\nShow List=1\r\n[Volume]\r\n"
                             "Media Player=80\r\n",
                             QRect(0, 0, 255, 92),
                             3,
                             {false, false, false, true, false},
                             80,
                             0,
                             true},
        ExistingSettingsCase{"NoPlayModeNoVolume",
                             "[setting]\r\nlast play=2\r\n",
                             QRect(0, 0, 255, 92),
                             0,
                             {true, false, false, false, false},
                             0,
                             2,
                             false},
        ExistingSettingsCase{"ModeOutOfRangeChecksNothing",
                             "[Setting]\r\nPlayMode=9\r\n",
                             QRect(0, 0, 255, 92),
                             9,
                             {false, false, false, false, false},
                             0,
                             0,
                             false}),
    [](const ::testing::TestParamInfo<ExistingSettingsCase>& info) {
        // Becomes the last part of the test's name, as in
        // Settings/ExistingSettingsTest.AreRead/Complete. GoogleTest needs these names unique and
        // without spaces or punctuation, which limits what a case may be called.
        return std::string(info.param.name);
    });

TEST_F(MainWindowTest, EngineMissingIsToldOnceAndNothingIsRead) {
    QTemporaryDir emptyCodex;
    // An empty folder in place of the library folder makes the engine impossible to find. It must
    // be set before the window is made.
    paths.libraryFolder = emptyCodex.path().toStdString();
    writeFile(paths.configFile, "[Setting]\r\nLast Play=5\r\nPlayMode=3\r\nShow List=1\r\n"
                                "[Volume]\r\nMedia Player=70\r\n");
    auto window = makeWindow();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, "BASS.DLL Is Not Loaded...");
    EXPECT_EQ(dialogs.boxes()[0].caption, "Cadenzo");
    // The file holds 5, 3 and 70, so the zeros here and below show that those settings were not
    // taken over. Mode 0 without a check mark is a mode never applied, unlike a stored mode of 0,
    // which checks the first item.
    EXPECT_EQ(window->selection().CurrentIndex, 0);
    EXPECT_EQ(window->selection().PlayMode(), 0);
    EXPECT_EQ(checks(*window, false), std::vector<bool>(5, false));
    EXPECT_EQ(ui(*window).PB()->value(), 0);
    EXPECT_TRUE(window->listVisible());
    EXPECT_FALSE(window->playerUsable());

    // The program runs on and never reaches for the player.
    const std::string wav = path("a.wav");
    // A file that can really be played, so that nothing but the missing engine can keep it silent.
    writeToneWav(wav, 0.2);
    model.append(playlist::PlaylistEntry{"A", "", wav});
    window->PlayEntry(0);
    ui(*window).AT_Pause()->trigger();
    ui(*window).AT_Stop()->trigger();
    window->TM_StateTimer();
    // Still the one box from the start: playing, pausing, stopping and a tick add no further
    // message.
    EXPECT_EQ(dialogs.boxes().size(), 1u);
}

// A start that never read the volume and Last Play (the engine or its add-on
// missing, say while the sound device is unavailable) must not overwrite them
// with its zeros at the close: the next start plays as before.
TEST_F(MainWindowTest, AStartWithoutTheEngineOrItsAddOnKeepsTheStoredVolumeAndLastPlay) {
    // The libraries named are the ones that can be found; message is the text of the last box
    // shown for what is absent.
    struct Case {
        const char* name;
        std::vector<const char*> libraries; // linked into the library folder
        const char* message;
    };
    const Case cases[] = {
        {"engine missing", {}, "BASS.DLL Is Not Loaded..."},
        {"add-on missing", {player::kEngineFileName}, "BASSWMA.DLL Is Not Loaded..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, since create_symlink throws if the link already exists. It is
        // declared before the window, so the folder outlives it.
        QTemporaryDir codex;
        for (const char* library : c.libraries) {
            std::filesystem::create_symlink(
                std::filesystem::path(player::LibraryFolder()) / library,
                std::filesystem::path(codex.path().toStdString()) / library);
        }
        paths.libraryFolder = codex.path().toStdString();
        writeFile(paths.configFile, "[Form]\r\nTop=10\r\nLeft=20\r\nWidth=255\r\nHeight=92\r\n"
                                    "[Setting]\r\nLast Play=5\r\nPlayMode=3\r\n"
                                    "[Volume]\r\nMedia Player=70\r\n");
        // The dialogs belong to the fixture and would otherwise still hold the boxes of the case
        // before.
        dialogs.clear();
        auto window = makeWindow();
        ASSERT_FALSE(dialogs.boxes().empty());
        EXPECT_EQ(dialogs.boxes().back().text, c.message);
        // Differs from the stored Left=20 and Top=10, so the values read below can only come from
        // the close.
        window->move(30, 40);
        window->FormClose();
        IniFile ini(paths.configFile);
        EXPECT_EQ(ini.readInteger("Setting", "Last Play", -1), 5);
        EXPECT_EQ(ini.readInteger("Volume", "Media Player", -1), 70);
        // The window itself never took over mode 3, so finding it here shows that the close leaves
        // the stored mode alone.
        EXPECT_EQ(ini.readInteger("Setting", "PlayMode", -1), 3);
        // The window's place is the window's, read or not.
        EXPECT_EQ(ini.readInteger("Form", "Left", -1), 30);
        EXPECT_EQ(ini.readInteger("Form", "Top", -1), 40);
    }
}

TEST_F(MainWindowTest, UnwritableSettingsEndTheCreationWithoutAPlayer) {
    // A regular file cannot hold another file, so creating Config.Ini beneath it fails whatever
    // rights the user running the test has. Permission bits would not stop root.
    writeFile(path("blocker"), "a file where a folder should be");
    paths.configFile = path("blocker/Config.Ini");
    auto window = makeWindow();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    // The standard error box ends a sentence with a period.
    EXPECT_EQ(dialogs.boxes()[0].text, "Unable to write to " + paths.configFile + ".");
    EXPECT_EQ(dialogs.boxes()[0].caption, "Error");
    EXPECT_EQ(window->player(), nullptr);
    EXPECT_FALSE(window->playerUsable());
}

TEST_F(MainWindowTest, CloseWritesPlaceVolumeAndIndexWithoutHavingPlayed) {
    auto window = makeWindow();
    window->move(12, 34);
    // Bar and index are set directly, without playing and with an empty model. The index is stored
    // as it stands: 3 is written although no such row exists.
    ui(*window).PB()->setValue(45);
    window->selection().CurrentIndex = 3;
    window->close();
    IniFile ini(paths.configFile);
    EXPECT_EQ(ini.readInteger("Form", "Left", -1), 12);
    EXPECT_EQ(ini.readInteger("Form", "Top", -1), 34);
    EXPECT_EQ(ini.readInteger("Form", "Width", -1), 255);
    EXPECT_EQ(ini.readInteger("Form", "Height", -1), 92);
    EXPECT_EQ(ini.readInteger("Setting", "Last Play", -1), 3);
    EXPECT_EQ(ini.readInteger("Volume", "Media Player", -1), 45);
    EXPECT_EQ(window->player(), nullptr); // freed by the close
}

TEST_F(MainWindowTest, PlayModeIsWrittenAtOnceFromEitherMenu) {
    auto window = makeWindow();
    ui(*window).TI_Random()->trigger();
    // Each check opens the file anew, so it sees what is on disk and not a value held in the
    // window's settings object.
    EXPECT_EQ(IniFile(paths.configFile).readInteger("Setting", "PlayMode", -1), 4);
    EXPECT_EQ(checks(*window, true), (std::vector<bool>{false, false, false, false, true}));
    ui(*window).N27()->trigger(); // the tray's CycleOne
    EXPECT_EQ(IniFile(paths.configFile).readInteger("Setting", "PlayMode", -1), 1);
    // Choosing in one menu must move the mark in the other too, and clear the old one: 4 gives way
    // to 1 in both.
    EXPECT_EQ(checks(*window, false), (std::vector<bool>{false, true, false, false, false}));
    EXPECT_EQ(window->selection().PlayMode(), 1);
    // Kept whatever ends the program: a window destroyed without its close.
    window.reset();
    EXPECT_EQ(IniFile(paths.configFile).readInteger("Setting", "PlayMode", -1), 1);
}

TEST_F(MainWindowTest, MenusCarryTheirItemsInOrder) {
    auto window = makeWindow();
    std::vector<QString> main;
    for (QAction* item : ui(*window).N11()->actions()) {
        main.push_back(item->text());
    }
    EXPECT_EQ(main,
              (std::vector<QString>{"单曲播放", "单曲循环", "顺序播放", "循环播放", "随机播放"}));
    EXPECT_EQ(ui(*window).N23()->title(), QString("播放设置"));
    EXPECT_FALSE(ui(*window).Pause1()->isEnabled());
    // The tick is set to twice a second but does not run yet; the timer is active once
    // startPlaylist() has been called.
    EXPECT_EQ(ui(*window).TM_State()->interval(), 500);
    EXPECT_FALSE(ui(*window).TM_State()->isActive());
}

// The tones last 0.3 seconds, and here the window's own timer does the advancing while waitUntil
// runs the events. The ticks called by hand come after the end.
TEST_F(MainWindowTest, OrderModePlaysEveryEntryThenStaysStopped) {
    writeFile(paths.configFile, "[Setting]\r\nPlayMode=2\r\n[Volume]\r\nMedia Player=50\r\n");
    for (const char* name : {"a.wav", "b.wav"}) {
        writeToneWav(path(name), 0.3);
        model.append(playlist::PlaylistEntry{name, "", path(name)});
    }
    auto window = makeWindow();
    window->startPlaylist(false);
    EXPECT_TRUE(ui(*window).TM_State()->isActive());
    EXPECT_EQ(window->player()->State(), player::TPlayerState::Playing);
    EXPECT_EQ(ui(*window).Lb_SPS()->text(), QString("44100 Hz"));
    EXPECT_EQ(ui(*window).Lb_Title()->text(), QString("a"));
    EXPECT_TRUE(ui(*window).Pause1()->isEnabled());
    EXPECT_EQ(window->trayHint(), QString("正在播放: a"));
    // The index turning 1 shows that the first entry ended and the second was taken. The end is
    // then awaited by StopRequested() and not by the player's state, which is also Stopped when a
    // single track runs out.
    ASSERT_TRUE(testing::waitUntil([&] { return window->selection().CurrentIndex == 1; }));
    ASSERT_TRUE(testing::waitUntil([&] { return window->selection().StopRequested(); }));
    EXPECT_EQ(window->player()->State(), player::TPlayerState::Stopped);
    EXPECT_EQ(ui(*window).Lb_Length()->text(), QString("Stopped"));
    EXPECT_EQ(window->trayHint(), QString("停止"));
    // Later ticks start nothing.
    window->TM_StateTimer();
    window->TM_StateTimer();
    EXPECT_EQ(window->player()->State(), player::TPlayerState::Stopped);
    EXPECT_EQ(window->selection().CurrentIndex, 1);
}

TEST_F(MainWindowTest, CommandLineFileBecomesCurrentAndPlays) {
    // The stored index 4 lies beyond the single row. With true passed to startPlaylist(), the
    // given file's row becomes current instead, which is why 0 is expected.
    writeFile(paths.configFile, "[Setting]\r\nLast Play=4\r\n");
    writeToneWav(path("given.wav"), 0.3);
    model.append(playlist::PlaylistEntry{"GIVEN", "", path("given.wav")});
    auto window = makeWindow();
    window->startPlaylist(true);
    EXPECT_EQ(window->selection().CurrentIndex, 0);
    EXPECT_EQ(window->player()->State(), player::TPlayerState::Playing);
}

// Milliseconds are cut, not rounded: 83999 is 83 seconds, so 01:23 and not 01:24. One hour and two
// minutes are 62 minutes, of which 62 - 60 = 2 are shown.
TEST_F(MainWindowTest, TimeIsMinutesAndSecondsWithHoursDropped) {
    EXPECT_EQ(app::FormatPlayTime(0), "00:00");
    EXPECT_EQ(app::FormatPlayTime(83999), "01:23");
    EXPECT_EQ(app::FormatPlayTime((3600 + 2 * 60) * 1000), "02:00");
    EXPECT_EQ(app::FormatPlayTime((3600 + 2 * 60 + 5) * 1000 + 999), "02:05");
}

} // namespace
} // namespace cadenzo::apptest
