#pragma once
// The fixture of the window tests: a main window and a playlist window over
// one playlist, with the real engine on SDL's dummy driver (or a player that
// only pretends, FakePlayerWindowTest), settings in a folder of their own
// and boxes answered from a script.

#include "AppTestSupport.h"
#include "MainWindowAccess.h"
#include "app/MainWindow.h"
#include "platform/IniFile.h"
#include "platform/ScriptedDialogs.h"
#include "player/EngineLibrary.h"
#include "playlist/PlaylistModel.h"
#include "playlist/PlaylistWindow.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace cadenzo::apptest {

class WindowTest : public ::testing::Test {
protected:
    // The Config.Ini the windows start from.
    virtual std::string settings() const {
        return "[Setting]\r\nPlayMode=2\r\n[Volume]\r\nMedia Player=50\r\n";
    }
    // The engine's folder (Codex) the main window creates its player from.
    virtual std::string libraryFolder() { return player::LibraryFolder(); }
    // What the main window makes its player with.
    virtual app::PlayerFactory playerFactory() { return app::CreateAudioPlayer; }

    void SetUp() override {
        useDummySound();
        paths.libraryFolder = libraryFolder();
        paths.configFile = path("Config.Ini");
        paths.playlistFolder = path("PlayList");
        paths.storedPlaylist = path("PlayList/PL.lst");
        writeFile(paths.configFile, settings());
        main = std::make_unique<app::TFm_Main>(paths, settingsFile, model, playerFactory());
        list = std::make_unique<playlist::TFm_List>(model, main.get());
        main->attachList(list.get());
    }

    std::string path(const std::string& name) const {
        return folder.filePath(QString::fromStdString(name)).toStdString();
    }
    // Rows "R0" ... of files that do not exist.
    void rows(int count) {
        for (int i = 0; i < count; ++i) {
            model.append(playlist::PlaylistEntry{"R" + std::to_string(i), "",
                                                 path("r" + std::to_string(i))});
        }
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> result;
        for (const playlist::PlaylistEntry& entry : model.entries()) {
            result.push_back(entry.Title);
        }
        return result;
    }

    QTemporaryDir folder;
    // The program's one settings object, over paths.configFile.
    platform::IniFile settingsFile{path("Config.Ini")};
    app::ProgramPaths paths;
    playlist::PlaylistModel model;
    platform::ScriptedDialogs dialogs;
    platform::ScopedDialogs scoped{dialogs};
    std::unique_ptr<app::TFm_Main> main;
    std::unique_ptr<playlist::TFm_List> list;
};

// The window fixture with a player that plays nothing (FakePlayer), for what
// the windows do rather than what is heard: no engine, no sound device.
class FakePlayerWindowTest : public WindowTest {
protected:
    app::PlayerFactory playerFactory() override {
        return [this](QWidget*, const app::ProgramPaths&) {
            auto player = std::make_unique<FakePlayer>();
            fake = player.get();
            app::PlayerParts parts;
            parts.port = std::move(player);
            return parts;
        };
    }
    // A file the fake opens: written, and known to it as playable.
    void playable(const std::string& name) {
        touch(path(name));
        fake->playable.insert(path(name));
    }

    // Owned by the main window until its close.
    FakePlayer* fake = nullptr;
};

} // namespace cadenzo::apptest
