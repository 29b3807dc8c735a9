// bench_decode: decodes whole files through the engine's decode-only channels
// and reports the CPU time it took, for comparing the engine's decoders with
// other decoders (see bench-decode.sh beside this file).
//
//   bench_decode [--codex FOLDER] [--quiet] FILE...
//
// The engine (and its WMA add-on, for files the engine itself does not take)
// is loaded through the player's binding from FOLDER, by default Codex beside
// this program. Each file is read to its end with BASS_ChannelGetData; one line
// per file gives the seconds of audio decoded, the CPU time (user + system) and
// the wall time of the decode alone. Exits non-zero when a file cannot be
// decoded to its end.

#include "player/EngineLibrary.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace cadenzo::player;

namespace {

constexpr uint32_t kReadBytes = 64 * 1024;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

HSTREAM OpenDecodeOnly(const std::string& path) {
    const HSTREAM stream =
        Bass().BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE_ONLY);
    if (stream != 0 || !WmaLibraryLoaded()) {
        return stream;
    }
    return BassWma().BASS_WMA_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE_ONLY);
}

// Decodes `path` to its end; false (with a message) when it cannot.
bool DecodeFile(const std::string& path, bool quiet) {
    const BassEntryTable& bass = Bass();
    const HSTREAM stream = OpenDecodeOnly(path);
    if (stream == 0) {
        std::fprintf(stderr, "%s: not decodable (engine error %d)\n", path.c_str(),
                     bass.BASS_ErrorGetCode());
        return false;
    }
    std::vector<char> buffer(kReadBytes);
    int64_t total = 0;
    bool ended = false;
    const double cpuStart = CpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    for (;;) {
        const int32_t got = bass.BASS_ChannelGetData(stream, buffer.data(), kReadBytes);
        if (got > 0) {
            total += got;
            continue;
        }
        ended = got == 0 && bass.BASS_ErrorGetCode() == BASS_ERROR_ENDED;
        break;
    }
    const double cpu = CpuSeconds() - cpuStart;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double audioSeconds = bass.BASS_ChannelBytes2Seconds(stream, total);
    const int error = bass.BASS_ErrorGetCode();
    bass.BASS_StreamFree(stream);
    if (!ended) {
        std::fprintf(stderr, "%s: decoding stopped after %.3f s of audio (engine error %d)\n",
                     path.c_str(), audioSeconds, error);
        return false;
    }
    if (!quiet) {
        std::printf("%s: %.3f s of audio, %lld bytes, CPU %.3f s, wall %.3f s, %.0fx real "
                    "time\n",
                    path.c_str(), audioSeconds, static_cast<long long>(total), cpu, wall,
                    cpu > 0 ? audioSeconds / cpu : 0.0);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string codex = LibraryFolder();
    bool quiet = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--codex" && i + 1 < argc) {
            codex = argv[++i];
        } else if (arg == "--quiet") {
            quiet = true;
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: bench_decode [--codex FOLDER] [--quiet] FILE...\n");
        return 2;
    }
    if (!LoadBASSLibrary(codex, "libbass.so")) {
        std::fprintf(stderr, "the engine could not be loaded from %s\n", codex.c_str());
        return 1;
    }
    // Optional: without the add-on only WMA files fail.
    LoadWMALibrary(codex, "libbasswma.so");
    bool good = true;
    for (const std::string& file : files) {
        good = DecodeFile(file, quiet) && good;
    }
    FreeWMALibrary();
    FreeBASSLibrary();
    return good ? 0 : 1;
}
