// The output plug-ins write into, on the real engine through SDL's dummy
// driver: prebuffering and the start of output, the ring buffer's limits,
// stall versus end, times, flushing, volume and pan, and what it posts.

#include "plugins/OutputEmulator.h"

#include "PluginTestSupport.h"
#include "platform/Dialogs.h"
#include "platform/ScriptedDialogs.h"
#include "player/PlayerTypes.h"

#include <numeric>
#include <thread>

namespace cadenzo::plugintest {
namespace {

using plugins::kRingBufferBytes;
using plugins::TOutputEmulator;

class OutputEmulatorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_TRUE(player::LoadBASSLibrary(player::LibraryFolder(), "libbass.so"));
        ASSERT_TRUE(player::Bass().BASS_Init(-1, 44100, 0, nullptr));
        ASSERT_TRUE(player::Bass().BASS_Start());
    }
    static void TearDownTestSuite() { player::FreeBASSLibrary(); }

    void SetUp() override {
        output.SetPlayerWindow(playerWindow.handle());
        output.Init();
    }

    // Writes `count` bytes of a counting pattern in blocks of at most `block`.
    void write(uint32_t count, uint32_t block = 4096) {
        std::vector<char> data(block);
        while (count > 0) {
            const uint32_t n = std::min(count, block);
            for (uint32_t i = 0; i < n; ++i) {
                data[i] = static_cast<char>(next_++);
            }
            ASSERT_EQ(out->Write(data.data(), static_cast<int>(n)), 0);
            count -= n;
        }
    }
    // What the engine would receive for a request of `length` bytes.
    uint32_t read(uint32_t length, std::vector<uint8_t>* bytes = nullptr) {
        std::vector<uint8_t> buffer(length);
        const uint32_t result =
            TOutputEmulator::StreamCallback()(output.Stream(), buffer.data(), length, &output);
        if (bytes != nullptr) {
            buffer.resize(result & ~BASS_STREAMPROC_END);
            *bytes = buffer;
        }
        return result;
    }
    int activity() { return player::Bass().BASS_ChannelIsActive(output.Stream()); }

    platform::ScriptedDialogs dialogs;
    platform::ScopedDialogs scoped{dialogs};
    RecordingWindow playerWindow;
    TOutputEmulator output;
    Out_Module* out = output.Module();
    uint8_t next_ = 0;
};

TEST_F(OutputEmulatorTest, TheRecordDescribesTheEmulator) {
    EXPECT_EQ(out->version, 0x10);
    EXPECT_STREQ(out->description, "BASS Winamp output plug-in emulator");
    EXPECT_EQ(out->id, 65537);
    EXPECT_EQ(out->hDllInstance, nullptr);
}

TEST_F(OutputEmulatorTest, OpenPreparesAStreamOfTheFormatAndNamesIt) {
    struct Case {
        int rate, channels, bits;
        uint32_t prebuffer;
        bool eightBit;
    };
    for (const Case& c : {Case{44100, 2, 16, 35280, false}, // 4 * 44100 * 0.2
                          Case{22050, 1, 8, 4410, true}}) { // 1 * 22050 * 0.2
        SCOPED_TRACE(c.rate);
        ASSERT_EQ(out->Open(c.rate, c.channels, c.bits, -1, -1), 0);
        EXPECT_EQ(output.PrebufferBytes(), c.prebuffer);
        EXPECT_TRUE(output.Prebuffering());
        const uint32_t flags = player::Bass().BASS_ChannelGetFlags(output.Stream());
        EXPECT_EQ((flags & BASS_SAMPLE_8BITS) != 0, c.eightBit);
        const HSTREAM stream = output.Stream();
        ASSERT_TRUE(waitUntil([&] { return playerWindow.count(player::WM_OutputChannel) > 0; }));
        EXPECT_EQ(playerWindow.posted.back().wParam, stream);
        playerWindow.posted.clear();
        out->Close();
        EXPECT_EQ(output.Stream(), 0u);
    }
}

// Output starts once 400 ms are buffered, or earlier when only 8192 bytes
// are left free; the stream is started by HostWindow, not by Write.
TEST_F(OutputEmulatorTest, PrebufferingEndsAtTwicePrebufferOrWhenNearlyFull) {
    struct Case {
        int rate, channels, bits;
        uint32_t startsAt;
    };
    for (const Case& c : {Case{44100, 2, 16, 2 * 35280}, Case{22050, 1, 8, 2 * 4410},
                          Case{96000, 2, 16, kRingBufferBytes - 8192}}) {
        SCOPED_TRACE(c.rate);
        ASSERT_EQ(out->Open(c.rate, c.channels, c.bits, -1, -1), 0);
        write(c.startsAt - 4);
        EXPECT_TRUE(output.Prebuffering());
        EXPECT_EQ(activity(), BASS_ACTIVE_STOPPED);
        write(4);
        EXPECT_FALSE(output.Prebuffering());
        EXPECT_EQ(activity(), BASS_ACTIVE_STOPPED);
        ASSERT_TRUE(waitUntil([&] { return playerWindow.count(player::WM_OutputStarted) == 1; }));
        EXPECT_NE(activity(), BASS_ACTIVE_STOPPED);
        const auto* info =
            reinterpret_cast<const player::TPlayInfo*>(playerWindow.posted.back().lParam);
        EXPECT_EQ(info->SampleRate, static_cast<uint32_t>(c.rate));
        EXPECT_EQ(info->Channels, c.channels);
        EXPECT_EQ(info->BitsPerSample, c.bits);
        playerWindow.posted.clear();
        out->Close();
    }
}

TEST_F(OutputEmulatorTest, TheBufferNeverFillsCompletely) {
    ASSERT_EQ(out->Open(44100, 2, 16, -1, -1), 0);
    EXPECT_EQ(out->CanWrite(), static_cast<int>(kRingBufferBytes) - 1);
    std::vector<char> full(kRingBufferBytes);
    EXPECT_EQ(out->Write(full.data(), static_cast<int>(kRingBufferBytes)), 1); // exactly Free
    EXPECT_EQ(out->GetWrittenTime(), 0);
    EXPECT_EQ(out->Write(full.data(), static_cast<int>(kRingBufferBytes) - 1), 0);
    EXPECT_EQ(out->CanWrite(), 0);
    EXPECT_EQ(out->Write(full.data(), 1), 1);

    // The refusals are shown on the UI thread, once each.
    ASSERT_TRUE(waitUntil([&] { return dialogs.boxes().size() == 2; }));
    for (const auto& box : dialogs.boxes()) {
        EXPECT_EQ(box.text, "Write error : No Space");
        EXPECT_EQ(box.caption, "Error");
        EXPECT_EQ(box.buttons, platform::MessageButtons::OkCancel);
    }
}

// Bytes come out as they went in, across the buffer's end, and a write that
// ends exactly at the end continues at the start.
TEST_F(OutputEmulatorTest, BytesComeOutInOrderAcrossTheBuffersEnd) {
    ASSERT_EQ(out->Open(44100, 2, 16, -1, -1), 0);
    write(50000);
    ASSERT_EQ(read(50000), 50000u);
    write(kRingBufferBytes - 50000); // ends exactly at the buffer's end
    EXPECT_EQ(out->CanWrite(), static_cast<int>(50000 - 1));
    write(1000); // from the start again
    std::vector<uint8_t> bytes;
    ASSERT_EQ(read(kRingBufferBytes - 50000 + 1000, &bytes), kRingBufferBytes - 50000 + 1000);
    for (size_t i = 0; i < bytes.size(); ++i) {
        ASSERT_EQ(bytes[i], static_cast<uint8_t>(50000 + i)) << i;
    }
}

// Running dry before the plug-in reported its end is a stall: what is there
// comes without the end mark. Only once the end was reported does the
// stream end, when the buffer is empty.
TEST_F(OutputEmulatorTest, ADryBufferStallsUntilTheEndWasReported) {
    ASSERT_EQ(out->Open(44100, 2, 16, -1, -1), 0);
    write(1000);
    EXPECT_EQ(read(4000), 1000u);
    EXPECT_EQ(read(4000), 0u);
    write(400);
    platform::MessageWindow::postMessage(output.HostWindowHandle(), player::WM_PluginEOF, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return output.EndOfInput(); }));
    ASSERT_TRUE(waitUntil([&] { return playerWindow.count(player::WM_PluginEOF) == 1; }));
    EXPECT_EQ(read(100), 100u);
    EXPECT_EQ(read(4000), 300u | BASS_STREAMPROC_END);
    EXPECT_EQ(read(4000), BASS_STREAMPROC_END);
}

// The output passes on only the notifications of the plug-in run under way,
// each carrying it: an end or a start posted before the player moved on to
// the next run (another file, even through the same plug-in) marks nothing
// and reaches nobody. A plug-in's end is stamped with its run when posted.
TEST_F(OutputEmulatorTest, OnlyNotificationsOfTheRunUnderWayArePassedOn) {
    void* hostWindow = reinterpret_cast<void*>(output.HostWindowHandle());
    output.SetRun(7);
    ASSERT_EQ(out->Open(44100, 2, 16, -1, -1), 0);
    write(2 * 35280); // the start of run 7's output is queued
    ASSERT_EQ(CadenzoPostMessage(hostWindow, CADENZO_WM_PLUGIN_EOF, 0, 0), 1);
    // The player moves on before HostWindow has seen either.
    out->Close();
    output.SetRun(8);
    ASSERT_EQ(out->Open(44100, 2, 16, -1, -1), 0);
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(playerWindow.count(player::WM_OutputStarted), 0u);
    EXPECT_EQ(playerWindow.count(player::WM_PluginEOF), 0u);
    EXPECT_FALSE(output.EndOfInput());
    EXPECT_EQ(activity(), BASS_ACTIVE_STOPPED) << "a stale start must not start the new stream";

    write(2 * 35280);
    ASSERT_TRUE(waitUntil([&] { return playerWindow.count(player::WM_OutputStarted) == 1; }));
    EXPECT_EQ(playerWindow.posted.back().wParam, 8u);
    ASSERT_EQ(CadenzoPostMessage(hostWindow, CADENZO_WM_PLUGIN_EOF, 0, 0), 1);
    ASSERT_TRUE(waitUntil([&] { return playerWindow.count(player::WM_PluginEOF) == 1; }));
    EXPECT_EQ(playerWindow.posted.back().wParam, 8u);
    EXPECT_TRUE(output.EndOfInput());
}

TEST_F(OutputEmulatorTest, TimesCountFromTheLastFlush) {
    ASSERT_EQ(out->Open(8000, 1, 8, -1, -1), 0); // 8000 bytes per second
    EXPECT_EQ(out->GetOutputTime(), 0);
    struct Step {
        uint32_t bytes;
        int writtenMs;
    };
    for (const Step& s : {Step{4, 0}, // 0.5 ms, halves to even
                          Step{8, 2}, // 12 bytes: 1.5 ms
                          Step{8, 2}, // 20 bytes: 2.5 ms
                          Step{7980, 1000}}) {
        write(s.bytes);
        EXPECT_EQ(out->GetWrittenTime(), s.writtenMs) << s.bytes;
    }
    out->Flush(30000);
    EXPECT_EQ(out->GetOutputTime(), 30000);
    EXPECT_EQ(out->GetWrittenTime(), 30000);
    EXPECT_EQ(out->CanWrite(), static_cast<int>(kRingBufferBytes) - 1);
    write(8000);
    EXPECT_EQ(out->GetWrittenTime(), 31000);
}

TEST_F(OutputEmulatorTest, AFlushWhilePausedWaitsForASeek) {
    ASSERT_EQ(out->Open(44100, 2, 16, -1, -1), 0);
    write(2 * 35280);
    ASSERT_TRUE(waitUntil([&] { return activity() == BASS_ACTIVE_PLAYING; }));
    EXPECT_EQ(out->Pause(1), 0);
    EXPECT_EQ(activity(), BASS_ACTIVE_PAUSED);
    const int canWrite = out->CanWrite();
    const int written = out->GetWrittenTime();

    out->Flush(5000); // no seek asked for: nothing changes
    EXPECT_EQ(out->CanWrite(), canWrite);
    EXPECT_EQ(out->GetWrittenTime(), written);
    EXPECT_EQ(activity(), BASS_ACTIVE_PAUSED);

    output.PrepareSeek();
    out->Flush(5000);
    EXPECT_FALSE(output.SeekPending());
    EXPECT_EQ(out->CanWrite(), static_cast<int>(kRingBufferBytes) - 1);
    EXPECT_EQ(out->GetWrittenTime(), 5000);
    EXPECT_EQ(activity(), BASS_ACTIVE_STOPPED);
    EXPECT_FALSE(output.Prebuffering()); // it was paused: no refill

    // Unpausing a stopped stream restarts it flushed.
    EXPECT_EQ(out->Pause(0), 0);
    EXPECT_TRUE(output.ResumePending());
    EXPECT_NE(activity(), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(out->Pause(1), 0);
    EXPECT_EQ(out->Pause(1), 1);
}

TEST_F(OutputEmulatorTest, AFlushWhilePlayingRefillsBeforeOutputStartsAgain) {
    ASSERT_EQ(out->Open(44100, 2, 16, -1, -1), 0);
    write(2 * 35280);
    ASSERT_TRUE(waitUntil([&] { return activity() == BASS_ACTIVE_PLAYING; }));
    out->Flush(12000);
    EXPECT_EQ(activity(), BASS_ACTIVE_STOPPED);
    EXPECT_TRUE(output.Prebuffering());
    EXPECT_EQ(out->GetWrittenTime(), 12000);
    write(2 * 35280);
    ASSERT_TRUE(waitUntil([&] { return playerWindow.count(player::WM_OutputStarted) == 2; }));
    EXPECT_NE(activity(), BASS_ACTIVE_STOPPED);
    // Started flushed: the output time counts from the flush time again.
    EXPECT_GE(out->GetOutputTime(), 12000);
    EXPECT_LT(out->GetOutputTime(), 12000 + 400 + 5000);
}

TEST_F(OutputEmulatorTest, VolumeAndPanAreMappedOntoTheEngine) {
    ASSERT_EQ(out->Open(44100, 2, 16, -1, -1), 0);
    struct PanCase {
        int pan;
        int enginePan;
    };
    for (const PanCase& c : {PanCase{128, 100}, PanCase{-64, -50}, PanCase{-128, -100},
                             PanCase{10, 8}}) { // 7.8125 rounds to 8
        out->SetPan(c.pan);
        int pan = 0;
        ASSERT_TRUE(
            player::Bass().BASS_ChannelGetAttributes(output.Stream(), nullptr, nullptr, &pan));
        EXPECT_EQ(pan, c.enginePan) << c.pan;
    }
    struct VolumeCase {
        int volume;
        int kept;
        int engineVolume; // the engine's stream volume is 0 to 100
    };
    for (const VolumeCase& c : {VolumeCase{300, 255, 100}, VolumeCase{128, 128, 50},
                                VolumeCase{-3, 0, 0}, VolumeCase{255, 255, 100}}) {
        out->SetVolume(c.volume);
        EXPECT_EQ(output.StreamVolume(), c.kept) << c.volume;
        int stream = -1;
        player::Bass().BASS_GetGlobalVolumes(nullptr, nullptr, &stream);
        EXPECT_EQ(stream, c.engineVolume) << c.volume;
    }
}

TEST_F(OutputEmulatorTest, SetInfoRecordsWhatIsGivenAndPostsIt) {
    plugins::SetInfoOnCurrentOutput(-1, -1, -1, 1);
    plugins::SetInfoOnCurrentOutput(128, -1, -1, 1);
    plugins::SetInfoOnCurrentOutput(-1, 32000, 1, 0);
    ASSERT_TRUE(waitUntil([&] { return playerWindow.count(plugins::WM_PluginInfo) == 2; }));
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(playerWindow.posted.size(), 2u); // the three -1s posted nothing
    const auto* info = reinterpret_cast<const player::TPlayInfo*>(playerWindow.posted[0].lParam);
    EXPECT_EQ(info, &output.PlayInfo());
    EXPECT_EQ(info->BitRate, 128);
    EXPECT_EQ(info->SampleRate, 32000u);
    EXPECT_EQ(info->Channels, 1);
}

// Boxes asked for on a plug-in's thread are shown later on the UI thread.
TEST_F(OutputEmulatorTest, BoxesAreShownOnTheUiThread) {
    std::thread pluginThread([this] {
        out->Config(nullptr);
        out->About(nullptr);
    });
    pluginThread.join();
    EXPECT_TRUE(dialogs.boxes().empty());
    ASSERT_TRUE(waitUntil([&] { return dialogs.boxes().size() == 2; }));
    EXPECT_EQ(dialogs.boxes()[0].text, "No configuration is needed.");
    EXPECT_EQ(dialogs.boxes()[1].text, "This is a Winamp output plug-in emulator using BASS");
    EXPECT_EQ(dialogs.boxes()[1].caption, "Confirm");
}

// Position of the first message `message` the player's window received; -1
// when none.
int IndexOf(const RecordingWindow& window, unsigned message) {
    for (size_t i = 0; i < window.posted.size(); ++i) {
        if (window.posted[i].message == message) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The end of input met before output started (a file shorter than the
// prebuffer, the last moments after a seek) starts it: what was written is
// played, and the player hears of the start before it hears of the end.
TEST_F(OutputEmulatorTest, TheEndOfInputStartsOutputThatHasNotStarted) {
    for (const bool afterASeek : {false, true}) {
        SCOPED_TRACE(afterASeek ? "after a seek" : "a short file");
        playerWindow.posted.clear();
        ASSERT_EQ(out->Open(44100, 2, 16, -1, -1), 0);
        if (afterASeek) {
            write(2 * 35280);
            ASSERT_TRUE(
                waitUntil([&] { return playerWindow.count(player::WM_OutputStarted) == 1; }));
            ASSERT_TRUE(waitUntil([&] { return out->GetOutputTime() > 0; }));
            out->Flush(2600);
            ASSERT_TRUE(output.Prebuffering());
        }
        playerWindow.posted.clear();
        write(20000); // about 113 ms: less than the prebuffer
        platform::MessageWindow::postMessage(output.HostWindowHandle(), player::WM_PluginEOF, 0, 0);
        ASSERT_TRUE(waitUntil([&] { return playerWindow.count(player::WM_PluginEOF) == 1; }));
        EXPECT_FALSE(output.Prebuffering());
        ASSERT_EQ(playerWindow.count(player::WM_OutputStarted), 1u);
        EXPECT_LT(IndexOf(playerWindow, player::WM_OutputStarted),
                  IndexOf(playerWindow, player::WM_PluginEOF));
        // The stream plays what was written, then ends by itself.
        ASSERT_TRUE(waitUntil([&] { return out->GetOutputTime() > (afterASeek ? 2600 : 0); }));
        ASSERT_TRUE(waitUntil([&] { return activity() == BASS_ACTIVE_STOPPED; }));
        out->Close();
    }
}

// A seek after the end of input: the end mark goes with what was flushed, so
// that a dry buffer before the plug-in reports its end again is a stall.
TEST_F(OutputEmulatorTest, AFlushForgetsTheEndOfInput) {
    ASSERT_EQ(out->Open(44100, 2, 16, -1, -1), 0);
    write(1000);
    platform::MessageWindow::postMessage(output.HostWindowHandle(), player::WM_PluginEOF, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return output.EndOfInput(); }));
    out->Flush(1000);
    EXPECT_FALSE(output.EndOfInput());
    write(400);
    EXPECT_EQ(read(4000), 400u);
    EXPECT_EQ(read(4000), 0u);
}

// The user's pause stands while a seek's refill completes: the stream stays
// silent until the unpause, whichever comes first of the unpause and the
// refill's end.
TEST_F(OutputEmulatorTest, APauseDuringASeeksRefillStands) {
    for (const bool unpauseBeforeTheRefillEnds : {false, true}) {
        SCOPED_TRACE(unpauseBeforeTheRefillEnds ? "unpaused during the refill"
                                                : "unpaused after the refill");
        ASSERT_EQ(out->Open(44100, 2, 16, -1, -1), 0);
        write(2 * 35280);
        ASSERT_TRUE(waitUntil([&] { return activity() == BASS_ACTIVE_PLAYING; }));
        out->Flush(3000); // the seek, while playing: a refill
        EXPECT_EQ(out->Pause(1), 0);
        playerWindow.posted.clear();
        if (unpauseBeforeTheRefillEnds) {
            EXPECT_EQ(out->Pause(0), 0);
            EXPECT_EQ(activity(), BASS_ACTIVE_STOPPED); // still refilling
        }
        write(2 * 35280);
        ASSERT_TRUE(waitUntil([&] { return playerWindow.count(player::WM_OutputStarted) == 1; }));
        if (!unpauseBeforeTheRefillEnds) {
            EXPECT_EQ(activity(), BASS_ACTIVE_STOPPED);
            EXPECT_EQ(out->GetOutputTime(), 3000);
            EXPECT_EQ(out->Pause(0), 0);
        }
        EXPECT_NE(activity(), BASS_ACTIVE_STOPPED);
        ASSERT_TRUE(waitUntil([&] { return out->GetOutputTime() > 3000; }));
        out->Close();
    }
}

// A plug-in that keeps writing without asking is refused each time, but
// while one "No Space" box is open no other joins it.
TEST_F(OutputEmulatorTest, OneNoSpaceBoxAtATime) {
    ASSERT_EQ(out->Open(44100, 2, 16, -1, -1), 0);
    std::vector<char> full(kRingBufferBytes);
    int depth = 0;
    size_t shownWhileOpen = 0;
    dialogs.onBox([&](const platform::ShownBox&) {
        if (++depth == 1) {
            // The plug-in's thread goes on flooding while the box is open,
            // and the box's own loop serves what it posts.
            std::thread pluginThread([&] {
                for (int i = 0; i < 5; ++i) {
                    out->Write(full.data(), static_cast<int>(kRingBufferBytes));
                }
            });
            pluginThread.join();
            waitUntil([] { return false; }, std::chrono::milliseconds(100));
            shownWhileOpen = dialogs.boxes().size();
        }
        --depth;
    });
    EXPECT_EQ(out->Write(full.data(), static_cast<int>(kRingBufferBytes)), 1);
    ASSERT_TRUE(waitUntil([&] { return !dialogs.boxes().empty(); }));
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(shownWhileOpen, 1u);
    EXPECT_EQ(dialogs.boxes().size(), 1u);
    dialogs.onBox({});
}

// While the stream holds sound yet to be heard it is playing, also through
// a stall; paused or stopped it is not.
TEST_F(OutputEmulatorTest, AStalledStreamIsStillPlaying) {
    ASSERT_EQ(out->Open(44100, 2, 16, -1, -1), 0);
    EXPECT_EQ(out->IsPlaying(), 0);
    write(2 * 35280);
    ASSERT_TRUE(waitUntil([&] { return activity() == BASS_ACTIVE_PLAYING; }));
    EXPECT_EQ(out->IsPlaying(), 1);
    // Nothing more is written: the stream drains the buffer and stalls.
    ASSERT_TRUE(waitUntil([&] { return activity() == BASS_ACTIVE_STALLED; }));
    EXPECT_EQ(out->IsPlaying(), 1);
    out->Pause(1);
    EXPECT_EQ(out->IsPlaying(), 0);
    out->Close();
    EXPECT_EQ(out->IsPlaying(), 0);
}

TEST_F(OutputEmulatorTest, NothingOpensAfterQuit) {
    out->Quit();
    EXPECT_EQ(output.HostWindowHandle(), 0u);
    EXPECT_EQ(out->Open(44100, 2, 16, -1, -1), -1);
    EXPECT_EQ(output.Stream(), 0u);
}

} // namespace
} // namespace cadenzo::plugintest
