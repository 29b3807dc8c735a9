// The helper of the sound-server test: writes the test tone, plays a file
// through the engine (loaded from Codex beside this program, through the
// player's binding), and checks a raw recording of what the server played.
//
//   sound_server_probe tone FILE.wav SECONDS FREQUENCY LEFT RIGHT
//   sound_server_probe play FILE
//   sound_server_probe analyse RECORDING.raw FREQUENCY LEFT RIGHT SECONDS
//   sound_server_probe sequence RECORDING.raw SECONDS FREQUENCY...
//   sound_server_probe levels RECORDING.raw
//
// LEFT and RIGHT are the amplitudes of the two sides (1.0 = full scale).
// `play` returns once the engine reported the end of the file. `analyse` reads
// 16-bit stereo 44100 Hz data, finds the longest stretch of sound and exits 0
// when it lasts as long as the played file (SECONDS) and is the tone at the
// given frequency and levels on each side; it prints what it found either way.
// `sequence` is for a player whose volume is not known: it cuts the recording
// into tones by pitch, whatever their level, and exits 0 when they are exactly
// the given frequencies in the given order, each lasting SECONDS, with
// nothing else audible. `levels` cuts the recording into tones the same way
// and prints each tone's frequency and level (dB against a full-scale sine,
// the median of its 50 ms windows over the middle 0.5 s), one line each:
// "levels: 440.00 Hz for 1.85 s at -9.03 dB".

#include "FileTestSupport.h"
#include "WavFile.h"
#include "player/EngineLibrary.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

using namespace cadenzo::player;

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr double kFullScale = 32767.0;

// The recording is cut into windows of 50 ms (22 periods of the tone), each
// measured on its own: a glitch of the real-time path on a busy machine spoils
// a window or two, while a wrong pitch, level or noise spoils them all.
constexpr double kWindowSeconds = 0.05;
constexpr double kMinimumCleanShare = 0.75;
// A clean window: the server and the engine pass the tone through at unity
// gain, so only rounding and resampling noise remain.
constexpr double kFrequencyToleranceHz = 2.0;
constexpr double kLevelToleranceDb = 1.0;
constexpr double kMinimumPurity = 0.95; // share of the power in the tone
// A dropout of the real-time path (silence while the output caught up) does
// not split the tone in two.
constexpr double kMaxGapSeconds = 0.1;
// The recorded tone is as long as the file, give or take what the server
// drops at the start of a stream, what is still buffered when the player
// closes the device after the end, and dropouts.
constexpr double kLengthToleranceSeconds = 0.3;
// A sound server starved of the processor drops a few blocks now and then;
// what must arrive in one piece is enough of the tone to measure its pitch
// and level on each side, not all of it.
constexpr double kMinimumUnbrokenShare = 0.5;
// The edges of the recorded tone (start-up, fade-out) are left out.
constexpr double kEdgeSeconds = 0.1;
constexpr int kBlockFrames = kRate / 100;

int WriteTone(const std::string& path, double seconds, double frequency, double left,
              double right) {
    const auto frames = static_cast<size_t>(seconds * kRate);
    const std::vector<uint8_t> wav =
        cadenzo::testing::makeWav({kRate, kChannels, 16}, frames, [&](size_t n, int channel) {
            const double phase = std::sin(2.0 * std::numbers::pi * frequency * n / kRate);
            return (channel == 0 ? left : right) * phase;
        });
    return cadenzo::testing::writeFile(path, wav) ? 0 : 1;
}

struct EndSignal {
    std::mutex mutex;
    std::condition_variable changed;
    int ends = 0;
};

void OnEnd(HSYNC, HCHANNEL, uint32_t, void* user) {
    auto* signal = static_cast<EndSignal*>(user);
    std::lock_guard lock(signal->mutex);
    ++signal->ends;
    signal->changed.notify_all();
}

int Fail(const char* what) {
    std::fprintf(stderr, "play: %s (engine error %d)\n", what,
                 BassLibraryLoaded() ? Bass().BASS_ErrorGetCode() : -1);
    FreeBASSLibrary();
    return 1;
}

int Play(const std::string& path) {
    const std::string folder = LibraryFolder();
    // The sound libraries under the engine keep some of what they allocate in
    // their own globals; unloading the engine unmaps them, and leak checking
    // would report that memory as lost. A reference of our own keeps them
    // mapped until the process ends.
    static_cast<void>(dlopen((folder + "/libbass.so").c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!LoadBASSLibrary(folder, "libbass.so")) {
        std::fprintf(stderr, "play: the engine could not be loaded from %s\n", folder.c_str());
        return 1;
    }
    const BassEntryTable& bass = Bass();
    if (!bass.BASS_Init(BASS_DEVICE_DEFAULT, kRate, 0, nullptr)) {
        return Fail("the sound device could not be opened");
    }
    if (!bass.BASS_Start()) {
        return Fail("the output did not start");
    }
    const HSTREAM stream = bass.BASS_StreamCreateFile(0, path.c_str(), 0, 0, 0);
    if (stream == 0) {
        return Fail("the file could not be opened");
    }
    const double seconds =
        bass.BASS_ChannelBytes2Seconds(stream, bass.BASS_StreamGetLength(stream));
    EndSignal signal;
    if (bass.BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, OnEnd, &signal) == 0) {
        return Fail("the end sync was refused");
    }
    if (!bass.BASS_StreamPlay(stream, 0, 0)) {
        return Fail("playback did not start");
    }
    // Generous: the file plays at real time on a machine that may be busy.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds + 60.0);
    {
        std::unique_lock lock(signal.mutex);
        if (!signal.changed.wait_until(lock, deadline, [&] { return signal.ends > 0; })) {
            lock.unlock();
            return Fail("the end of the file was not reported in time");
        }
    }
    bass.BASS_StreamFree(stream);
    FreeBASSLibrary(); // frees the device too
    std::printf("play: %.2f s played to its end\n", seconds);
    return 0;
}

struct Span {
    size_t begin = 0; // frames
    size_t end = 0;
    size_t length() const { return end - begin; }
};

std::vector<int16_t> ReadRecording(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The recorder may be in the middle of a write: whole frames only.
    bytes.resize(bytes.size() - bytes.size() % (kChannels * 2));
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto lo = static_cast<uint8_t>(bytes[2 * i]);
        const auto hi = static_cast<uint8_t>(bytes[2 * i + 1]);
        samples[i] = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
    }
    return samples;
}

// The longest stretch of 10 ms blocks whose power is at least a tenth of the
// tone's, bridging gaps of up to kMaxGapSeconds.
Span LongestSound(const std::vector<int16_t>& samples, double expectedPower) {
    const size_t frames = samples.size() / kChannels;
    const auto maxGapFrames = static_cast<size_t>(kMaxGapSeconds * kRate);
    Span best;
    Span current;
    bool inSound = false;
    for (size_t begin = 0; begin < frames; begin += kBlockFrames) {
        const size_t end = std::min(frames, begin + kBlockFrames);
        double power = 0;
        for (size_t f = begin; f < end; ++f) {
            for (int c = 0; c < kChannels; ++c) {
                const double s = samples[f * kChannels + c];
                power += s * s;
            }
        }
        power /= static_cast<double>(end - begin);
        if (power < 0.1 * expectedPower) {
            continue;
        }
        if (!inSound || begin - current.end > maxGapFrames) {
            current.begin = begin;
        }
        current.end = end;
        inSound = true;
        if (current.length() > best.length()) {
            best = current;
        }
    }
    return best;
}

struct WindowReport {
    double frequency = 0;
    double levelDb = 0; // RMS against the expected RMS
    double purity = 0;  // share of the power in the measured frequency
};

WindowReport AnalyseWindow(const std::vector<int16_t>& samples, int side, Span span,
                           double amplitude) {
    WindowReport report;
    auto at = [&](size_t frame) { return static_cast<double>(samples[frame * kChannels + side]); };
    double sumSquares = 0;
    double firstCrossing = -1;
    double lastCrossing = -1;
    int crossings = 0;
    for (size_t f = span.begin; f < span.end; ++f) {
        const double s = at(f);
        sumSquares += s * s;
        if (f > span.begin && at(f - 1) < 0 && s >= 0) {
            const double crossing = static_cast<double>(f - 1) + -at(f - 1) / (s - at(f - 1));
            if (firstCrossing < 0) {
                firstCrossing = crossing;
            }
            lastCrossing = crossing;
            ++crossings;
        }
    }
    const auto count = static_cast<double>(span.length());
    const double meanSquare = std::max(sumSquares / count, 1e-9);
    const double expectedRms = amplitude * kFullScale / std::sqrt(2.0);
    report.levelDb = 20.0 * std::log10(std::sqrt(meanSquare) / expectedRms);
    if (crossings < 2) {
        return report;
    }
    report.frequency = (crossings - 1) * kRate / (lastCrossing - firstCrossing);
    const double step = 2.0 * std::numbers::pi * report.frequency / kRate;
    std::complex<double> bin = 0;
    for (size_t f = span.begin; f < span.end; ++f) {
        bin += at(f) * std::polar(1.0, -step * static_cast<double>(f - span.begin));
    }
    const double toneAmplitude = 2.0 * std::abs(bin) / count;
    report.purity = (toneAmplitude * toneAmplitude / 2.0) / meanSquare;
    return report;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

int Analyse(const std::string& path, double frequency, double left, double right, double seconds) {
    const std::vector<int16_t> samples = ReadRecording(path);
    const double expectedPower = (left * left + right * right) * kFullScale * kFullScale / 2.0;
    const Span sound = LongestSound(samples, expectedPower);
    const double soundSeconds = static_cast<double>(sound.length()) / kRate;
    std::printf("analyse: %.2f s recorded, sound for %.2f s from %.2f s\n",
                static_cast<double>(samples.size() / kChannels) / kRate, soundSeconds,
                static_cast<double>(sound.begin) / kRate);
    if (soundSeconds < seconds * kMinimumUnbrokenShare) {
        std::printf("analyse: not enough sound yet (the file lasts %.2f s)\n", seconds);
        return 1;
    }
    bool good = soundSeconds <= seconds + kLengthToleranceSeconds;
    if (!good) {
        std::printf("analyse: the sound lasts longer than the file (%.2f s)\n", seconds);
    }
    const auto edge = static_cast<size_t>(kEdgeSeconds * kRate);
    const auto windowFrames = static_cast<size_t>(kWindowSeconds * kRate);
    const double amplitudes[kChannels] = {left, right};
    const char* names[kChannels] = {"left", "right"};
    for (int side = 0; side < kChannels; ++side) {
        std::vector<double> frequencies;
        std::vector<double> levels;
        int clean = 0;
        int windows = 0;
        for (size_t begin = sound.begin + edge; begin + windowFrames <= sound.end - edge;
             begin += windowFrames) {
            const WindowReport report =
                AnalyseWindow(samples, side, {begin, begin + windowFrames}, amplitudes[side]);
            frequencies.push_back(report.frequency);
            levels.push_back(report.levelDb);
            ++windows;
            if (std::abs(report.frequency - frequency) <= kFrequencyToleranceHz &&
                std::abs(report.levelDb) <= kLevelToleranceDb && report.purity >= kMinimumPurity) {
                ++clean;
            }
        }
        const double medianFrequency = Median(frequencies);
        const double medianLevel = Median(levels);
        const bool sideGood =
            windows > 0 && std::abs(medianFrequency - frequency) <= kFrequencyToleranceHz &&
            std::abs(medianLevel) <= kLevelToleranceDb && clean >= kMinimumCleanShare * windows;
        std::printf("analyse: %s %.2f Hz, level %+.2f dB against expected, %d of %d windows "
                    "clean: %s\n",
                    names[side], medianFrequency, medianLevel, clean, windows,
                    sideGood ? "good" : "WRONG");
        good = good && sideGood;
    }
    return good ? 0 : 1;
}

// ---- a sequence of tones of unknown level -----------------------------------
// Sound is anything above -40 dBFS, far above what a null sink's monitor
// gives for silence (digital zero) and far below a tone at any usable volume.
constexpr double kSoundRms = 0.01 * kFullScale;
// A tone's frequency is the median of its windows and may stray this far.
constexpr double kSequenceToleranceHz = 2.0;
// Windows at a tone's edges hold part of the tone and part of silence or the
// next tone; a stretch shorter than this is such an edge, not a tone.
constexpr double kShortestToneSeconds = 0.15;
// At most this much sound may belong to no tone (edges, dropouts).
constexpr double kStraySoundSeconds = 0.3;

struct Tone {
    double begin = 0;   // seconds into the recording
    double seconds = 0; // of windows at the tone's pitch
    double span = 0;    // from its first window to its last
    double frequency = 0;
};

// Consecutive sounding windows of about the same pitch form one tone; a
// window or two of something else (a dropout on a busy machine) does not end
// it.
std::vector<Tone> CutIntoTones(const std::vector<int16_t>& samples, double* straySeconds) {
    const size_t frames = samples.size() / kChannels;
    const auto windowFrames = static_cast<size_t>(kWindowSeconds * kRate);
    std::vector<Tone> tones;
    std::vector<double> pitches;
    size_t toneBegin = 0;
    size_t toneWindows = 0; // including bridged windows
    int misses = 0;         // windows since the tone's last window
    double stray = 0;
    auto finish = [&] {
        // A dropout of the real-time path on a busy machine stretches the
        // tone without lengthening what is heard of it: the length counted is
        // that of the windows at the tone's pitch.
        const double toneSeconds = static_cast<double>(pitches.size()) * kWindowSeconds;
        const double span = static_cast<double>(toneWindows) * kWindowSeconds;
        if (toneSeconds >= kShortestToneSeconds) {
            tones.push_back(
                {static_cast<double>(toneBegin) / kRate, toneSeconds, span, Median(pitches)});
        } else {
            stray += toneSeconds;
        }
        toneWindows = 0;
        pitches.clear();
    };
    for (size_t begin = 0; begin + windowFrames <= frames; begin += windowFrames) {
        const Span window{begin, begin + windowFrames};
        // Both sides carry the same tone; the left one is measured.
        const WindowReport report = AnalyseWindow(samples, 0, window, 1.0);
        const double rms = std::pow(10.0, report.levelDb / 20.0) * kFullScale / std::sqrt(2.0);
        const bool sounding = rms >= kSoundRms;
        if (sounding && toneWindows > 0 &&
            std::abs(report.frequency - Median(pitches)) <= 3 * kSequenceToleranceHz) {
            pitches.push_back(report.frequency);
            toneWindows += 1 + misses;
            misses = 0;
            continue;
        }
        if (toneWindows > 0 && misses < 2) {
            // Perhaps a dropout; decided by the windows that follow.
            ++misses;
            stray += sounding ? kWindowSeconds : 0.0;
            continue;
        }
        if (toneWindows > 0) {
            finish();
        }
        misses = 0;
        if (sounding) {
            toneBegin = begin;
            pitches.push_back(report.frequency);
            toneWindows = 1;
        }
    }
    if (toneWindows > 0) {
        finish();
    }
    *straySeconds = stray;
    return tones;
}

int Sequence(const std::string& path, double seconds, const std::vector<double>& expected) {
    const std::vector<int16_t> samples = ReadRecording(path);
    double stray = 0;
    const std::vector<Tone> tones = CutIntoTones(samples, &stray);
    std::printf("sequence: %.2f s recorded, %zu tone(s), %.2f s of other sound\n",
                static_cast<double>(samples.size() / kChannels) / kRate, tones.size(), stray);
    bool good = tones.size() == expected.size() && stray <= kStraySoundSeconds;
    for (size_t i = 0; i < tones.size(); ++i) {
        const Tone& tone = tones[i];
        bool toneGood = i < expected.size() &&
                        std::abs(tone.frequency - expected[i]) <= kSequenceToleranceHz &&
                        std::abs(tone.seconds - seconds) <= kLengthToleranceSeconds;
        std::printf("sequence: %.2f Hz for %.2f s (within %.2f s) from %.2f s: %s\n",
                    tone.frequency, tone.seconds, tone.span, tone.begin,
                    toneGood ? "expected" : "UNEXPECTED");
        good = good && toneGood;
    }
    return good ? 0 : 1;
}

// ---- the level of each tone ---------------------------------------------------
// The middle of a tone, away from its fade-in, its end and the gap to the
// next tone, is where its level is steady.
constexpr double kLevelStretchSeconds = 0.5;

int Levels(const std::string& path) {
    const std::vector<int16_t> samples = ReadRecording(path);
    double stray = 0;
    const std::vector<Tone> tones = CutIntoTones(samples, &stray);
    const auto windowFrames = static_cast<size_t>(kWindowSeconds * kRate);
    for (const Tone& tone : tones) {
        const double middle = tone.begin + tone.span / 2.0;
        const auto first =
            static_cast<size_t>(std::max(0.0, middle - kLevelStretchSeconds / 2.0) * kRate);
        const size_t last =
            std::min(samples.size() / kChannels,
                     static_cast<size_t>((middle + kLevelStretchSeconds / 2.0) * kRate));
        std::vector<double> levels;
        for (size_t begin = first; begin + windowFrames <= last; begin += windowFrames) {
            // Against the RMS of a full-scale sine.
            levels.push_back(AnalyseWindow(samples, 0, {begin, begin + windowFrames}, 1.0).levelDb);
        }
        std::printf("levels: %.2f Hz for %.2f s at %+.2f dB\n", tone.frequency, tone.seconds,
                    Median(levels));
    }
    return tones.empty() ? 1 : 0;
}

int Usage() {
    std::fprintf(stderr, "usage: sound_server_probe tone FILE SECONDS FREQUENCY LEFT RIGHT\n"
                         "       sound_server_probe play FILE\n"
                         "       sound_server_probe analyse RAW FREQUENCY LEFT RIGHT SECONDS\n"
                         "       sound_server_probe sequence RAW SECONDS FREQUENCY...\n"
                         "       sound_server_probe levels RAW\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 6 && args[0] == "tone") {
        return WriteTone(args[1], std::atof(args[2].c_str()), std::atof(args[3].c_str()),
                         std::atof(args[4].c_str()), std::atof(args[5].c_str()));
    }
    if (args.size() == 2 && args[0] == "play") {
        return Play(args[1]);
    }
    if (args.size() == 6 && args[0] == "analyse") {
        return Analyse(args[1], std::atof(args[2].c_str()), std::atof(args[3].c_str()),
                       std::atof(args[4].c_str()), std::atof(args[5].c_str()));
    }
    if (args.size() >= 4 && args[0] == "sequence") {
        std::vector<double> frequencies;
        for (size_t i = 3; i < args.size(); ++i) {
            frequencies.push_back(std::atof(args[i].c_str()));
        }
        return Sequence(args[1], std::atof(args[2].c_str()), frequencies);
    }
    if (args.size() == 2 && args[0] == "levels") {
        return Levels(args[1]);
    }
    return Usage();
}
