// The main menu's ReplayGain submenu: where it sits, what Config.Ini checks
// in it, and that a click is stored and reaches the player, the playing
// channel of the real engine included, at once.

#include "app/ReplayGainMenu.h"

#include "WindowTestSupport.h"
#include "platform/IniFile.h"
#include "player/AudioPlayer.h"

#include <QActionGroup>
#include <QMenu>
#include <cmath>
#include <gtest/gtest.h>

namespace cadenzo::apptest {
namespace {

using player::TReplayGainMode;

std::vector<TReplayGainMode> CheckedModes(const app::ReplayGainMenu& menu) {
    std::vector<TReplayGainMode> modes;
    for (TReplayGainMode mode :
         {TReplayGainMode::Off, TReplayGainMode::Track, TReplayGainMode::Album}) {
        if (menu.item(mode)->isChecked()) {
            modes.push_back(mode);
        }
    }
    return modes;
}

size_t Occurrences(const std::string& text, const std::string& word) {
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++count;
    }
    return count;
}

class ReplayGainMenuTest : public FakePlayerWindowTest {
protected:
    // Starts the windows again from `settingLines` in section Setting.
    void restart(const std::string& settingLines) {
        list.reset();
        main.reset();
        writeFile(paths.configFile,
                  "[Setting]\r\nPlayMode=2\r\n" + settingLines + "[Volume]\r\nMedia Player=50\r\n");
        main = std::make_unique<app::TFm_Main>(paths, settingsFile, model, playerFactory());
        list = std::make_unique<playlist::TFm_List>(model, main.get());
        main->attachList(list.get());
    }
    app::ReplayGainMenu& menu() const { return *ui(*main).ReplayGains(); }
};

TEST_F(ReplayGainMenuTest, TheSubmenuFollowsTheTagCodePageSubmenu) {
    const QList<QAction*> items = ui(*main).PM_Main()->actions();
    const qsizetype codePages = items.indexOf(ui(*main).CodePages()->menuAction());
    ASSERT_GE(codePages, 0);
    ASSERT_LT(codePages + 3, items.size());
    EXPECT_TRUE(items[codePages + 1]->isSeparator());
    EXPECT_EQ(items[codePages + 2], menu().menuAction());
    EXPECT_TRUE(items[codePages + 3]->isSeparator());
    EXPECT_EQ(menu().title(), QStringLiteral("回放增益"));
    std::vector<QString> captions;
    for (QAction* item : menu().actions()) {
        captions.push_back(item->text());
        EXPECT_TRUE(item->isCheckable());
        ASSERT_NE(item->actionGroup(), nullptr);
        EXPECT_TRUE(item->actionGroup()->isExclusive()); // radio items
    }
    EXPECT_EQ(captions, (std::vector<QString>{"关闭", "按音轨", "按专辑"}));
}

TEST_F(ReplayGainMenuTest, TheStoredModeIsCheckedAndGivenToThePlayerWithoutAWrite) {
    struct Case {
        const char* line;
        TReplayGainMode mode;
    };
    const Case cases[] = {
        {"", TReplayGainMode::Off},
        {"ReplayGain=1\r\n", TReplayGainMode::Track},
        {"ReplayGain=2\r\nReplayGainPreamp=-2.5\r\n", TReplayGainMode::Album},
        {"ReplayGain=7\r\n", TReplayGainMode::Off},
    };
    for (const Case& c : cases) {
        restart(c.line);
        EXPECT_EQ(CheckedModes(menu()), std::vector<TReplayGainMode>{c.mode}) << c.line;
        ASSERT_FALSE(fake->replayGains.empty()) << c.line;
        EXPECT_EQ(fake->replayGains.back().Mode, c.mode) << c.line;
        // Neither the start nor the close writes them: what the user wrote
        // stays, what is missing stays missing.
        main->close();
        EXPECT_EQ(Occurrences(readFile(paths.configFile), "ReplayGain"),
                  Occurrences(c.line, "ReplayGain"))
            << c.line;
        EXPECT_NE(readFile(paths.configFile).find(c.line), std::string::npos) << c.line;
    }
}

TEST_F(ReplayGainMenuTest, AClickIsStoredAndReachesThePlayerAtOnce) {
    restart("ReplayGainPreamp=-2.5\r\n");
    const size_t told = fake->replayGains.size();
    menu().item(TReplayGainMode::Album)->trigger();
    ASSERT_EQ(fake->replayGains.size(), told + 1);
    EXPECT_EQ(fake->replayGains.back(),
              (player::TReplayGainSettings{TReplayGainMode::Album, -2.5, true}));
    EXPECT_EQ(platform::IniFile(paths.configFile).readString("Setting", "ReplayGain", ""), "2");
    EXPECT_EQ(CheckedModes(menu()), std::vector<TReplayGainMode>{TReplayGainMode::Album});
    // A click on the checked item keeps it checked.
    menu().item(TReplayGainMode::Album)->trigger();
    EXPECT_EQ(CheckedModes(menu()), std::vector<TReplayGainMode>{TReplayGainMode::Album});
    menu().item(TReplayGainMode::Track)->trigger();
    EXPECT_EQ(fake->replayGains.back().Mode, TReplayGainMode::Track);
    EXPECT_EQ(platform::IniFile(paths.configFile).readString("Setting", "ReplayGain", ""), "1");
    EXPECT_EQ(CheckedModes(menu()), std::vector<TReplayGainMode>{TReplayGainMode::Track});
    // The pre-amp was not chosen: it stays as the user wrote it.
    EXPECT_EQ(platform::IniFile(paths.configFile).readString("Setting", "ReplayGainPreamp", ""),
              "-2.5");
    EXPECT_EQ(Occurrences(readFile(paths.configFile), "ReplayGainNoClip"), 0u);
}

// The real engine: a click changes the level of the playing channel at once
// (a tone without figures plays at the pre-amp), and the volume stays.
class ReplayGainMenuPlayingTest : public WindowTest {
protected:
    std::string settings() const override {
        return "[Setting]\r\nPlayMode=0\r\nReplayGainPreamp=-6.0\r\n[Volume]\r\nMedia "
               "Player=50\r\n";
    }
    float channelGain() const {
        float gain = -1;
        EXPECT_TRUE(player::Bass().CADENZO_ChannelGetGain(main->player()->Channel(), &gain));
        return gain;
    }
};

TEST_F(ReplayGainMenuPlayingTest, AClickChangesThePlayingChannelAtOnce) {
    writeToneWav(path("tone.wav"), 3.0);
    model.append(playlist::PlaylistEntry{"TONE", "", path("tone.wav")});
    main->PlayEntry(0);
    ASSERT_EQ(main->player()->State(), player::TPlayerState::Playing);
    EXPECT_EQ(channelGain(), 1.0f);

    app::ReplayGainMenu& menu = *ui(*main).ReplayGains();
    // No figures: the pre-amp alone, 10^(-6/20) = 0.501187.
    menu.item(TReplayGainMode::Track)->trigger();
    EXPECT_NEAR(channelGain(), 0.501187f, 1e-5f);
    EXPECT_EQ(main->player()->State(), player::TPlayerState::Playing);
    EXPECT_EQ(main->player()->Volume(), 50);
    EXPECT_EQ(ui(*main).PB()->value(), 50);
    menu.item(TReplayGainMode::Off)->trigger();
    EXPECT_EQ(channelGain(), 1.0f);
    EXPECT_EQ(main->player()->Volume(), 50);
}

} // namespace
} // namespace cadenzo::apptest
