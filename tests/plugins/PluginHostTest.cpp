// The host: slots and result codes of loading and unloading, what a
// plug-in's record is given, which plug-in claims a file, and what the host
// refuses to load.

#include "plugins/PluginHost.h"

#include "PluginTestSupport.h"
#include "mediainfo/TextCodec.h"

#include <dlfcn.h>
#include <fstream>
#include <iterator>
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

// A library whose record this host cannot drive is refused with 5 and
// released, without being called (not even Init): another version, or a
// function the host or the player calls left out.
TEST_F(PluginHostTest, ARecordOfAnotherVersionOrWithoutItsFunctionsIsRefused) {
    for (const char* name : {"in_oldversion.so", "in_noplay.so"}) {
        SCOPED_TRACE(name);
        folder.add(testPlugin(name), name);
        EXPECT_EQ(host.LoadPlugin(name), plugins::kLoadNotAPlugin);
        EXPECT_EQ(host.FindPlugin(name), -1);
        EXPECT_EQ(dlopen(folder.file(name).c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    }
    ASSERT_EQ(host.LoadPlugin("in_tone.so"), plugins::kLoadOk);
    EXPECT_EQ(host.FindPlugin("in_tone.so"), 0);
}

// Each load is someone of its own: the same plug-in unloaded and loaded
// again into the same slot is another identity, and an unloaded one has no
// slot any more.
TEST_F(PluginHostTest, EachLoadHasAnIdentityOfItsOwn) {
    ASSERT_EQ(host.LoadPlugin("in_tone.so"), plugins::kLoadOk);
    const std::string tone = folder.tone("a.tone", 44100, 2, 16, 500);
    const player::TPluginId first = host.FindPluginForFile(tone).Id;
    EXPECT_NE(first, 0u);
    EXPECT_EQ(host.PluginSlot(first), 0);
    ASSERT_EQ(host.UnloadPlugin("in_tone.so"), plugins::kUnloadOk);
    EXPECT_EQ(host.PluginSlot(first), -1);
    ASSERT_EQ(host.LoadPlugin("in_tone.so"), plugins::kLoadOk);
    const player::TPluginId second = host.FindPluginForFile(tone).Id;
    EXPECT_NE(second, first);
    EXPECT_EQ(host.PluginSlot(second), 0);
    EXPECT_EQ(host.PluginSlot(first), -1);
    EXPECT_EQ(host.PluginSlot(0), -1);
}

// Bytes this process has read so far (read system calls of any kind).
uint64_t BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return 0;
}

// in_mpeg's file information is asked for every .mp1/.mp2/.mp3 on the UI
// thread, also for files the engine plays: it reads the headers and tags
// only. A 2 GB file (sparse: its frames, then a hole) is described from its
// first frames, without reading it through.
TEST_F(PluginHostTest, TheMpegPluginDescribesAHugeFileFromItsHeaders) {
    folder.add(shippedPlugin("in_mpeg.so"), "in_mpeg.so");
    ASSERT_EQ(host.LoadPlugin("in_mpeg.so"), plugins::kLoadOk);
    const std::string huge = folder.file("huge.mp2");
    std::filesystem::copy_file(mediaFile("tone-layer2.mp2"), huge);
    std::filesystem::resize_file(huge, uint64_t{2} << 30);

    const uint64_t before = BytesReadSoFar();
    const player::TPluginClaim claim = host.FindPluginForFile(huge);
    const uint64_t read = BytesReadSoFar() - before;
    EXPECT_EQ(claim.Index, 0);
    // No encoder's tag: the size and the first frames give hours, where
    // reading it through would have found one second of frames.
    EXPECT_GT(claim.LengthMs, 3600 * 1000);
    EXPECT_LT(read, uint64_t{8} << 20);
}

// Titles of .mp1/.mp2/.mp3 files through in_mpeg: legacy bytes (ID3v1, and
// ID3v2 frames of encoding 0) are decoded from the chosen code page like
// the readers' titles; UTF-16 frames are not touched by it.
TEST_F(PluginHostTest, MpegTitlesGoThroughTheCodePage) {
    folder.add(shippedPlugin("in_mpeg.so"), "in_mpeg.so");
    ASSERT_EQ(host.LoadPlugin("in_mpeg.so"), plugins::kLoadOk);
    std::ifstream in(mediaFile("tone-layer2.mp2"), std::ios::binary);
    const std::string audio((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string gbk = "\xc4\xe3\xba\xc3"; // 你好 in GBK
    auto id3v2 = [](int version, const std::string& frameId, const std::string& data) {
        std::string frame = frameId;
        const auto size = static_cast<uint32_t>(data.size());
        for (int shift : {24, 16, 8, 0}) {
            // Frame sizes are plain in 2.3 and sync-safe in 2.4; small sizes agree.
            frame += static_cast<char>(size >> shift & 0x7F);
        }
        frame += std::string(2, '\0');
        frame += data;
        std::string tag = "ID3";
        tag += static_cast<char>(version);
        tag += std::string(2, '\0');
        for (int shift : {21, 14, 7, 0}) {
            tag += static_cast<char>((frame.size() + 16) >> shift & 0x7F);
        }
        return tag + frame + std::string(16, '\0'); // and some padding
    };
    auto id3v1 = [](const std::string& title) {
        std::string tag = "TAG" + title;
        tag.resize(128, '\0');
        return tag;
    };
    auto file = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(folder.file(name), std::ios::binary) << bytes;
        return folder.file(name);
    };
    const std::string v1 = file("v1.mp2", audio + id3v1(gbk));
    const std::string v23 = file("v23.mp2", id3v2(3, "TIT2", std::string(1, '\0') + gbk) + audio);
    const std::string v24 =
        file("v24.mp2", id3v2(4, "TIT2", "\x01\xff\xfe\x60\x4f\x7d\x59") + audio);
    const std::string both =
        file("both.mp2", id3v2(3, "TIT2", std::string(1, '\0') + "Plain") + audio + id3v1(gbk));

    struct Case {
        std::string file;
        std::string title936;
        bool legacy; // changes with the code page
    };
    for (const Case& c : std::vector<Case>{{v1, "你好", true},
                                           {v23, "你好", true},
                                           {v24, "你好", false},
                                           {both, "Plain", false}}) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(mediainfo::setLegacyCodePage(936));
        const player::TPluginClaim claim = host.FindPluginForFile(c.file);
        EXPECT_EQ(claim.Index, 0);
        EXPECT_EQ(claim.Title, c.title936);
        ASSERT_TRUE(mediainfo::setLegacyCodePage(1252));
        EXPECT_EQ(host.FindPluginForFile(c.file).Title == c.title936, !c.legacy);
    }
    mediainfo::setLegacyCodePage(mediainfo::kDefaultLegacyCodePage);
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
