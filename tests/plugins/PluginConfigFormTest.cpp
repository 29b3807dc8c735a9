// The plug-in configuration window driven through its real widgets, its
// boxes answered from a script; and the Plugins section of Config.Ini.

#include "plugins/PluginConfigForm.h"

#include "PluginTestSupport.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/ScriptedDialogs.h"
#include "player/PlayerTypes.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginSettings.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

namespace cadenzo::plugintest {
namespace {

using plugins::TPluginConfigForm;

// Drives the configuration window and the settings functions against a real plug-in host working
// on a temporary folder, into which the tests put the plug-in files they need. The window tests
// click a button, take back the text of the box it raised, then compare the grid, the loaded count
// and the recorded change callbacks. The settings tests let RestorePlugins or SavePlugins work on
// a temporary Config.Ini and read its keys back. Files must be in the folder before the window is
// shown or the plug-ins are restored, because that is when the folder's contents matter.
class PluginConfigFormTest : public ::testing::Test {
protected:
    // The host must be initialised before anything is loaded: without InitPluginHost a load is
    // refused with "Output plug-in is not ready", as the first test shows on a second host.
    void SetUp() override {
        ASSERT_TRUE(host.InitPluginHost());
        form =
            std::make_unique<TPluginConfigForm>(host, dialogs, playerWindow.handle(), false,
                                                [this](bool first) { changes.push_back(first); });
    }
    // Clicks `button` and returns the text of the box it showed, if any.
    std::string click(QPushButton* button) {
        // The scripted dialogs keep their boxes for the whole test, so a click that shows nothing
        // is recognised by an unchanged count. Looking at back() alone would return the text of an
        // earlier click's box.
        const size_t before = dialogs.boxes().size();
        button->click();
        if (dialogs.boxes().size() == before) {
            return "";
        }
        EXPECT_EQ(dialogs.boxes().back().caption, "Confirm");
        EXPECT_EQ(dialogs.boxes().back().buttons, platform::MessageButtons::Ok);
        return dialogs.boxes().back().text;
    }
    void selectListItem(const std::string& name) {
        const auto items =
            form->PluginList->findItems(QString::fromStdString(name), Qt::MatchExactly);
        // A failed ASSERT leaves just this helper, not the test that called it, so the clicks that
        // follow would then act on the previous selection.
        ASSERT_EQ(items.size(), 1) << name;
        form->PluginList->setCurrentItem(items.first());
    }
    // Gives column 0 of every row, with "" for a row that has no cell, so a comparison fixes the
    // number of rows and the position of the empty ones as well as the names.
    std::vector<std::string> gridNames() {
        std::vector<std::string> names;
        for (int row = 0; row < form->PluginGrid->rowCount(); ++row) {
            const QTableWidgetItem* cell = form->PluginGrid->item(row, 0);
            names.push_back(cell != nullptr ? cell->text().toStdString() : "");
        }
        return names;
    }

    // The order of declaration matters: host is built from folder.path(), and form, declared after
    // host, dialogs and playerWindow, is destroyed before these objects it was given.
    PluginFolder folder;
    plugins::TInputPluginHost host{folder.path()};
    platform::ScriptedDialogs dialogs;
    platform::ScopedDialogs scoped{dialogs};
    RecordingWindow playerWindow;
    std::unique_ptr<TPluginConfigForm> form;
    std::vector<bool> changes;
};

TEST_F(PluginConfigFormTest, WithNothingToWorkOnEachButtonSaysSo) {
    form->show();
    EXPECT_EQ(form->windowTitle(), "Input plug-in Configuration");
    EXPECT_EQ(form->PluginList->count(), 0);
    EXPECT_EQ(click(form->btnLoad), "No plug-in to load");
    EXPECT_EQ(click(form->btnUnload), "No plug-ins are loaded");
    EXPECT_EQ(click(form->btnAbout), "No plug-ins to query are loaded");
    EXPECT_EQ(click(form->btnConfigure), "No plug-ins to configure are loaded");

    // This host deliberately never gets InitPluginHost. The file is added after the first window
    // was shown, so a second window is needed to list it at row 0.
    plugins::TInputPluginHost notReady(folder.path());
    folder.add(testPlugin("in_tone.so"), "in_tone.so");
    TPluginConfigForm other(notReady, dialogs, playerWindow.handle(), false);
    other.show();
    other.PluginList->setCurrentRow(0);
    const size_t before = dialogs.boxes().size();
    other.btnLoad->click();
    ASSERT_EQ(dialogs.boxes().size(), before + 1);
    EXPECT_EQ(dialogs.boxes().back().text, "Load denied : Output plug-in is not ready");
}

TEST_F(PluginConfigFormTest, LoadingAndUnloadingAnswerWithTheirMessages) {
    // One copy more than the eight slots hold: tone0 to tone7 fill them and tone8 is left to be
    // refused. With in_noentry.so and text.so the list shows 9 + 2 = 11 names; readme.txt is not
    // among them.
    for (int i = 0; i < 9; ++i) {
        folder.add(testPlugin("in_tone.so"), "tone" + std::to_string(i) + ".so");
    }
    folder.add(testPlugin("in_noentry.so"), "in_noentry.so");
    std::ofstream(folder.file("text.so")) << "not a library\n";
    std::ofstream(folder.file("readme.txt")) << "not listed\n";
    form->show(); // the list is filled each time the window opens
    EXPECT_EQ(form->PluginList->count(), 11);

    EXPECT_EQ(click(form->btnLoad), "Select plug-in to load first");
    selectListItem("in_noentry.so");
    EXPECT_EQ(click(form->btnLoad), "Load denied : Not a valid Winamp 2 input plug-in");
    selectListItem("text.so");
    EXPECT_EQ(click(form->btnLoad), "Load denied : Unknown Error");
    for (int i = 0; i < 8; ++i) {
        selectListItem("tone" + std::to_string(i) + ".so");
        EXPECT_EQ(click(form->btnLoad), "") << i;
        EXPECT_EQ(form->LoadedCount(), i + 1);
    }
    // Eight successful loads made eight callbacks; the refused ones before them made none.
    EXPECT_EQ(changes.size(), 8u);
    EXPECT_EQ(form->PluginGrid->item(0, 1)->text(), "Cadenzo test tone generator");
    EXPECT_EQ(form->PluginGrid->item(0, 2)->text(), "TONE;TNX");
    selectListItem("tone8.so");
    EXPECT_EQ(click(form->btnLoad), "Load denied : Max. number of plug-ins loaded");
    // All slots are full here too, yet the answer is "Already loaded before": the duplicate is
    // reported in preference to the lack of room.
    selectListItem("tone0.so");
    EXPECT_EQ(click(form->btnLoad), "Load denied : Already loaded before");

    EXPECT_EQ(click(form->btnUnload), "Select plug-in to unload first");
    EXPECT_EQ(click(form->btnAbout), "Select plug-in to query first");
    EXPECT_EQ(click(form->btnConfigure), "Select plug-in to configure first");

    // Selecting slot 2 puts tone2.so in use, and grid row 2 shows the same plug-in. The refused
    // unload must leave that row as it was.
    ASSERT_EQ(host.SelectPlugin(2), 0);
    form->PluginGrid->selectRow(2);
    EXPECT_EQ(click(form->btnUnload), "Cannot unload : Plug-in is in use");
    EXPECT_EQ(gridNames()[2], "tone2.so");
    ASSERT_EQ(host.UnloadPlugin("tone5.so"), plugins::kUnloadOk); // behind the window's back
    form->PluginGrid->selectRow(5);
    EXPECT_EQ(click(form->btnUnload), "Cannot unload : Plug-in is not loaded");
    EXPECT_EQ(click(form->btnAbout), ""); // the plug-in's own box, if any
    form->PluginGrid->selectRow(0);
    EXPECT_EQ(click(form->btnConfigure), "");

    // The last filled row is emptied alone; any other rebuilds the grid.
    form->PluginGrid->selectRow(7);
    EXPECT_EQ(click(form->btnUnload), "");
    // The count follows the grid, not the host: tone5.so still has its row although the host has
    // dropped it, so 8 - 1 gives 7 while the host holds six.
    EXPECT_EQ(form->LoadedCount(), 7);
    EXPECT_EQ(gridNames(), (std::vector<std::string>{"tone0.so", "tone1.so", "tone2.so", "tone3.so",
                                                     "tone4.so", "tone5.so", "tone6.so", ""}));
    form->PluginGrid->selectRow(0);
    EXPECT_EQ(click(form->btnUnload), "");
    // Emptying row 0 rebuilds the grid from the host, which also removes the stale tone5.so: the
    // count falls from 7 to 5, and the remaining names move up without gaps.
    EXPECT_EQ(form->LoadedCount(), 5);
    EXPECT_EQ(gridNames(), (std::vector<std::string>{"tone1.so", "tone2.so", "tone3.so", "tone4.so",
                                                     "tone6.so", "", "", ""}));
    // Eight loads and the two unloads made through the window; neither the refusals nor the direct
    // call to host.UnloadPlugin added one.
    EXPECT_EQ(changes.size(), 10u);
}

TEST_F(PluginConfigFormTest, PluginFirstIsPostedToThePlayer) {
    EXPECT_FALSE(form->PluginFirst->isChecked());
    form->PluginFirst->click();
    form->PluginFirst->click();
    ASSERT_TRUE(waitUntil([&] { return playerWindow.count(player::WM_PluginFirst) == 2; }));
    EXPECT_EQ(playerWindow.posted[0].lParam, 1);
    EXPECT_EQ(playerWindow.posted[1].lParam, 0);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

class PluginSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.InitPluginHost());
        for (const char* name : {"a.so", "b.so", "c.so"}) {
            folder.add(testPlugin("in_tone.so"), name);
        }
    }
    std::string read(const std::string& key) {
        return platform::IniFile(config).readString("Plugins", key, "<none>");
    }
    // config is initialised from settingsDir and host from folder, so both directories must be
    // declared ahead of them.
    PluginFolder folder;
    QTemporaryDir settingsDir;
    std::string config = settingsDir.filePath("Config.Ini").toStdString();
    plugins::TInputPluginHost host{folder.path()};
};

TEST_F(PluginSettingsTest, AFirstStartLoadsEveryPluginAndWritesTheSection) {
    // No Config.Ini exists yet. The return value is the PluginFirst setting, not success, so false
    // is the expected default here.
    EXPECT_FALSE(plugins::RestorePlugins(host, config));
    EXPECT_EQ(host.FindPlugin("a.so"), 0);
    EXPECT_EQ(host.FindPlugin("c.so"), 2);
    // Keys count from 1 and slots from 0: slot 0 is written as Plugin1 and slot 2 as Plugin3.
    EXPECT_EQ(read("Count"), "3");
    EXPECT_EQ(read("Plugin1"), "a.so");
    EXPECT_EQ(read("Plugin3"), "c.so");
    EXPECT_EQ(read("PluginFirst"), "0");
}

TEST_F(PluginSettingsTest, TheSectionDecidesWhatIsLoadedAndDropsWhatHasGone) {
    struct Case {
        std::vector<std::string> lines;
        std::vector<std::string> loaded; // by slot
        std::string count;
        bool pluginFirst;
    };
    // Count=0 loads nothing, unlike a missing section, which loads everything. In the second case
    // gone.so has no file, so Count is rewritten from 2 to 1. In the third, Plugin3 lies beyond
    // Count=2 and is ignored, and b.so comes before a.so because the section's order decides the
    // slots.
    for (const Case& c : std::vector<Case>{
             {{"Count=0", "PluginFirst=1"}, {}, "0", true},
             {{"Count=2", "Plugin1=c.so", "Plugin2=gone.so"}, {"c.so"}, "1", false},
             {{"Count=2", "Plugin1=b.so", "Plugin2=a.so", "Plugin3=c.so"},
              {"b.so", "a.so"},
              "2",
              false},
         }) {
        std::ofstream out(config);
        out << "[Plugins]\n";
        for (const std::string& line : c.lines) {
            out << line << "\n";
        }
        // Closing flushes the lines to disk; RestorePlugins below opens the file by its path and
        // could otherwise find it incomplete.
        out.close();
        // A new host for each case, so that plug-ins loaded by the previous one do not occupy
        // slots.
        plugins::TInputPluginHost fresh(folder.path());
        ASSERT_TRUE(fresh.InitPluginHost());
        EXPECT_EQ(plugins::RestorePlugins(fresh, config), c.pluginFirst);
        std::vector<std::string> loaded;
        for (int slot = 0; slot < plugins::kPluginSlots; ++slot) {
            if (!fresh.GetPluginInfo(slot).FileName.empty()) {
                loaded.push_back(fresh.GetPluginInfo(slot).FileName);
            }
        }
        EXPECT_EQ(loaded, c.loaded);
        EXPECT_EQ(read("Count"), c.count);
        if (c.count == "1") {
            EXPECT_EQ(read("Plugin2"), ""); // the plug-in that has gone is dropped
        }
    }
}

// A plug-in whose file is there but fails to load (a library it needs is
// missing today) stays named, through later saves, and is tried again at the
// next start; only one whose file has gone is dropped.
TEST_F(PluginSettingsTest, APluginThatFailsToLoadIsKeptAndTriedAgain) {
    std::ofstream(folder.file("broken.so")) << "not a library\n";
    std::ofstream(config)
        << "[Plugins]\nCount=3\nPlugin1=broken.so\nPlugin2=gone.so\nPlugin3=a.so\n";
    EXPECT_FALSE(plugins::RestorePlugins(host, config));
    EXPECT_EQ(host.FindPlugin("a.so"), 0);
    // One loaded plus one kept for a retry makes 2. Loaded plug-ins are written first, so
    // broken.so moves from Plugin1 to Plugin2, and the third key is blanked.
    EXPECT_EQ(read("Count"), "2");
    EXPECT_EQ(read("Plugin1"), "a.so");
    EXPECT_EQ(read("Plugin2"), "broken.so");
    EXPECT_EQ(read("Plugin3"), "");

    // Loading another in the configuration window keeps it named.
    ASSERT_EQ(host.LoadPlugin("b.so"), plugins::kLoadOk);
    // The failed name travels with the host, so a plain save writes it again, after the loaded
    // a.so and b.so.
    plugins::SavePlugins(host, false, config);
    EXPECT_EQ(read("Count"), "3");
    EXPECT_EQ(read("Plugin3"), "broken.so");

    // The next start: mended meanwhile, it loads.
    folder.add(testPlugin("in_tone.so"), "broken.so");
    plugins::TInputPluginHost next(folder.path());
    ASSERT_TRUE(next.InitPluginHost());
    plugins::RestorePlugins(next, config);
    // Slots follow the saved order a.so, b.so, broken.so. Once loaded it must leave the retry
    // list, or the next save would name it twice and Count would become 4.
    EXPECT_EQ(next.FindPlugin("broken.so"), 2);
    EXPECT_TRUE(next.RetryLater().empty());
    EXPECT_EQ(read("Count"), "3");
}

TEST_F(PluginSettingsTest, SavingWritesTheSlotsInOrder) {
    // Loaded against alphabetical order, so that the keys can be seen to follow the slots rather
    // than the names.
    ASSERT_EQ(host.LoadPlugin("b.so"), plugins::kLoadOk);
    ASSERT_EQ(host.LoadPlugin("a.so"), plugins::kLoadOk);
    plugins::SavePlugins(host, true, config);
    EXPECT_EQ(read("Count"), "2");
    EXPECT_EQ(read("Plugin1"), "b.so");
    EXPECT_EQ(read("Plugin2"), "a.so");
    EXPECT_EQ(read("PluginFirst"), "1");
    ASSERT_EQ(host.UnloadPlugin("b.so"), plugins::kUnloadOk);
    plugins::SavePlugins(host, false, config);
    EXPECT_EQ(read("Count"), "1");
    EXPECT_EQ(read("Plugin1"), "a.so");
    // The shorter list must blank the key it no longer uses; otherwise a.so would stand under both
    // Plugin1 and Plugin2.
    EXPECT_EQ(read("Plugin2"), "");
}

} // namespace
} // namespace cadenzo::plugintest
