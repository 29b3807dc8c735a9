// How fast the engine reacts, heard from outside: each control call is timed
// from the call to the moment its effect reaches the sound server's monitor.
//
//   engine_latency CODEX_FOLDER FILE MONITOR
//
// FILE holds a steady tone for its first kToneSeconds and silence after
// that (bench-engine-play.sh makes it). MONITOR is a PulseAudio source (the
// null sink's monitor) recorded with `parec` while the engine plays FILE to
// the default output through CODEX_FOLDER/libbass.so. Each chunk parec
// delivers is stamped with the time it arrived, which places every recorded
// frame on the clock the calls were timed with; the figures therefore
// include the recorder's own latency (a few milliseconds, the same for every
// operation). An operation that starts sound is timed to the first loud
// frame after the call, one that silences it to the last loud frame.
//
// The operations: play, pause, resume and stop, with the output open, and
// play and resume again after nothing played long enough for the engine to
// close its output; and seeks into the silent part and back into the tone.
// Prints one line per operation and the slowest, and exits 1 when any
// effect was not heard within the wait (or 2 on a usage or set-up error).

#include "MonitorRecorder.h"
#include "player/EngineLibrary.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace cadenzo::player;
using cadenzo::testing::MonitorRecorder;

namespace {

constexpr int kRate = 44100;
constexpr int kToneSeconds = 10;
// Loud: well above the encoder's noise, far below the tone (half scale).
constexpr int kLoudSample = 1000;
// How long after a call its effect is looked for.
constexpr auto kWatch = std::chrono::milliseconds(600);
// Long enough for the engine to close its output with nothing playing.
constexpr auto kIdle = std::chrono::seconds(4);
constexpr auto kBetween = std::chrono::seconds(1);

struct Result {
    std::string name;
    std::optional<double> ms;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: engine_latency CODEX_FOLDER FILE MONITOR\n");
        return 2;
    }
    if (!LoadBASSLibrary(argv[1], "libbass.so")) {
        std::fprintf(stderr, "engine_latency: the engine could not be loaded from %s\n", argv[1]);
        return 2;
    }
    const BassEntryTable& bass = Bass();
    MonitorRecorder recorder(kRate);
    if (!recorder.start(argv[3])) {
        std::fprintf(stderr, "engine_latency: parec recorded nothing from %s\n", argv[3]);
        recorder.stop();
        return 2;
    }
    if (!bass.BASS_Init(BASS_DEVICE_DEFAULT, kRate, 0, nullptr)) {
        std::fprintf(stderr, "engine_latency: the sound device could not be opened\n");
        recorder.stop();
        return 2;
    }
    const HSTREAM stream = bass.BASS_StreamCreateFile(0, argv[2], 0, 0, 0);
    if (stream == 0) {
        std::fprintf(stderr, "engine_latency: %s could not be opened\n", argv[2]);
        recorder.stop();
        return 2;
    }
    const auto bytesAt = [](int seconds) { return static_cast<uint64_t>(seconds) * kRate * 4; };

    std::vector<Result> results;
    // Times `call`, then waits and looks for its effect.
    const auto timed = [&](const char* name, bool toSound, const auto& call) {
        const int64_t at = cadenzo::testing::steadyNowNs();
        call();
        std::this_thread::sleep_for(kWatch);
        std::optional<int64_t> heard = recorder.heardAfter(at, toSound, kLoudSample);
        std::optional<double> ms;
        if (heard)
            ms = static_cast<double>(std::max<int64_t>(*heard - at, 0)) / 1e6;
        results.push_back({name, ms});
    };

    std::this_thread::sleep_for(kBetween);
    timed("play", true, [&] { bass.BASS_StreamPlay(stream, 0, 0); });
    std::this_thread::sleep_for(kBetween);
    timed("pause", false, [&] { bass.BASS_ChannelPause(stream); });
    std::this_thread::sleep_for(kBetween);
    timed("resume", true, [&] { bass.BASS_ChannelResume(stream); });
    std::this_thread::sleep_for(kBetween);
    timed("seek into silence", false,
          [&] { bass.BASS_ChannelSetPosition(stream, bytesAt(kToneSeconds + 5)); });
    std::this_thread::sleep_for(kBetween);
    timed("seek into the tone", true, [&] { bass.BASS_ChannelSetPosition(stream, bytesAt(1)); });
    std::this_thread::sleep_for(kBetween);
    timed("stop", false, [&] { bass.BASS_ChannelStop(stream); });
    std::this_thread::sleep_for(kIdle);
    timed("play after idle", true, [&] { bass.BASS_StreamPlay(stream, 1, 0); });
    std::this_thread::sleep_for(kBetween);
    bass.BASS_ChannelPause(stream);
    std::this_thread::sleep_for(kIdle);
    timed("resume after idle", true, [&] { bass.BASS_ChannelResume(stream); });
    std::this_thread::sleep_for(kBetween);
    bass.BASS_ChannelStop(stream);
    bass.BASS_Free();
    recorder.stop();

    double slowest = 0;
    bool missing = false;
    for (const Result& r : results) {
        if (r.ms) {
            std::printf("  %-20s %6.1f ms\n", r.name.c_str(), *r.ms);
            slowest = std::max(slowest, *r.ms);
        } else {
            std::printf("  %-20s not heard\n", r.name.c_str());
            missing = true;
        }
    }
    std::printf("slowest %.1f ms\n", slowest);
    return missing ? 1 : 0;
}
