// The engine's own output to a PulseAudio server, heard where a listener
// would hear it: the null sink's monitor, recorded with parec while the
// engine plays. Run by pulse-output.sh, which starts a private server; the
// cases skip without one (PULSE_SERVER unset).
//
// The output keeps a deep buffer on the server, so what was mixed runs well
// ahead of what is heard. These cases check that every answer and reaction
// follows what is heard: pause, resume, seek and volume heard at once and in
// the right place, the position, the spectrum and the end sync at what the
// monitor receives, and the stream closed while nothing plays.
//
// Most cases play "counting" sound: each frame carries its own index in the
// file (the right side its low bits, the left side the rest, never 0), so
// the recording tells exactly which frame of the file was heard when.

#include "EngineTestSupport.h"
#include "MonitorRecorder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace enginetest;
using cadenzo::testing::MonitorRecorder;
using cadenzo::testing::Recording;
using cadenzo::testing::steadyNowNs;
using namespace std::chrono_literals;

namespace {

constexpr int64_t kCodeSpan = 32768;
// Generous bounds for a busy two-core machine; a deep buffer that is not
// taken back misses them by its length (about 400 ms).
constexpr int64_t kPromptNs = 200'000'000;  // a change heard after its call
constexpr int64_t kAlignedNs = 60'000'000;  // a report against what is heard
constexpr int64_t kResumeSlackFrames = 882; // 20 ms repeated or skipped at most
constexpr auto kRecordingWait = 10s;

double counting(size_t frame, int side) {
    const auto value = side == 0 ? 1000 + 16 * static_cast<int64_t>(frame / kCodeSpan)
                                 : static_cast<int64_t>(frame % kCodeSpan) - kCodeSpan / 2;
    return static_cast<double>(value) / 32767.0;
}

// The file frame a recorded frame came from.
int64_t frameOf(const Recording& r, size_t i) {
    return (r.left(i) - 1000) / 16 * kCodeSpan + r.right(i) + kCodeSpan / 2;
}

bool silent(const Recording& r, size_t i) {
    return r.left(i) == 0 && r.right(i) == 0;
}

// Runs of sound in [from, to): frames not silent, split by silences of at
// least `gap` frames.
struct SoundRun {
    size_t first;
    size_t last; // one past
};
std::vector<SoundRun> soundRuns(const Recording& r, size_t from, size_t to, size_t gap = 200) {
    std::vector<SoundRun> runs;
    size_t quiet = 0;
    for (size_t i = from; i < to; ++i) {
        if (silent(r, i)) {
            ++quiet;
            continue;
        }
        if (runs.empty() || quiet >= gap)
            runs.push_back({i, i + 1});
        else
            runs.back().last = i + 1;
        quiet = 0;
    }
    return runs;
}

// How far the file frame moves from recorded frame i - 1 to i (1 when it
// follows).
int64_t stepAt(const Recording& r, size_t i) {
    return frameOf(r, i) - frameOf(r, i - 1);
}

// Frames in [first, last) whose code jumps from the one before by more than
// the slack a late write on a busy machine may cause.
std::vector<size_t> breaks(const Recording& r, size_t first, size_t last) {
    std::vector<size_t> out;
    for (size_t i = first + 1; i < last; ++i)
        if (!silent(r, i) && !silent(r, i - 1) && std::llabs(stepAt(r, i) - 1) > kResumeSlackFrames)
            out.push_back(i);
    return out;
}

int sinkInputs() {
    FILE* p = popen("pactl list short sink-inputs 2>/dev/null", "r");
    if (p == nullptr)
        return -1;
    int lines = 0;
    for (int c = fgetc(p); c != EOF; c = fgetc(p))
        lines += c == '\n';
    pclose(p);
    return lines;
}

class PulseOutputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (std::getenv("PULSE_SERVER") == nullptr)
            return;
        // The engine chooses the server only when SDL's driver is not named.
        unsetenv("SDL_AUDIODRIVER");
        recorder_ = new MonitorRecorder(kRate);
        ready_ = recorder_->start("null.monitor") && BASS_Init(-1, kRate, 0, nullptr) != 0;
    }
    static void TearDownTestSuite() {
        BASS_Free();
        delete recorder_;
        recorder_ = nullptr;
    }
    void SetUp() override {
        if (std::getenv("PULSE_SERVER") == nullptr)
            GTEST_SKIP() << "no sound server (run through pulse-output.sh)";
        ASSERT_TRUE(ready_) << "the recorder or the engine did not start";
    }
    void TearDown() override {
        if (stream_ != 0)
            BASS_StreamFree(stream_);
    }

    HSTREAM open(std::vector<uint8_t> file) {
        file_ = std::move(file);
        stream_ = BASS_StreamCreateFile(1, file_.data(), 0, file_.size(), 0);
        EXPECT_NE(stream_, 0u) << BASS_ErrorGetCode();
        return stream_;
    }

    // The recording once it holds what was heard `after` past `ns`.
    static Recording recordedPast(int64_t ns, std::chrono::milliseconds after = 300ms) {
        EXPECT_TRUE(recorder_->waitPast(ns + after.count() * 1000000, kRecordingWait));
        return recorder_->snapshot();
    }

    // Plays a tone, then lowers it by 12 dB through the volume or the gain.
    void volumeOrGainChangeIsHeardAtOnce(bool gain);

    static MonitorRecorder* recorder_;
    static bool ready_;
    std::vector<uint8_t> file_;
    HSTREAM stream_ = 0;
};

MonitorRecorder* PulseOutputTest::recorder_ = nullptr;
bool PulseOutputTest::ready_ = false;

TEST_F(PulseOutputTest, DevicesAreTheServersSinks) {
    const char* first = BASS_GetDeviceDescription(1);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(std::string(first).find("Null"), std::string::npos) << first;
    EXPECT_EQ(BASS_GetDeviceDescription(2), nullptr); // the null sink is the only one
    BASS_INFO info{};
    info.size = sizeof info;
    ASSERT_TRUE(BASS_GetInfo(&info));
    EXPECT_EQ(info.device, 1u);
}

TEST_F(PulseOutputTest, PauseSilencesAtOnceAndResumeContinuesWhereHeard) {
    const HSTREAM s = open(makeWav(kRate, 2, 16, 8 * kRate, counting));
    ASSERT_TRUE(BASS_StreamPlay(s, 0, 0));
    std::this_thread::sleep_for(1500ms);
    const int64_t pausedAt = steadyNowNs();
    ASSERT_TRUE(BASS_ChannelPause(s));
    std::this_thread::sleep_for(700ms);
    const int64_t resumedAt = steadyNowNs();
    ASSERT_TRUE(BASS_ChannelResume(s));
    std::this_thread::sleep_for(1000ms);
    const int64_t stoppedAt = steadyNowNs();
    BASS_ChannelStop(s);
    const Recording r = recordedPast(stoppedAt);

    const size_t before = r.firstFrameAfter(pausedAt);
    const size_t resumed = r.firstFrameAfter(resumedAt);
    const std::vector<SoundRun> runs =
        soundRuns(r, r.firstFrameAfter(pausedAt - 1'000'000'000), r.firstFrameAfter(stoppedAt));
    ASSERT_EQ(runs.size(), 2u) << "one run before the pause, one after the resume";
    const SoundRun& played = runs[0];
    const SoundRun& again = runs[1];
    EXPECT_LT(r.frameTime(played.last - 1) - pausedAt, kPromptNs) << "the pause was heard late";
    EXPECT_GE(played.last, before);
    EXPECT_GE(again.first, resumed);
    EXPECT_LT(r.frameTime(again.first) - resumedAt, kPromptNs) << "the resume was heard late";
    EXPECT_TRUE(breaks(r, played.first, played.last).empty());
    EXPECT_TRUE(breaks(r, again.first, again.last).empty());
    // The frame heard first after the resume follows the last one heard before.
    const int64_t last = frameOf(r, played.last - 1);
    const int64_t next = frameOf(r, again.first);
    const int64_t step = next - last;
    EXPECT_LE(std::llabs(step - 1), kResumeSlackFrames)
        << "last heard " << last << ", then " << next;
    std::printf("resume: %lld frames on from the last heard before the pause\n",
                static_cast<long long>(step));
}

TEST_F(PulseOutputTest, SeekIsHeardAtItsPlaceAndPositionFollowsWhatIsHeard) {
    const HSTREAM s = open(makeWav(kRate, 2, 16, 10 * kRate, counting));
    ASSERT_TRUE(BASS_StreamPlay(s, 0, 0));
    std::this_thread::sleep_for(1000ms);
    // Reported positions, each with the time it was asked.
    std::vector<std::pair<int64_t, int64_t>> reports;
    for (int i = 0; i < 10; ++i) {
        const int64_t at = steadyNowNs();
        reports.emplace_back(at, static_cast<int64_t>(BASS_ChannelGetPosition(s) / 4));
        std::this_thread::sleep_for(50ms);
    }
    const int64_t target = 6 * kRate + 1234;
    const int64_t seekAt = steadyNowNs();
    ASSERT_TRUE(BASS_ChannelSetPosition(s, static_cast<BASS_BYTES>(target) * 4));
    std::this_thread::sleep_for(800ms);
    const int64_t stoppedAt = steadyNowNs();
    BASS_ChannelStop(s);
    const Recording r = recordedPast(stoppedAt);

    for (const auto& [at, reported] : reports) {
        const size_t i = r.firstFrameAfter(at);
        ASSERT_LT(i, r.frames());
        ASSERT_FALSE(silent(r, i));
        const int64_t heard = frameOf(r, i);
        EXPECT_LT(std::llabs(reported - heard), kAlignedNs * kRate / 1'000'000'000)
            << "reported frame " << reported << ", heard " << heard;
    }
    // Continuous up to the seek, then the target and on from there.
    const size_t from = r.firstFrameAfter(seekAt);
    const std::vector<size_t> jumps = breaks(r, from, r.firstFrameAfter(stoppedAt));
    ASSERT_EQ(jumps.size(), 1u) << "one jump in what is heard";
    EXPECT_EQ(frameOf(r, jumps[0]), target);
    EXPECT_LT(r.frameTime(jumps[0]) - seekAt, kPromptNs) << "the seek was heard late";
}

TEST_F(PulseOutputTest, VolumeAndGainChangesAreHeardAtOnce) {
    for (const bool gain : {false, true}) {
        SCOPED_TRACE(gain ? "gain" : "volume");
        volumeOrGainChangeIsHeardAtOnce(gain);
    }
}

void PulseOutputTest::volumeOrGainChangeIsHeardAtOnce(bool gain) {
    const HSTREAM s = open(sineWav(kRate, 2, 16, 6, 441.0, 0.5));
    ASSERT_TRUE(BASS_StreamPlay(s, 0, 0));
    std::this_thread::sleep_for(1000ms);
    const int64_t changedAt = steadyNowNs();
    ASSERT_TRUE(gain ? CADENZO_ChannelSetGain(s, 0.25f) : BASS_ChannelSetAttributes(s, -1, 25, -1));
    const Recording r = recordedPast(changedAt, 600ms);
    BASS_ChannelStop(s);
    BASS_StreamFree(s);
    stream_ = 0;

    const std::vector<float> left = channelOf(r.samples(), 0);
    const size_t window = kRate / 100; // 10 ms: four and a half periods
    const size_t from = r.firstFrameAfter(changedAt - 200'000'000);
    const double loud = rms(left, from, from + window);
    ASSERT_GT(loud, 0.2);
    std::optional<int64_t> quieter;
    for (size_t i = r.firstFrameAfter(changedAt); i + window < r.frames(); i += window / 4) {
        if (rms(left, i, i + window) < loud * 0.5) {
            quieter = r.frameTime(i + window);
            break;
        }
    }
    ASSERT_TRUE(quieter.has_value()) << "the volume change was never heard";
    EXPECT_LT(*quieter - changedAt, kPromptNs) << "the volume change was heard late";
}

TEST_F(PulseOutputTest, SpectrumFollowsWhatIsHeardNotWhatWasMixed) {
    // 1.5 s of 1000 Hz, then 1.5 s of 3000 Hz.
    constexpr size_t half = kRate * 3 / 2;
    const HSTREAM s = open(makeWav(kRate, 2, 16, 2 * half, [](size_t i, int) {
        const double f = i < half ? 1000.0 : 3000.0;
        return 0.5 * std::sin(2 * std::numbers::pi * f * static_cast<double>(i) / kRate);
    }));
    ASSERT_TRUE(BASS_StreamPlay(s, 0, 0));
    std::optional<int64_t> fftSwitched;
    std::vector<float> fft(256);
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!fftSwitched && std::chrono::steady_clock::now() < deadline &&
           BASS_ChannelIsActive(s) == BASS_ACTIVE_PLAYING) {
        ASSERT_NE(BASS_ChannelGetData(s, fft.data(), BASS_DATA_FFT512), -1);
        const auto peak = std::max_element(fft.begin(), fft.end()) - fft.begin();
        const double hz = static_cast<double>(peak) * kRate / 512;
        if (std::abs(hz - 3000.0) < 3 * kRate / 512.0 && fft[static_cast<size_t>(peak)] > 0.1)
            fftSwitched = steadyNowNs();
        std::this_thread::sleep_for(3ms);
    }
    ASSERT_TRUE(fftSwitched.has_value()) << "the spectrum never showed the second tone";
    const Recording r = recordedPast(*fftSwitched, 500ms);
    BASS_ChannelStop(s);

    // When the monitor first heard the second tone.
    const std::vector<float> left = channelOf(r.samples(), 0);
    const size_t window = 256;
    std::optional<int64_t> heardSwitch;
    for (size_t i = r.firstFrameAfter(*fftSwitched - 2'000'000'000); i + window < r.frames();
         i += 32) {
        if (amplitudeAt(left, i, i + window, 3000.0, kRate) > 0.25) {
            heardSwitch = r.frameTime(i + window);
            break;
        }
    }
    ASSERT_TRUE(heardSwitch.has_value()) << "the monitor never heard the second tone";
    EXPECT_LT(std::llabs(*fftSwitched - *heardSwitch), kAlignedNs)
        << "spectrum switched " << (*fftSwitched - *heardSwitch) / 1000000 << " ms from the sound";
}

TEST_F(PulseOutputTest, EndSyncComesWhenTheEndIsHeard) {
    const HSTREAM s = open(makeWav(kRate, 2, 16, kRate, counting));
    std::atomic<int64_t> endedAt{0};
    ASSERT_NE(BASS_ChannelSetSync(
                  s, BASS_SYNC_END, 0,
                  [](HSYNC, HCHANNEL, uint32_t, void* user) {
                      static_cast<std::atomic<int64_t>*>(user)->store(steadyNowNs());
                  },
                  &endedAt),
              0u);
    ASSERT_TRUE(BASS_StreamPlay(s, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return endedAt.load() != 0; }));
    EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_STOPPED);
    const Recording r = recordedPast(endedAt.load());
    const std::vector<SoundRun> runs =
        soundRuns(r, r.firstFrameAfter(endedAt.load() - 2'000'000'000), r.frames());
    ASSERT_FALSE(runs.empty());
    const size_t lastHeard = runs.back().last - 1;
    EXPECT_EQ(frameOf(r, lastHeard), kRate - 1) << "the file's last frame was heard";
    EXPECT_LT(std::llabs(endedAt.load() - r.frameTime(lastHeard)), kAlignedNs)
        << "the end sync came " << (endedAt.load() - r.frameTime(lastHeard)) / 1000000
        << " ms from the end heard";
}

TEST_F(PulseOutputTest, IdleStreamClosesAndPlayOpensItAgain) {
    const HSTREAM s = open(makeWav(kRate, 2, 16, 4 * kRate, counting));
    ASSERT_TRUE(BASS_StreamPlay(s, 0, 0));
    ASSERT_TRUE(waitUntil([] { return sinkInputs() == 1; }));
    ASSERT_TRUE(BASS_ChannelStop(s));
    // Closed a couple of seconds after nothing plays.
    ASSERT_TRUE(waitUntil([] { return sinkInputs() == 0; }));
    const int64_t playedAt = steadyNowNs();
    ASSERT_TRUE(BASS_StreamPlay(s, 1, 0));
    EXPECT_EQ(sinkInputs(), 1);
    const Recording r = recordedPast(playedAt, 500ms);
    BASS_ChannelStop(s);
    const std::vector<SoundRun> runs = soundRuns(r, r.firstFrameAfter(playedAt), r.frames());
    ASSERT_FALSE(runs.empty()) << "nothing heard after the output opened again";
    EXPECT_LT(r.frameTime(runs[0].first) - playedAt, kPromptNs);
    // Played from the start (the server drops a stream's first few frames).
    EXPECT_LT(frameOf(r, runs[0].first), 1024);
}

// The sound server restarted under a playing channel (as when a desktop's
// sound service restarts): the next play connects again and is heard, rather
// than failing or waiting on the dead stream until the program restarts.
TEST_F(PulseOutputTest, APlayAfterTheServerRestartedIsHeard) {
    const char* restart = std::getenv("CADENZO_TEST_RESTART_SERVER");
    if (restart == nullptr)
        GTEST_SKIP() << "no way to restart the server (run through pulse-output.sh)";
    const HSTREAM s = open(makeWav(kRate, 2, 16, 6 * kRate, counting));
    ASSERT_TRUE(BASS_StreamPlay(s, 0, 0));
    ASSERT_TRUE(waitUntil([] { return sinkInputs() == 1; }));
    ASSERT_EQ(std::system(restart), 0);
    // The recorder went with the old server.
    delete recorder_;
    recorder_ = new MonitorRecorder(kRate);
    ASSERT_TRUE(recorder_->start("null.monitor"));
    BASS_ChannelStop(s);
    const int64_t playedAt = steadyNowNs();
    ASSERT_TRUE(BASS_StreamPlay(s, 1, 0)) << BASS_ErrorGetCode();
    const Recording r = recordedPast(playedAt, 500ms);
    BASS_ChannelStop(s);
    const std::vector<SoundRun> runs = soundRuns(r, r.firstFrameAfter(playedAt), r.frames());
    ASSERT_FALSE(runs.empty()) << "nothing heard after the server restarted";
    EXPECT_LT(frameOf(r, runs[0].first), 1024); // played from the start
}

} // namespace
