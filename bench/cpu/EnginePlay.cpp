// The engine alone, doing what the player asks of it while music plays with
// the spectrum showing: one file played to the default device, its FFT read
// at the spectrum's rate. Nothing else runs, so its CPU use is the floor the
// whole program is measured against.
//
//   engine_play CODEX_FOLDER FILE
//
// Plays FILE once through CODEX_FOLDER/libbass.so and ends when it ends (or
// when killed).

#include "player/BandLevels.h"
#include "player/EngineLibrary.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

using namespace cadenzo::player;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: engine_play CODEX_FOLDER FILE\n");
        return 2;
    }
    if (!LoadBASSLibrary(argv[1], "libbass.so")) {
        std::fprintf(stderr, "engine_play: the engine could not be loaded from %s\n", argv[1]);
        return 1;
    }
    const BassEntryTable& bass = Bass();
    if (!bass.BASS_Init(BASS_DEVICE_DEFAULT, 44100, 0, nullptr)) {
        std::fprintf(stderr, "engine_play: the sound device could not be opened\n");
        return 1;
    }
    const HSTREAM stream = bass.BASS_StreamCreateFile(0, argv[2], 0, 0, 0);
    if (stream == 0 || !bass.BASS_StreamPlay(stream, 0, 0)) {
        std::fprintf(stderr, "engine_play: %s could not be played\n", argv[2]);
        return 1;
    }
    // Read on a fixed schedule like the player's band timer.
    TFftMagnitudes magnitudes{};
    auto next = std::chrono::steady_clock::now();
    while (bass.BASS_ChannelIsActive(stream) != BASS_ACTIVE_STOPPED) {
        static_cast<void>(bass.BASS_ChannelGetData(stream, magnitudes.data(), BASS_DATA_FFT512));
        next += std::chrono::milliseconds(kBandTimerMs);
        std::this_thread::sleep_until(next);
    }
    bass.BASS_Free();
    return 0;
}
