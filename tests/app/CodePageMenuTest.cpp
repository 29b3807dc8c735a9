// The code page of legacy tag texts: read from Config.Ini, shown as the
// checked item of its submenu, and a new choice used for the files added
// from then on while the rows already listed keep their texts.

#include "app/CodePageMenu.h"

#include "WindowTestSupport.h"
#include "app/PlaylistCommands.h"
#include "mediainfo/TextCodec.h"
#include "platform/IniFile.h"

#include <QMenu>
#include <filesystem>
#include <gtest/gtest.h>

namespace cadenzo::apptest {
namespace {

// Config.Ini with `settingLines` in its Setting section.
std::string Settings(const std::string& settingLines) {
    return "[Setting]\r\nPlayMode=2\r\n" + settingLines + "[Volume]\r\nMedia Player=50\r\n";
}

class CodePageMenuTest : public WindowTest {
protected:
    void TearDown() override { mediainfo::setLegacyCodePage(mediainfo::kDefaultLegacyCodePage); }

    // Starts the windows again from `settings`.
    void restart(const std::string& settings) {
        list.reset();
        main.reset();
        writeFile(paths.configFile, settings);
        main = std::make_unique<app::TFm_Main>(paths, settingsFile, model);
        list = std::make_unique<playlist::TFm_List>(model, main.get());
        main->attachList(list.get());
    }
    std::vector<int> checkedPages() const {
        std::vector<int> pages;
        for (QAction* item : ui(*main).CodePages()->actions()) {
            if (item->isChecked()) {
                pages.push_back(item->data().toInt());
            }
        }
        return pages;
    }
};

TEST_F(CodePageMenuTest, TheSettingChecksItsItem) {
    struct Case {
        const char* line;
        int codePage;
    };
    const Case cases[] = {
        {"", 936},
        {"CodePage=950\r\n", 950},
        {"codepage = 1251\r\n", 1251},
        {"CodePage=932\r\n", 932},
        {"CodePage=437\r\n", 936},
        {"CodePage=abc\r\n", 936},
    };
    for (const Case& c : cases) {
        restart(Settings(c.line));
        EXPECT_EQ(checkedPages(), std::vector<int>{c.codePage}) << c.line;
        EXPECT_EQ(mediainfo::legacyCodePage(), c.codePage) << c.line;
    }
    // Reading writes nothing back.
    restart(Settings(""));
    EXPECT_EQ(readFile(paths.configFile).find("CodePage"), std::string::npos);
}

TEST_F(CodePageMenuTest, TheSubmenuFollowsThePluginSettingsItem) {
    const QList<QAction*> items = ui(*main).PM_Main()->actions();
    const qsizetype plugins = items.indexOf(ui(*main).N14());
    ASSERT_GE(plugins, 0);
    ASSERT_LT(plugins + 2, items.size());
    EXPECT_TRUE(items[plugins + 1]->isSeparator()); // as between every two items
    EXPECT_EQ(items[plugins + 2], ui(*main).CodePages()->menuAction());
    EXPECT_EQ(ui(*main).CodePages()->title(), QStringLiteral("标签编码"));
    std::vector<QString> captions;
    for (QAction* item : ui(*main).CodePages()->actions()) {
        captions.push_back(item->text());
    }
    EXPECT_EQ(captions, (std::vector<QString>{
                            "简体中文 (GBK, 936)", "繁体中文 (Big5, 950)", "日文 (Shift-JIS, 932)",
                            "韩文 (EUC-KR, 949)", "中欧语言 (Windows-1250, 1250)",
                            "西里尔文 (Windows-1251, 1251)", "西欧语言 (Windows-1252, 1252)"}));
}

TEST_F(CodePageMenuTest, AChoiceAppliesToFilesAddedAfterwardsAndIsRemembered) {
    // The fixture's ID3v1 artist is the bytes B8 E8 CA D6.
    const std::string fixture = CADENZO_TEST_DATA_DIR "/media/gbk-id3v1.mp3";
    std::filesystem::copy_file(fixture, path("before.mp3"));
    std::filesystem::copy_file(fixture, path("after.mp3"));
    main->commands().AddDropped({path("before.mp3")});
    ASSERT_EQ(model.count(), 1);
    EXPECT_EQ(model.entry(0).Artist, "\xE6\xAD\x8C\xE6\x89\x8B"); // GBK

    ui(*main).CodePages()->item(950)->trigger();
    EXPECT_EQ(checkedPages(), std::vector<int>{950});
    EXPECT_EQ(platform::IniFile(paths.configFile).readInteger("Setting", "CodePage", 0), 950);
    EXPECT_EQ(model.entry(0).Artist, "\xE6\xAD\x8C\xE6\x89\x8B"); // not read again

    main->commands().AddDropped({path("after.mp3")});
    ASSERT_EQ(model.count(), 2);
    EXPECT_EQ(model.entry(1).Artist, "\xE8\xB2\x89\xE5\xBF\x92"); // Big5

    restart(readFile(paths.configFile));
    EXPECT_EQ(checkedPages(), std::vector<int>{950});
}

} // namespace
} // namespace cadenzo::apptest
