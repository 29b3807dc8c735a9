// Playback through SDL's disk driver: what reaches the file is what was
// played. The driver runs at real time, so the sounds are short and every
// wait is for a condition with a generous deadline.
#include "EngineTestSupport.h"
#include "FileTestSupport.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <pthread.h>
#include <thread>

using namespace enginetest;

namespace {

constexpr int kBytesPerSecond = kRate * 4;

// Stretches of sound separated by at least `gap` frames of silence.
std::vector<Span> segments(const std::vector<float>& samples, float threshold, size_t gap) {
    std::vector<Span> out;
    size_t quiet = gap;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > threshold) {
            if (quiet >= gap)
                out.push_back({i, i + 1});
            else
                out.back().last = i + 1;
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return out;
}

// In-memory files stay alive until the engine is freed, also when a test
// stops early.
std::deque<std::vector<uint8_t>> gKeptFiles;

HSTREAM playMemory(const std::vector<uint8_t>& bytes) {
    const std::vector<uint8_t>& kept = gKeptFiles.emplace_back(bytes);
    HSTREAM h = BASS_StreamCreateFile(1, kept.data(), 0, static_cast<BASS_BYTES>(kept.size()), 0);
    EXPECT_NE(h, 0u) << BASS_ErrorGetCode();
    return h;
}

// A pull stream of silence: its position tells how much time the device has
// played, so a test can let a stretch of playback pass without a fixed sleep.
class PlaybackClock {
public:
    PlaybackClock() {
        handle_ = BASS_StreamCreate(
            kRate, 2, 0,
            [](HSTREAM, void* buffer, uint32_t length, void*) {
                std::memset(buffer, 0, length);
                return length;
            },
            nullptr);
        EXPECT_NE(handle_, 0u);
        EXPECT_TRUE(BASS_StreamPlay(handle_, 0, 0));
    }
    ~PlaybackClock() { BASS_StreamFree(handle_); }
    // Returns once the device has played `seconds` more.
    bool wait(double seconds) {
        BASS_BYTES start = BASS_ChannelGetPosition(handle_);
        auto target = start + static_cast<BASS_BYTES>(seconds * kBytesPerSecond);
        return waitUntil([&] { return BASS_ChannelGetPosition(handle_) >= target; });
    }

private:
    HSTREAM handle_ = 0;
};

bool playToEnd(HSTREAM h) {
    if (!BASS_StreamPlay(h, 0, 0))
        return false;
    return waitUntil([h] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; });
}

class Playback : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(capture_.initialised()) << BASS_ErrorGetCode(); }
    void TearDown() override {
        BASS_Free();
        gKeptFiles.clear();
    }
    DiskCapture capture_;
};

TEST_F(Playback, ToneReachesTheDeviceAtTheVolumeSet) {
    // Each row plays the same 440 Hz tone at half scale once, in turn.
    struct Row {
        int streamVolume;
        int channelVolume;
        int pan;
        bool logCurves;
        float gain;
        double left;
        double right;
    };
    const Row rows[] = {
        {100, 100, 0, false, 1, 0.5, 0.5},    // unity
        {50, 100, 0, false, 1, 0.125, 0.125}, // global stream volume 50: (0.5)^2
        {100, 50, 0, false, 1, 0.25, 0.25},   // channel volume 50: linear
        {100, 100, 100, false, 1, 0.0, 0.5},  // panned fully right
        {100, 100, -50, false, 1, 0.5, 0.25}, // half left
        {100, 60, -50, true, 1, 0.05, 0.05 * std::pow(10.0, -50 / 40.0)}, // 0.5 dB a step
        {100, 100, 0, false, 0.5, 0.25, 0.25},                            // the gain lowers
        {100, 100, 0, false, 1.5, 0.75, 0.75},     // and raises, which volume cannot
        {100, 50, -50, false, 1.5, 0.375, 0.1875}, // on top of volume and pan
        {50, 100, 0, false, 2, 0.25, 0.25},        // and of the global volume
    };
    std::vector<uint8_t> wav = sineWav(kRate, 2, 16, 0.4, 440, 0.5);
    for (const Row& row : rows) {
        ASSERT_TRUE(BASS_SetGlobalVolumes(-1, -1, row.streamVolume));
        ASSERT_TRUE(BASS_SetLogCurves(row.logCurves, row.logCurves));
        HSTREAM h = playMemory(wav);
        ASSERT_TRUE(
            BASS_ChannelSetAttributes(h, -1, row.channelVolume, row.pan == 0 ? 0 : row.pan));
        ASSERT_TRUE(CADENZO_ChannelSetGain(h, row.gain));
        ASSERT_TRUE(playToEnd(h));
        BASS_StreamFree(h);
        // A pause between rows to separate them in the capture.
        std::vector<uint8_t> silence =
            makeWav(kRate, 2, 16, kRate / 5, [](size_t, int) { return 0.0; });
        HSTREAM gap = playMemory(silence);
        ASSERT_TRUE(playToEnd(gap));
        BASS_StreamFree(gap);
    }
    std::vector<int16_t> pcm = capture_.finish();
    std::vector<float> left = channelOf(pcm, 0);
    std::vector<float> right = channelOf(pcm, 1);
    std::vector<float> both(left.size());
    for (size_t i = 0; i < left.size(); ++i)
        both[i] = std::max(std::fabs(left[i]), std::fabs(right[i]));
    std::vector<Span> parts = segments(both, 0.01f, kRate / 20);
    ASSERT_EQ(parts.size(), std::size(rows));
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        // Played whole: 0.4 s give or take a device buffer at the edges.
        EXPECT_NEAR(static_cast<double>(parts[i].length()), 0.4 * kRate, 0.03 * kRate);
        size_t a = parts[i].first + 2000, b = parts[i].last - 2000;
        EXPECT_NEAR(amplitudeAt(left, a, b, 440, kRate), rows[i].left, 0.01 + 0.02 * rows[i].left);
        EXPECT_NEAR(amplitudeAt(right, a, b, 440, kRate), rows[i].right,
                    0.01 + 0.02 * rows[i].right);
        std::vector<float> part(right.begin() + static_cast<long>(a),
                                right.begin() + static_cast<long>(b));
        EXPECT_NEAR(measureTone(part, kRate).frequency, 440, 2);
    }
}

TEST_F(Playback, EightBitAndOtherRatesPlayAtTheirPitch) {
    // 8-bit mono at 22050 Hz and 16-bit at 48000 Hz: both resampled to the
    // device rate, the tone keeps its frequency.
    std::vector<uint8_t> eight = sineWav(22050, 1, 8, 0.5, 1000, 0.5);
    std::vector<uint8_t> high = sineWav(48000, 2, 16, 0.5, 440, 0.5);
    HSTREAM a = playMemory(eight);
    EXPECT_EQ(BASS_ChannelGetFlags(a) & BASS_SAMPLE_8BITS, 0u);
    EXPECT_EQ(BASS_StreamGetLength(a), 11025 * 2) << "counted as 16-bit data";
    ASSERT_TRUE(playToEnd(a));
    PlaybackClock clock; // a pause to tell the two apart
    ASSERT_TRUE(clock.wait(0.2));
    HSTREAM b = playMemory(high);
    ASSERT_TRUE(playToEnd(b));
    std::vector<float> left = channelOf(capture_.finish(), 0);
    std::vector<Span> parts = segments(left, 0.01f, kRate / 50);
    ASSERT_EQ(parts.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        std::vector<float> part(left.begin() + static_cast<long>(parts[i].first),
                                left.begin() + static_cast<long>(parts[i].last));
        Tone tone = measureTone(part, kRate);
        EXPECT_NEAR(tone.frequency, i == 0 ? 1000 : 440, 3);
        EXPECT_NEAR(tone.amplitude, 0.5, 0.03);
        EXPECT_NEAR(static_cast<double>(parts[i].length()), 0.5 * kRate, 0.03 * kRate);
    }
}

TEST_F(Playback, PauseResumeStopAndRestartFromTheStart) {
    std::vector<uint8_t> wav = sineWav(kRate, 2, 16, 1.0, 440, 0.5);
    HSTREAM h = playMemory(wav);
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
    ASSERT_TRUE(waitUntil([h] { return BASS_ChannelGetPosition(h) >= kBytesPerSecond / 4; }));

    ASSERT_TRUE(BASS_ChannelPause(h));
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PAUSED);
    BASS_BYTES paused = BASS_ChannelGetPosition(h);
    EXPECT_FALSE(BASS_ChannelPause(h)) << "already paused";
    // While the device plays on, the paused channel's position stays put.
    PlaybackClock clock;
    ASSERT_TRUE(clock.wait(0.3));
    EXPECT_EQ(BASS_ChannelGetPosition(h), paused);

    ASSERT_TRUE(BASS_ChannelResume(h));
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
    EXPECT_FALSE(BASS_ChannelResume(h));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOT_PAUSED);
    ASSERT_TRUE(
        waitUntil([&] { return BASS_ChannelGetPosition(h) >= paused + kBytesPerSecond / 4; }));

    ASSERT_TRUE(BASS_ChannelStop(h));
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    BASS_BYTES stopped = BASS_ChannelGetPosition(h);
    EXPECT_GT(stopped, paused);
    ASSERT_TRUE(clock.wait(0.2));
    EXPECT_EQ(BASS_ChannelGetPosition(h), stopped) << "a stopped channel keeps its place";
    // Restart from 0 as the player does after a stop: seek, then play.
    ASSERT_TRUE(BASS_ChannelSetPosition(h, 0));
    EXPECT_EQ(BASS_ChannelGetPosition(h), 0);
    ASSERT_TRUE(playToEnd(h));
    EXPECT_EQ(BASS_ChannelGetPosition(h), static_cast<BASS_BYTES>(wav.size() - 44));

    std::vector<float> left = channelOf(capture_.finish(), 0);
    std::vector<Span> parts = segments(left, 0.01f, kRate / 20);
    // Played: up to the pause, from the pause to the stop, then all of it.
    ASSERT_EQ(parts.size(), 3u);
    double first = static_cast<double>(parts[0].length()) * 4;
    double second = static_cast<double>(parts[1].length()) * 4;
    EXPECT_NEAR(first, static_cast<double>(paused), 0.05 * kBytesPerSecond);
    EXPECT_NEAR(first + second, static_cast<double>(stopped), 0.08 * kBytesPerSecond);
    EXPECT_NEAR(static_cast<double>(parts[2].length()), 1.0 * kRate, 0.03 * kRate);
    // The restart begins with the file's first samples (the first one is 0,
    // below the threshold that found the segment).
    size_t zero = parts[2].first - 1;
    for (size_t k = 0; k < 200; ++k)
        ASSERT_NEAR(left[zero + k], 0.5 * std::sin(2 * M_PI * 440 * static_cast<double>(k) / kRate),
                    0.001)
            << k;
}

TEST_F(Playback, SeekMovesWhatIsHeardAndThePosition) {
    // 440 Hz for the first second, 1000 Hz for the second.
    std::vector<uint8_t> wav = makeWav(kRate, 2, 16, 2 * kRate, [](size_t i, int) {
        double f = i < kRate ? 440.0 : 1000.0;
        return 0.5 * std::sin(2 * M_PI * f * static_cast<double>(i) / kRate);
    });
    HSTREAM h = playMemory(wav);
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    ASSERT_TRUE(waitUntil([h] { return BASS_ChannelGetPosition(h) >= kBytesPerSecond / 5; }));
    BASS_BYTES target = BASS_ChannelSeconds2Bytes(h, 1.25f);
    ASSERT_TRUE(BASS_ChannelSetPosition(h, target));
    BASS_BYTES at = BASS_ChannelGetPosition(h);
    EXPECT_GE(at, target);
    EXPECT_LE(at, target + kBytesPerSecond / 10);
    ASSERT_TRUE(waitUntil(
        [h] { return BASS_ChannelGetPosition(h) >= BASS_ChannelSeconds2Bytes(h, 1.5f); }));
    ASSERT_TRUE(waitUntil([h] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }));

    std::vector<float> left = channelOf(capture_.finish(), 0);
    std::vector<Span> parts = segments(left, 0.01f, kRate / 20);
    ASSERT_EQ(parts.size(), 1u);
    // About 0.2 s of 440 Hz and then the last 0.75 s at 1000 Hz; nothing of
    // the second between.
    double total = static_cast<double>(parts[0].length()) / kRate;
    EXPECT_GT(total, 0.9);
    EXPECT_LT(total, 1.2);
    size_t end = parts[0].last;
    EXPECT_NEAR(amplitudeAt(left, end - kRate * 7 / 10, end - 1000, 1000, kRate), 0.5, 0.02);
    EXPECT_LT(amplitudeAt(left, end - kRate * 7 / 10, end - 1000, 440, kRate), 0.02);
    EXPECT_NEAR(amplitudeAt(left, parts[0].first + 500, parts[0].first + kRate / 10, 440, kRate),
                0.5, 0.05);
}

// Records every call of the end sync.
struct SyncLog {
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    std::vector<std::string> threadNames;
    std::vector<void*> users;
    std::atomic<int> count{0};
};

void CALLBACK_onEnd(HSYNC, HCHANNEL, uint32_t data, void* user) {
    auto* log = static_cast<SyncLog*>(user);
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::lock_guard<std::mutex> lk(log->mutex);
    log->threads.push_back(std::this_thread::get_id());
    log->threadNames.emplace_back(name);
    log->users.push_back(user);
    EXPECT_EQ(data, 0u);
    ++log->count;
}

TEST_F(Playback, EndSyncFiresOncePerEndOnAnEngineThread) {
    std::vector<uint8_t> wav = sineWav(kRate, 2, 16, 0.3, 440, 0.5);
    HSTREAM h = playMemory(wav);
    SyncLog log;
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    HSYNC sync = BASS_ChannelSetSync(h, BASS_SYNC_END, 0, CALLBACK_onEnd, &log);
    ASSERT_NE(sync, 0u);
    ASSERT_TRUE(waitUntil([&] { return log.count == 1; }));
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(BASS_ChannelGetPosition(h), static_cast<BASS_BYTES>(wav.size() - 44));

    // Restarted the player's way (seek to 0, play) the same sync reports the
    // next end, and a flushed restart reports its own.
    ASSERT_TRUE(BASS_ChannelSetPosition(h, 0));
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return log.count == 2; }));
    ASSERT_TRUE(BASS_StreamPlay(h, 1, 0));
    ASSERT_TRUE(waitUntil([&] { return log.count == 3; }));
    // Stopping is not an end.
    ASSERT_TRUE(BASS_StreamPlay(h, 1, 0));
    ASSERT_TRUE(waitUntil([h] { return BASS_ChannelGetPosition(h) > 0; }));
    ASSERT_TRUE(BASS_ChannelStop(h));
    // Give a stray extra call time to show up.
    PlaybackClock clock;
    ASSERT_TRUE(clock.wait(0.4));
    EXPECT_EQ(log.count, 3);

    std::lock_guard<std::mutex> lk(log.mutex);
    for (size_t i = 0; i < log.threads.size(); ++i) {
        EXPECT_NE(log.threads[i], std::this_thread::get_id()) << "not on the caller's thread";
        EXPECT_EQ(log.threadNames[i].rfind("SDLAudio", 0), std::string::npos)
            << "not on the device thread: " << log.threadNames[i];
        EXPECT_EQ(log.users[i], &log);
    }
    EXPECT_TRUE(BASS_ChannelRemoveSync(h, sync));
    EXPECT_FALSE(BASS_ChannelRemoveSync(h, sync));
}

TEST_F(Playback, WmaStreamPlaysAndReportsItsEnd) {
    HSTREAM h = BASS_WMA_StreamCreateFile(0, dataFile("sine440-wmav2.wma").c_str(), 0, 0, 0);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    SyncLog log;
    ASSERT_NE(BASS_WMA_ChannelSetSync(h, BASS_SYNC_END, 0, CALLBACK_onEnd, &log), 0u);
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return log.count == 1; }));
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    std::vector<float> left = channelOf(capture_.finish(), 0);
    std::vector<Span> parts = segments(left, 0.01f, kRate / 20);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_NEAR(static_cast<double>(parts[0].length()), 1.5 * kRate, 0.06 * kRate);
    std::vector<float> part(left.begin() + static_cast<long>(parts[0].first),
                            left.begin() + static_cast<long>(parts[0].last));
    Tone tone = measureTone(part, kRate);
    EXPECT_NEAR(tone.frequency, 440, 2);
    EXPECT_NEAR(tone.amplitude, 0.5, 0.05);
}

// FLAC and Opus channels (Opus decodes at 48 kHz and is resampled to the
// device) made by the reference encoders: the spectrum sees the tone heard, the
// position reaches their length and their end is reported once.
TEST_F(Playback, FlacAndOpusChannelsShowTheirSpectrumPositionAndEnd) {
    struct Row {
        const char* name;
        uint32_t rate;
        const char* encoder; // the command before the input and output paths
        const char* tool;
    };
    const Row rows[] = {{"a.flac", kRate, "flac --silent -f -o \"$2\" \"$1\"", "flac"},
                        {"a.opus", 48000, "opusenc --quiet \"$1\" \"$2\"", "opusenc"}};
    cadenzo::testing::TempFolder dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (std::system((std::string("command -v ") + row.tool + " >/dev/null").c_str()) != 0)
            GTEST_SKIP() << row.tool << " is not installed";
        // Bin 20 of a 512-point transform of what is heard, at the device's
        // rate.
        const double frequency = 20.0 * kRate / 512;
        const std::string wav = dir.file("source.wav");
        const std::string encoded = dir.file(row.name);
        ASSERT_TRUE(
            cadenzo::testing::writeFile(wav, sineWav(row.rate, 2, 16, 1.0, frequency, 0.5)));
        const std::string command = std::string("sh -c '") + row.encoder + "' sh \"" + wav +
                                    "\" \"" + encoded + "\" >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        HSTREAM h = playMemory(readFile(encoded));
        ASSERT_NE(h, 0u);
        const BASS_BYTES length = BASS_StreamGetLength(h);
        EXPECT_EQ(length, static_cast<BASS_BYTES>(row.rate) * 4);
        SyncLog log;
        ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, CALLBACK_onEnd, &log), 0u);
        ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
        ASSERT_TRUE(waitUntil([&] { return BASS_ChannelGetPosition(h) >= row.rate * 4 / 3; }));
        float fft[256];
        ASSERT_EQ(BASS_ChannelGetData(h, fft, BASS_DATA_FFT512), 1024);
        EXPECT_NEAR(fft[20], 0.5, 0.05);
        for (int k : {2, 10, 40, 100, 200})
            EXPECT_LT(fft[k], 0.01) << "bin " << k;
        ASSERT_TRUE(waitUntil([&] { return log.count == 1; }));
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
        EXPECT_EQ(BASS_ChannelGetPosition(h), length);
        PlaybackClock clock;
        ASSERT_TRUE(clock.wait(0.2));
        EXPECT_EQ(log.count, 1) << "one end, reported once";
        EXPECT_TRUE(BASS_StreamFree(h));
    }
    // What was heard: each file's tone for its second, at the device's rate.
    std::vector<float> left = channelOf(capture_.finish(), 0);
    std::vector<Span> parts = segments(left, 0.01f, kRate / 20);
    ASSERT_EQ(parts.size(), 2u);
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_NEAR(static_cast<double>(parts[i].length()), kRate, 0.01 * kRate);
        std::vector<float> part(left.begin() + static_cast<long>(parts[i].first),
                                left.begin() + static_cast<long>(parts[i].last));
        EXPECT_NEAR(measureTone(part, kRate).frequency, 20.0 * kRate / 512, 3);
    }
}

TEST_F(Playback, EndBeforeTheSyncIsRegisteredIsStillReported) {
    // The player starts a channel and then registers its end sync; a file
    // shorter than that gap must still report its end, once.
    std::vector<uint8_t> wav = sineWav(kRate, 2, 16, 0.01, 440, 0.5);
    HSTREAM h = playMemory(wav);
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    ASSERT_TRUE(waitUntil([h] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }));
    SyncLog log;
    HSYNC first = BASS_ChannelSetSync(h, BASS_SYNC_END, 0, CALLBACK_onEnd, &log);
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(waitUntil([&] { return log.count == 1; }));
    // A sync put in its place, with no new playback, hears of no old end.
    ASSERT_TRUE(BASS_ChannelRemoveSync(h, first));
    SyncLog later;
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, CALLBACK_onEnd, &later), 0u);
    PlaybackClock clock;
    ASSERT_TRUE(clock.wait(0.2));
    EXPECT_EQ(log.count, 1);
    EXPECT_EQ(later.count, 0);
    // The next end reaches it.
    ASSERT_TRUE(BASS_StreamPlay(h, 1, 0));
    ASSERT_TRUE(waitUntil([&] { return later.count == 1; }));
}

// A pull stream fed by the test: a tone, then nothing (the stream stalls),
// then the end bit.
struct PullSource {
    std::atomic<int> phase{0}; // 0 tone, 1 dry, 2 ended
    std::atomic<size_t> delivered{0};
    size_t toneBytes = 0;
    bool eightBit = false;
    std::atomic<bool> otherThread{true};
    std::thread::id caller;
};

uint32_t CALLBACK_pull(HSTREAM, void* buffer, uint32_t length, void* user) {
    auto* s = static_cast<PullSource*>(user);
    if (std::this_thread::get_id() == s->caller)
        s->otherThread = false;
    if (s->phase == 2)
        return BASS_STREAMPROC_END;
    if (s->phase == 1)
        return 0;
    size_t n = std::min<size_t>(length, s->toneBytes - s->delivered);
    const size_t frameBytes = s->eightBit ? 1 : 4;
    for (size_t i = 0; i < n / frameBytes; ++i) {
        size_t frame = (s->delivered / frameBytes) + i;
        double v = 0.5 * std::sin(2 * M_PI * 1000 * static_cast<double>(frame) / 22050);
        if (s->eightBit) {
            static_cast<uint8_t*>(buffer)[i] = static_cast<uint8_t>(128 + std::lround(v * 127));
        } else {
            auto x = static_cast<int16_t>(std::lround(v * 32767));
            static_cast<int16_t*>(buffer)[2 * i] = x;
            static_cast<int16_t*>(buffer)[2 * i + 1] = x;
        }
    }
    s->delivered += n;
    if (s->delivered >= s->toneBytes)
        s->phase = 1;
    return static_cast<uint32_t>(n);
}

TEST_F(Playback, PullStreamStallsWhenDryAndItsEndBitEndsIt) {
    PlaybackClock clock;
    for (bool eightBit : {false, true}) {
        SCOPED_TRACE(eightBit ? "8-bit mono" : "16-bit stereo");
        PullSource source;
        source.eightBit = eightBit;
        source.caller = std::this_thread::get_id();
        source.toneBytes = eightBit ? 22050 / 2 : 22050 * 4 / 2; // 0.5 s at 22050 Hz
        HSTREAM h = BASS_StreamCreate(22050, eightBit ? 1 : 2, eightBit ? BASS_SAMPLE_8BITS : 0,
                                      CALLBACK_pull, &source);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        EXPECT_EQ(BASS_ChannelGetFlags(h) & BASS_SAMPLE_8BITS, eightBit ? BASS_SAMPLE_8BITS : 0u);
        SyncLog log;
        ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, CALLBACK_onEnd, &log), 0u);
        ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
        // The tone plays out, then the stream waits for data.
        ASSERT_TRUE(waitUntil([h] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STALLED; }));
        EXPECT_EQ(BASS_ChannelGetPosition(h), static_cast<BASS_BYTES>(source.toneBytes))
            << "position counts the stream's own bytes";
        EXPECT_EQ(log.count, 0);
        // It stays stalled, and the callback keeps being asked, while dry.
        ASSERT_TRUE(clock.wait(0.2));
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STALLED);
        source.phase = 2;
        ASSERT_TRUE(waitUntil([h] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }));
        ASSERT_TRUE(waitUntil([&] { return log.count == 1; }));
        EXPECT_TRUE(source.otherThread);
        ASSERT_TRUE(clock.wait(0.2));

        // Restarted flushed: from an empty buffer and position 0.
        source.phase = 0;
        source.delivered = 0;
        ASSERT_TRUE(BASS_StreamPlay(h, 1, 0));
        EXPECT_EQ(BASS_ChannelGetPosition(h), 0);
        ASSERT_TRUE(waitUntil([h] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STALLED; }));
        EXPECT_EQ(BASS_ChannelGetPosition(h), static_cast<BASS_BYTES>(source.toneBytes));
        EXPECT_EQ(BASS_StreamGetLength(h), -1);
        EXPECT_FALSE(BASS_ChannelSetPosition(h, 0)) << "a pull stream cannot seek";
        EXPECT_TRUE(BASS_StreamFree(h));
        ASSERT_TRUE(clock.wait(0.2));
    }
    std::vector<float> left = channelOf(capture_.finish(), 0);
    std::vector<Span> parts = segments(left, 0.01f, kRate / 20);
    ASSERT_EQ(parts.size(), 4u);
    for (const Span& part : parts) {
        EXPECT_NEAR(static_cast<double>(part.length()), 0.5 * kRate, 0.03 * kRate);
        std::vector<float> piece(left.begin() + static_cast<long>(part.first),
                                 left.begin() + static_cast<long>(part.last));
        EXPECT_NEAR(measureTone(piece, kRate).frequency, 1000, 3);
    }
}

// A pull stream's owner measures and refills its source once a pause
// returned (a plug-in's output counts what it may still write): nothing is
// read from it until the resume, though the engine's ring is far from full.
TEST_F(Playback, APausedPullStreamIsNotReadUntilItsResume) {
    struct Source {
        std::atomic<size_t> allowed{0};
        std::atomic<size_t> delivered{0};
    } source;
    HSTREAM h = BASS_StreamCreate(
        kRate, 2, 0,
        [](HSTREAM, void* buffer, uint32_t length, void* user) {
            auto* s = static_cast<Source*>(user);
            const auto n = static_cast<uint32_t>(
                std::min<size_t>(length, s->allowed - s->delivered) & ~size_t{3});
            std::memset(buffer, 0, n);
            s->delivered += n;
            return n;
        },
        &source);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    PlaybackClock clock;
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        // A tenth of a second comes, then the source is dry: the engine keeps
        // asking while it plays.
        source.allowed += kBytesPerSecond / 10;
        ASSERT_TRUE(waitUntil([&] { return source.delivered == source.allowed; }));
        ASSERT_TRUE(BASS_ChannelPause(h));
        const size_t paused = source.delivered;
        source.allowed += kBytesPerSecond / 10;
        ASSERT_TRUE(clock.wait(0.2));
        EXPECT_EQ(source.delivered, paused) << "read while paused";
        ASSERT_TRUE(BASS_ChannelResume(h));
        ASSERT_TRUE(waitUntil([&] { return source.delivered == source.allowed; }));
    }
    EXPECT_TRUE(BASS_StreamFree(h));
}

TEST_F(Playback, SpectrumFollowsTheAudibleSine) {
    // Bin 20 of a 512-point transform at 44100 Hz.
    const double frequency = 20.0 * kRate / 512;
    for (double amplitude : {1.0, 0.5}) {
        SCOPED_TRACE(amplitude);
        std::vector<uint8_t> wav = makeWav(kRate, 2, 16, kRate, [&](size_t i, int) {
            return amplitude * 32767.0 / 32768.0 *
                   std::sin(2 * M_PI * frequency * static_cast<double>(i) / kRate);
        });
        HSTREAM h = playMemory(wav);
        // Volume does not change the analysis: it looks at the channel.
        ASSERT_TRUE(BASS_ChannelSetAttributes(h, -1, 30, -1));
        ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
        ASSERT_TRUE(waitUntil([h] { return BASS_ChannelGetPosition(h) >= kBytesPerSecond / 3; }));
        float fft[256];
        ASSERT_EQ(BASS_ChannelGetData(h, fft, BASS_DATA_FFT512), 1024);
        EXPECT_NEAR(fft[20], amplitude, 0.1 * amplitude);
        for (int k : {2, 10, 40, 100, 200})
            EXPECT_LT(fft[k], 0.01 * amplitude) << "bin " << k;
        // The audible sound itself, as 16-bit stereo.
        std::vector<int16_t> audible(2048);
        ASSERT_EQ(BASS_ChannelGetData(h, audible.data(), 4096), 4096);
        std::vector<float> audibleLeft = channelOf(audible, 0);
        EXPECT_NEAR(amplitudeAt(audibleLeft, 0, audibleLeft.size(), frequency, kRate), amplitude,
                    0.05 * amplitude);
        uint32_t level = BASS_ChannelGetLevel(h);
        EXPECT_NEAR(static_cast<double>(level & 0xFFFF), amplitude * 32768, 0.05 * 32768);
        EXPECT_NEAR(static_cast<double>(level >> 16), amplitude * 32768, 0.05 * 32768);
        BASS_StreamFree(h);
    }
    float fft[256];
    EXPECT_EQ(static_cast<uint32_t>(BASS_ChannelGetData(12345, fft, BASS_DATA_FFT512)),
              BASS_DATA_FAILED);
}

TEST_F(Playback, RateAttributeChangesPitchAndSpeed) {
    std::vector<uint8_t> wav = sineWav(kRate, 2, 16, 0.4, 440, 0.5);
    HSTREAM h = playMemory(wav);
    ASSERT_TRUE(BASS_ChannelSetAttributes(h, kRate / 2, -1, -1));
    ASSERT_TRUE(playToEnd(h));
    std::vector<float> left = channelOf(capture_.finish(), 0);
    std::vector<Span> parts = segments(left, 0.01f, kRate / 20);
    ASSERT_EQ(parts.size(), 1u);
    // Half the rate: an octave down, twice as long.
    EXPECT_NEAR(static_cast<double>(parts[0].length()), 0.8 * kRate, 0.03 * kRate);
    std::vector<float> part(left.begin() + static_cast<long>(parts[0].first),
                            left.begin() + static_cast<long>(parts[0].last));
    EXPECT_NEAR(measureTone(part, kRate).frequency, 220, 2);
}

TEST_F(Playback, ModuleMusicFollowsTheMusicVolume) {
    const std::vector<uint8_t>& mod = gKeptFiles.emplace_back(makeModule());
    HMUSIC h = BASS_MusicLoad(1, mod.data(), 0, static_cast<BASS_BYTES>(mod.size()),
                              BASS_MUSIC_CALC_LENGTH);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_ChannelGetFlags(h) & BASS_SAMPLE_8BITS, 0u);
    PlaybackClock clock;
    // Full music volume, then music volume 50 with the stream volume down:
    // only the music volume counts for module music.
    for (int volume : {100, 50}) {
        ASSERT_TRUE(BASS_SetGlobalVolumes(volume, -1, volume == 100 ? 100 : 10));
        ASSERT_TRUE(BASS_ChannelSetPosition(h, 0));
        ASSERT_TRUE(BASS_MusicPlay(h));
        ASSERT_TRUE(
            waitUntil([h] { return BASS_ChannelGetPosition(h) >= kBytesPerSecond * 4 / 10; }));
        ASSERT_TRUE(BASS_ChannelStop(h));
        ASSERT_TRUE(clock.wait(0.2));
    }
    std::vector<float> left = channelOf(capture_.finish(), 0);
    std::vector<Span> parts = segments(left, 0.002f, kRate / 20);
    ASSERT_EQ(parts.size(), 2u);
    double full = rms(left, parts[0].first + 2000, parts[0].first + kRate * 3 / 10);
    double half = rms(left, parts[1].first + 2000, parts[1].first + kRate * 3 / 10);
    EXPECT_GT(full, 0.01);
    EXPECT_NEAR(half / full, 0.25, 0.02);
}

// A DSP callback that silences the left side and inverts the right.
void CALLBACK_leftMute(HDSP, HCHANNEL, void* buffer, uint32_t length, void* user) {
    auto* samples = static_cast<int16_t*>(buffer);
    for (uint32_t i = 0; i < length / 4; ++i) {
        samples[2 * i] = 0;
        samples[2 * i + 1] = static_cast<int16_t>(-std::max<int>(samples[2 * i + 1], -32767));
    }
    static_cast<std::atomic<int>*>(user)->fetch_add(1);
}

TEST_F(Playback, DspCallbackChangeIsHeard) {
    // Mono 22050 Hz data reaches the callback as 16-bit stereo.
    std::vector<uint8_t> wav = sineWav(22050, 1, 16, 0.5, 440, 0.5);
    HSTREAM h = playMemory(wav);
    std::atomic<int> calls{0};
    HDSP dsp = BASS_ChannelSetDSP(h, CALLBACK_leftMute, &calls);
    ASSERT_NE(dsp, 0u);
    ASSERT_TRUE(playToEnd(h));
    EXPECT_GT(calls, 0);
    ASSERT_TRUE(BASS_ChannelRemoveDSP(h, dsp));
    int before = calls;
    PlaybackClock clock; // a pause to tell the two plays apart
    ASSERT_TRUE(clock.wait(0.2));
    ASSERT_TRUE(BASS_ChannelSetPosition(h, 0));
    ASSERT_TRUE(playToEnd(h));
    EXPECT_EQ(calls, before) << "removed means no longer called";

    std::vector<int16_t> pcm = capture_.finish();
    std::vector<float> left = channelOf(pcm, 0);
    std::vector<float> right = channelOf(pcm, 1);
    std::vector<Span> parts = segments(right, 0.01f, kRate / 20);
    ASSERT_EQ(parts.size(), 2u);
    size_t a = parts[0].first + 1000, b = parts[0].last - 1000;
    EXPECT_LT(rms(left, a, b), 0.001) << "left silenced while the DSP ran";
    EXPECT_NEAR(amplitudeAt(right, a, b, 440, kRate), 0.5, 0.02);
    // Inverted: the right side starts downwards where the file rises.
    EXPECT_LT(right[parts[0].first + 10], 0.0f);
    size_t c = parts[1].first + 1000, d = parts[1].last - 1000;
    EXPECT_NEAR(amplitudeAt(left, c, d, 440, kRate), 0.5, 0.02) << "left back after removal";
    EXPECT_GT(right[parts[1].first + 10], 0.0f);
}

} // namespace
