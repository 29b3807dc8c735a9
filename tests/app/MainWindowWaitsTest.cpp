// The main window while the program waits, with the real engine (SDL's dummy
// driver) and the real test plug-ins: a close that arrives inside a wait (a
// plug-in's start, a seek, the end of a plug-in's file, an open box) and a
// stop given while a plug-in starts.

#include "AppTestSupport.h"
#include "MainWindowAccess.h"
#include "QtTestSupport.h"
#include "app/MainWindow.h"
#include "platform/IniFile.h"
#include "platform/PendingMessages.h"
#include "platform/ScriptedDialogs.h"
#include "platform/Shell.h"
#include "player/AudioPlayer.h"
#include "player/EngineLibrary.h"
#include "playlist/PlaylistModel.h"
#include "playlist/PlaylistWindow.h"

#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace cadenzo::apptest {
namespace {

using app::TFm_Main;
using player::TPlayerState;

// Runs `body` from inside the application's event loop, as the program's
// commands run, and returns the loop's exit code; 99 when nothing ended it.
int runInsideEventLoop(const std::function<void()>& body) {
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(cadenzo::testing::kGenerousDeadline);
    QTimer::singleShot(0, qApp, body);
    return QCoreApplication::exec();
}

class MainWindowWaitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        useDummySound();
        ASSERT_TRUE(folder.isValid());
        // A close in an earlier test, with no event loop to end, left its
        // quit pending; it would end this test's waits at once.
        if (platform::quitRequested()) {
            platform::runMessageLoop();
        }
        // The engine beside the held-back and the tone plug-ins.
        namespace fs = std::filesystem;
        const fs::path codex = path("Codex");
        fs::create_directories(codex / "Plugins");
        for (const char* library : {player::kEngineFileName, player::kWmaAddonFileName}) {
            fs::create_symlink(fs::path(player::LibraryFolder()) / library, codex / library);
        }
        for (const char* plugin : {"in_hold.so", "in_tone.so"}) {
            fs::copy_file(fs::path(CADENZO_TEST_PLUGIN_DIR) / plugin, codex / "Plugins" / plugin);
        }
        paths.libraryFolder = codex.string();
        paths.configFile = path("Config.Ini");
        paths.playlistFolder = path("PlayList");
        paths.storedPlaylist = path("PlayList/PL.lst");
        writeFile(paths.configFile, "[Setting]\r\nLast Play=0\r\nPlayMode=2\r\nFirst Run=0\r\n"
                                    "[Volume]\r\nMedia Player=40\r\n");
    }

    std::string path(const std::string& name) const {
        return folder.filePath(QString::fromStdString(name)).toStdString();
    }
    // A file of the tone plug-ins (a held-back one for ".hld").
    std::string toneFile(const std::string& name, int lengthMs, const char* format = "44100 2 16") {
        writeFile(path(name), std::string(format) + " " + std::to_string(lengthMs) + "\n");
        return path(name);
    }
    void makeWindow() {
        main = std::make_unique<TFm_Main>(paths, settingsFile, model);
        list = std::make_unique<playlist::TFm_List>(model, main.get());
        main->attachList(list.get());
        main->show();
        ASSERT_NE(main->player(), nullptr);
    }

    QTemporaryDir folder;
    platform::IniFile settingsFile{path("Config.Ini")};
    app::ProgramPaths paths;
    playlist::PlaylistModel model;
    platform::ScriptedDialogs dialogs;
    platform::ScopedDialogs scoped{dialogs};
    platform::RecordingShell shell;
    platform::ScopedShell scopedShell{shell};
    std::unique_ptr<TFm_Main> main;
    std::unique_ptr<playlist::TFm_List> list;
};

enum class During { PluginStart, Seek, EndOfPluginFile, Box };

struct CloseCase {
    const char* name;
    During during;
};

void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}

class CloseInsideAWait : public MainWindowWaitsTest,
                         public ::testing::WithParamInterface<CloseCase> {};

// However the close comes (the "x", "退出", a signal, the session's end, a
// remote Quit: each closes the main window), inside a wait it must neither
// free the player under the wait nor be lost: the program ends normally once
// the wait has returned, its settings written.
TEST_P(CloseInsideAWait, EndsTheProgramOnceTheWaitHasReturned) {
    const During during = GetParam().during;
    model.append({"held", "", toneFile("held.hld", 3000)});
    model.append({"tone", "", toneFile("tone.tone", 1500)});
    // 8000 Hz mono: the output's ring holds 5.5 s of it, so the plug-in has
    // written its last (and reported its end) 1.5 s into the 7 s, and the
    // end-of-file wait lasts the 5.5 s left.
    model.append({"slow", "", toneFile("slow.tone", 7000, "8000 1 16")});
    touch(path("kept.mp3"));
    model.append({"kept", "", path("kept.mp3")});
    makeWindow();

    bool armed = false;
    int closes = 0;
    bool playerKeptByTheClose = false;
    auto closeNow = [&] {
        ++closes;
        main->close();
        playerKeptByTheClose = main->player() != nullptr;
    };
    // Fires on every pass of the event loop; closes on the first one inside
    // a wait once armed.
    QTimer closer;
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (armed && platform::insideWait()) {
            armed = false;
            closeNow();
        }
    });
    closer.start();

    const int exitCode = runInsideEventLoop([&] {
        switch (during) {
        case During::PluginStart:
            armed = true;
            main->PlayEntry(0);
            break;
        case During::Seek:
            main->PlayEntry(1);
            ASSERT_TRUE(testing::waitUntil([&] { return main->player()->OutputStarted(); }));
            armed = true;
            main->player()->SetPosition(700);
            break;
        case During::EndOfPluginFile:
            // The next wait after the start is the end of the file's.
            main->PlayEntry(2);
            armed = true;
            break;
        case During::Box:
            list->LV->selectionModel()->select(model.index(3, 0), QItemSelectionModel::Select |
                                                                      QItemSelectionModel::Rows);
            dialogs.answerBox(platform::DialogButton::Yes);
            dialogs.onBox([&](const platform::ShownBox&) { closeNow(); });
            ui(*main).AT_Delete()->trigger();
            break;
        }
    });
    closer.stop();

    EXPECT_EQ(exitCode, 0) << "the quit ended the event loop, not the watchdog";
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(playerKeptByTheClose) << "the close freed the player inside the wait";
    EXPECT_EQ(main->player(), nullptr) << "the close was carried out";
    EXPECT_FALSE(platform::quitRequested());
    EXPECT_EQ(platform::IniFile(paths.configFile).readInteger("Volume", "Media Player", -1), 40);
    if (during == During::Box) {
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].answer, platform::DialogButton::No);
        EXPECT_TRUE(shell.trashed.empty());
        EXPECT_EQ(model.count(), 4);
    }
}

INSTANTIATE_TEST_SUITE_P(Waits, CloseInsideAWait,
                         ::testing::Values(CloseCase{"PluginStart", During::PluginStart},
                                           CloseCase{"Seek", During::Seek},
                                           CloseCase{"EndOfPluginFile", During::EndOfPluginFile},
                                           CloseCase{"Box", During::Box}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) {
                             return std::string(info.param.name);
                         });

// The user stops while a plug-in has not started yet: the stop stands when
// the start returns, and the state ticks that follow play nothing.
TEST_F(MainWindowWaitsTest, AStopWhileAPluginStartsStands) {
    model.append({"held", "", toneFile("held.hld", 3000)});
    model.append({"tone", "", toneFile("tone.tone", 1500)});
    makeWindow();
    ASSERT_EQ(main->selection().PlayMode(), static_cast<int32_t>(app::TPlayMode::Order));

    QTimer::singleShot(0, main.get(), [this] { ui(*main).AT_Stop()->trigger(); });
    main->PlayEntry(0);

    EXPECT_TRUE(main->selection().StopRequested());
    EXPECT_EQ(main->player()->State(), TPlayerState::Stopped);
    EXPECT_EQ(model.row(0).imageIndex(), playlist::kImageOrdinary);
    for (int tick = 0; tick < 3; ++tick) {
        main->TM_StateTimer();
    }
    EXPECT_EQ(main->selection().CurrentIndex, 0);
    EXPECT_EQ(main->player()->State(), TPlayerState::Stopped);
    EXPECT_EQ(main->player()->StreamPath(), path("held.hld"));
}

} // namespace
} // namespace cadenzo::apptest
