// The host: slots and result codes of loading and unloading, what a
// plug-in's record is given, which plug-in claims a file, and what the host
// refuses to load.

#include "PluginTestSupport.h"
#include "plugins/PluginHost.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace cadenzo::plugintest {
namespace {

using plugins::TInputPluginHost;

class PluginHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.add(testPlugin("in_tone.so"), "in_tone.so");
        ASSERT_TRUE(host.InitPluginHost());
    }
    PluginFolder folder;
    TInputPluginHost host{folder.path()};
};

TEST(PluginHostWithoutOutputTest, LoadingBeforeTheOutputIsReadyGives1) {
    PluginFolder folder;
    folder.add(testPlugin("in_tone.so"), "in_tone.so");
    TInputPluginHost host(folder.path());
    EXPECT_EQ(host.LoadPlugin("in_tone.so"), plugins::kLoadOutputNotReady);
}

TEST_F(PluginHostTest, EightSlotsFillInOrderAndAFreedSlotIsTakenFirst) {
    for (int i = 0; i < 9; ++i) {
        folder.add(testPlugin("in_tone.so"), "tone" + std::to_string(i) + ".so");
    }
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(host.LoadPlugin("tone" + std::to_string(i) + ".so"), plugins::kLoadOk) << i;
        EXPECT_EQ(host.FindPlugin("tone" + std::to_string(i) + ".so"), i);
    }
    EXPECT_EQ(host.LoadPlugin("tone8.so"), plugins::kLoadNoFreeSlot);
    EXPECT_EQ(host.FindPlugin("tone8.so"), -1);

    EXPECT_EQ(host.UnloadPlugin("tone0.so"), plugins::kUnloadOk);
    EXPECT_EQ(host.PluginModule(0), nullptr);
    EXPECT_EQ(host.GetPluginInfo(0).FileName, "");
    ASSERT_EQ(host.LoadPlugin("tone8.so"), plugins::kLoadOk);
    EXPECT_EQ(host.FindPlugin("tone8.so"), 0);
}

TEST_F(PluginHostTest, TheSameNameTwiceIsRefusedADifferentlyCasedOneTakesASlot) {
    folder.add(testPlugin("in_tone.so"), "IN_TONE.so");
    EXPECT_EQ(host.LoadPlugin("in_tone.so"), plugins::kLoadOk);
    EXPECT_EQ(host.LoadPlugin("in_tone.so"), plugins::kLoadAlreadyLoaded);
    EXPECT_EQ(host.LoadPlugin("IN_TONE.so"), plugins::kLoadOk);
    EXPECT_EQ(host.FindPlugin("in_tone.so"), 0);
    EXPECT_EQ(host.FindPlugin("IN_TONE.so"), 1);
    EXPECT_EQ(host.FindPlugin("In_Tone.so"), -1);
}

TEST_F(PluginHostTest, ALoadedPluginIsDescribedAndGivenTheHostsMembers) {
    ASSERT_EQ(host.LoadPlugin("in_tone.so"), plugins::kLoadOk);
    const plugins::TPluginInfo info = host.GetPluginInfo(0);
    EXPECT_EQ(info.FileName, "in_tone.so");
    EXPECT_EQ(info.Version, CADENZO_IN_MODULE_VERSION);
    EXPECT_EQ(info.Description, "Cadenzo test tone generator");
    EXPECT_EQ(info.Extensions, "TONE;TNX"); // the first list only
    EXPECT_EQ(info.Seekable, 1);
    EXPECT_NE(info.LibHandle, nullptr);

    In_Module* record = host.PluginRecord(0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->hMainWindow, reinterpret_cast<void*>(host.HostWindowHandle()));
    EXPECT_EQ(record->hDllInstance, info.LibHandle);
    EXPECT_EQ(record->outMod, host.Output().Module());
    EXPECT_EQ(record->SAGetMode(), 0);
    EXPECT_EQ(record->VSAGetMode(nullptr, nullptr), 0);
    EXPECT_EQ(record->dsp_isactive(), 0);
    short samples[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(record->dsp_dosamples(samples, 4, 16, 2, 44100), 4);
    EXPECT_EQ(samples[7], 8);

    // Free or out-of-range slots describe nothing.
    for (int index : {-1, 1, 8}) {
        EXPECT_EQ(host.GetPluginInfo(index).FileName, "");
        EXPECT_EQ(host.PluginModule(index), nullptr);
    }
}

TEST_F(PluginHostTest, WhatIsNotAPluginInThePluginFolderIsRefused) {
    folder.add(testPlugin("in_noentry.so"), "in_noentry.so");
    folder.add(testPlugin("in_tone.so"), "elsewhere.so");
    ASSERT_EQ(mkdir(folder.file("folder.so").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(folder.file("fifo.so").c_str(), 0600), 0);
    std::ofstream(folder.file("text.so")) << "not a library\n";
    const std::string sub = folder.file("folder.so");
    std::filesystem::copy_file(testPlugin("in_tone.so"), sub + "/in_tone.so");

    struct Case {
        std::string name;
        int result;
    };
    for (const Case& c : std::vector<Case>{
             {"in_noentry.so", plugins::kLoadNotAPlugin},
             {"text.so", plugins::kLoadLibraryFailed},
             {"missing.so", plugins::kLoadLibraryFailed},
             {"folder.so", plugins::kLoadLibraryFailed},
             {"fifo.so", plugins::kLoadLibraryFailed}, // refused at once, never opened
             {"folder.so/in_tone.so", plugins::kLoadLibraryFailed},
             {"../" + std::filesystem::path(folder.path()).filename().string() + "/elsewhere.so",
              plugins::kLoadLibraryFailed},
             {"..", plugins::kLoadLibraryFailed},
             {"", plugins::kLoadLibraryFailed},
             {testPlugin("in_tone.so"), plugins::kLoadLibraryFailed},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host.LoadPlugin(c.name), c.result);
        EXPECT_EQ(host.FindPlugin(c.name), -1);
    }
    // The library without the entry symbol was released again.
    EXPECT_EQ(dlopen(folder.file("in_noentry.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_EQ(host.LoadPlugin("elsewhere.so"), plugins::kLoadOk);
    EXPECT_EQ(host.FindPlugin("elsewhere.so"), 0); // nothing before took a slot
}

TEST_F(PluginHostTest, ThePluginInUseCannotBeUnloadedUntilReleased) {
    ASSERT_EQ(host.LoadPlugin("in_tone.so"), plugins::kLoadOk);
    EXPECT_EQ(host.UnloadPlugin("other.so"), plugins::kUnloadNotLoaded);

    struct Case {
        int index;
        int result;
        int active;
    };
    for (const Case& c : {Case{1, -1, -1}, Case{8, -1, -1}, Case{-2, -1, -1}, Case{0, 0, 0}}) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(host.SelectPlugin(c.index), c.result);
        EXPECT_EQ(host.ActivePlugin(), c.active);
    }
    EXPECT_EQ(host.UnloadPlugin("in_tone.so"), plugins::kUnloadInUse);
    EXPECT_EQ(host.FindPlugin("in_tone.so"), 0);

    // The output's release message, or the player's SelectPlugin(-1).
    platform::MessageWindow::postMessage(host.HostWindowHandle(), plugins::WM_ReleasePlugin, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return host.ActivePlugin() == -1; }));
    EXPECT_EQ(host.UnloadPlugin("in_tone.so"), plugins::kUnloadOk);
    EXPECT_EQ(dlopen(folder.file("in_tone.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(ExtensionKeyTest, TheKeyIsTheUpperCasedExtensionCutToThreeCharacters) {
    struct Case {
        const char* path;
        const char* key;
    };
    for (const Case& c : {Case{"/music/song.flac", "FLA"}, Case{"song.Mp3", "MP3"},
                          Case{"a.b.tone", "TON"}, Case{"/dir.x/noext", ""}, Case{"noext", ""},
                          Case{"trailing.", ""}, Case{"/a/.hidden", "HID"}}) {
        EXPECT_EQ(plugins::ExtensionKey(c.path), c.key) << c.path;
    }
}

// Which plug-in claims a file: the key is looked for in the first list of
// each loaded plug-in's extensions, in slot order, and the first whose
// GetFileInfo reports a length above 0 claims it.
TEST_F(PluginHostTest, AFileIsClaimedByTheFirstCandidateThatReportsALength) {
    folder.add(testPlugin("in_zerolength.so"), "in_zerolength.so");
    folder.add(shippedPlugin("in_mpeg.so"), "in_mpeg.so");
    ASSERT_EQ(host.LoadPlugin("in_zerolength.so"), plugins::kLoadOk); // slot 0, length 0
    ASSERT_EQ(host.LoadPlugin("in_tone.so"), plugins::kLoadOk);       // slot 1
    ASSERT_EQ(host.LoadPlugin("in_mpeg.so"), plugins::kLoadOk);       // slot 2

    const std::string mp = folder.file("layer2.mp");
    std::filesystem::copy_file(mediaFile("tone-layer2.mp2"), mp);
    folder.tone("a.tone", 44100, 2, 16, 1500);
    folder.tone("b.TN", 22050, 1, 8, 700);
    folder.tone("c.tnz", 44100, 2, 16, 900); // only the second list names TNZ
    folder.tone("d", 44100, 2, 16, 900);

    struct Case {
        std::string file;
        int index;
        std::string title;
        int lengthMs;
    };
    for (const Case& c : std::vector<Case>{
             {folder.file("a.tone"), 1, "Tone a.tone", 1500},
             {folder.file("b.TN"), 1, "Tone b.TN", 700},
             {folder.file("c.tnz"), -1, "", 0},
             {folder.file("d"), -1, "", 0},
             {mp, 2, "layer2", 1000}, // MP occurs in MP1;MP2;MP3
             {folder.file("missing.tone"), -1, "", 0},
         }) {
        SCOPED_TRACE(c.file);
        const player::TPluginClaim claim = host.FindPluginForFile(c.file);
        EXPECT_EQ(claim.Index, c.index);
        EXPECT_EQ(claim.Title, c.title);
        if (c.file == mp) {
            EXPECT_NEAR(claim.LengthMs, c.lengthMs, 30); // the encoder's padding
        } else {
            EXPECT_EQ(claim.LengthMs, c.lengthMs);
        }
    }
}

// The path travels in a 256-byte buffer: a longer one is passed over whole
// rather than cut to a different file's name.
TEST_F(PluginHostTest, APathThatDoesNotFitThePathBufferIsPassedOver) {
    ASSERT_EQ(host.LoadPlugin("in_tone.so"), plugins::kLoadOk);
    std::string dir = folder.path();
    while (dir.size() < 200) {
        dir += "/abcdefghijklmnopqrstuvwxyz";
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    }
    auto toneOfPathLength = [&](size_t length) {
        const std::string name = std::string(length - dir.size() - 1 - 5, 'x') + ".tone";
        const std::string path = dir + "/" + name;
        std::ofstream(path) << "44100 2 16 1000\n";
        EXPECT_EQ(path.size(), length);
        return path;
    };
    EXPECT_EQ(host.FindPluginForFile(toneOfPathLength(255)).Index, 0);
    EXPECT_EQ(host.FindPluginForFile(toneOfPathLength(256)).Index, -1);
}

} // namespace
} // namespace cadenzo::plugintest
