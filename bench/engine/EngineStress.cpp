// engine_stress: drives the engine through its C interface the way users'
// files, plug-ins and DSP authors do, all at once, for a given time, and
// reports what went wrong. Meant for the sanitizer builds made by
// scripts/engine-stress.sh (AddressSanitizer with UndefinedBehaviorSanitizer,
// ThreadSanitizer); run on demand, never by CTest.
//
//   engine_stress [SECONDS] [CHANNELS] [HANG_SECONDS]
//
// Threads, each counting its rounds:
// - cycles: open, play (or decode a little) and free every format, from
//   files and from memory, with a DSP that asks about its own channel;
// - damaged: opens bit-flipped and cut copies of the fixtures and decodes
//   them to their end;
// - faults: plays copies of the files that are truncated, overwritten and
//   deleted while they play;
// - four control threads pausing, seeking, sliding, adding effects and
//   reading positions on a pool of CHANNELS channels playing at once;
// - an FFT reader asking for the spectrum of the pool.
// A watchdog reports any thread that stops counting for HANG_SECONDS (default
// 20) as a hang and prints every thread's stack (through gdb). At
// the end everything is freed and the open descriptors and threads are
// counted again. Exit status 0 only when nothing failed, hung or stayed
// behind (leaks are reported by the sanitizer at exit).
#include "EngineTestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace enginetest;
using Clock = std::chrono::steady_clock;

namespace {

struct Media {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string path; // empty: memory only
    bool wma = false;
    bool module = false;
};

std::vector<Media> loadMedia(const std::string& workDir) {
    std::vector<Media> media;
    for (const char* file :
         {"sine440-cbr128.mp3", "sine1k-vbr.mp3", "sine1k-mpeg2.mp3", "sine440-mpeg25.mp3",
          "sine1k-layer2.mp2", "sine440.ogg", "sine1k-mono22.ogg", "sine440-wmav2.wma",
          "sine1k-wmav1.wma", "sine440-aac.m4a", "sine1k-mono22-alac.m4a"}) {
        Media m{file, readFile(dataFile(file)), dataFile(file)};
        m.wma = std::strstr(file, ".wma") != nullptr;
        media.push_back(std::move(m));
    }
    auto saved = [&](const char* name, std::vector<uint8_t> bytes, bool module) {
        Media m{name, std::move(bytes), workDir + "/" + name};
        m.module = module;
        std::ofstream(m.path, std::ios::binary)
            .write(reinterpret_cast<const char*>(m.bytes.data()),
                   static_cast<std::streamsize>(m.bytes.size()));
        media.push_back(std::move(m));
    };
    saved("tone.wav", sineWav(22050, 1, 16, 0.5, 440, 0.5), false);
    saved("tone8.wav", sineWav(8000, 2, 8, 0.3, 1000, 0.5), false);
    saved("tune.mod", makeModule(), true);
    // FLAC (native, behind an ID3v2 tag, in Ogg) and Opus, made by the
    // reference encoders from tones written here: 24-bit 5.1 at 96 kHz and
    // a stereo tone that Opus takes at its own rate.
    auto write = [](const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
    const std::string hiRes = workDir + "/hires.wav";
    const std::string stereo = workDir + "/stereo48.wav";
    write(hiRes, sineWav(96000, 6, 24, 0.4, 440, 0.5));
    write(stereo, sineWav(48000, 2, 16, 0.6, 1000, 0.5));
    const struct {
        const char* name;
        std::string command;
    } encoded[] = {
        {"hires.flac",
         "flac --silent -f --channel-map=none -o '" + workDir + "/hires.flac' '" + hiRes + "'"},
        {"tone.oga", "flac --silent -f --ogg -o '" + workDir + "/tone.oga' '" + stereo + "'"},
        {"tone.opus", "opusenc --quiet '" + stereo + "' '" + workDir + "/tone.opus'"},
        {"surround.opus", "opusenc --quiet '" + hiRes + "' '" + workDir + "/surround.opus'"},
    };
    for (const auto& e : encoded) {
        if (std::system((e.command + " >/dev/null 2>&1").c_str()) != 0) {
            std::fprintf(stderr, "engine_stress: could not make %s (is the encoder installed?)\n",
                         e.name);
            continue;
        }
        saved(e.name, readFile(workDir + "/" + e.name), false);
        if (std::strcmp(e.name, "hires.flac") == 0) {
            // The same stream behind an ID3v2 tag of 1000 bytes.
            std::vector<uint8_t> tagged = {'I', 'D', '3', 4, 0, 0, 0, 0, 7, 104};
            tagged.resize(1010, 0);
            const std::vector<uint8_t>& flac = media.back().bytes;
            tagged.insert(tagged.end(), flac.begin(), flac.end());
            saved("id3.flac", std::move(tagged), false);
        }
    }
    return media;
}

uint32_t openMedia(const Media& m, bool fromFile, uint32_t flags) {
    const void* file = fromFile ? static_cast<const void*>(m.path.c_str()) : m.bytes.data();
    BASS_BYTES length = fromFile ? 0 : static_cast<BASS_BYTES>(m.bytes.size());
    int inMemory = fromFile ? 0 : 1;
    if (m.wma)
        return BASS_WMA_StreamCreateFile(inMemory, file, 0, length, flags);
    if (m.module)
        return BASS_MusicLoad(inMemory, file, 0, length, flags | BASS_MUSIC_CALC_LENGTH);
    return BASS_StreamCreateFile(inMemory, file, 0, length, flags);
}

// Starts a stream or module music; `restart` plays from the start.
void playChannel(uint32_t handle, bool restart) {
    if (!BASS_StreamPlay(handle, restart ? 1 : 0, 0)) {
        if (restart)
            BASS_MusicPlayEx(handle, 0, -1, 1);
        else
            BASS_MusicPlay(handle);
    }
}

void freeChannel(uint32_t handle) {
    if (!BASS_StreamFree(handle))
        BASS_MusicFree(handle);
}

int countEntries(const char* dir) {
    int n = 0;
    if (DIR* d = ::opendir(dir)) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        ::closedir(d);
    }
    return n;
}

// A DSP callback that asks about its own channel, as the engine header
// allows; every one of these calls must return.
void CALLBACK_selfQuery(HDSP, HCHANNEL channel, void*, uint32_t, void* user) {
    BASS_StreamGetLength(channel);
    BASS_StreamGetFilePosition(channel, BASS_FILEPOS_DECODE);
    BASS_StreamGetTags(channel, BASS_TAG_META);
    BASS_ChannelGetPosition(channel);
    BASS_ChannelGetLevel(channel);
    static_cast<std::atomic<uint64_t>*>(user)->fetch_add(1, std::memory_order_relaxed);
}

void CALLBACK_countEnd(HSYNC, HCHANNEL, uint32_t, void* user) {
    static_cast<std::atomic<uint64_t>*>(user)->fetch_add(1, std::memory_order_relaxed);
}

// Prints every thread's stack through gdb, when it is installed, so a hang
// shows where each thread waits.
void dumpStacks() {
    if (std::system("command -v gdb >/dev/null 2>&1") != 0)
        return;
    const std::string command =
        "gdb -p " + std::to_string(::getpid()) +
        " -batch -ex 'thread apply all bt' 2>/dev/null | grep -v '^\\[New LWP'";
    std::fflush(stdout);
    if (std::system(command.c_str()) != 0)
        std::printf("(gdb could not attach)\n");
}

struct Worker {
    explicit Worker(const char* n) : name(n) {}
    const char* name;
    std::atomic<uint64_t> rounds{0};
    std::thread thread;
};

class Stress {
public:
    Stress(std::vector<Media> media, std::string workDir, int channels, int hangSeconds)
        : media_(std::move(media)), workDir_(std::move(workDir)), channels_(channels),
          hang_(hangSeconds) {}

    int run(int seconds);

private:
    void cycles(Worker& w);
    void damaged(Worker& w);
    void faults(Worker& w);
    void control(Worker& w, unsigned seed);
    void fft(Worker& w);
    uint32_t poolChannel(std::mt19937& random);

    std::vector<Media> media_;
    std::string workDir_;
    int channels_;
    std::chrono::seconds hang_;
    std::atomic<bool> stop_{false};
    std::mutex poolMutex_;
    std::vector<uint32_t> pool_;
    std::atomic<uint64_t> dspCalls_{0};
    std::atomic<uint64_t> ends_{0};
    std::atomic<uint64_t> openFailures_{0}; // of intact fixtures: a fault
};

uint32_t Stress::poolChannel(std::mt19937& random) {
    std::lock_guard<std::mutex> lk(poolMutex_);
    return pool_.empty() ? 0 : pool_[random() % pool_.size()];
}

void Stress::cycles(Worker& w) {
    std::mt19937 random(1);
    std::vector<uint8_t> buffer(16384);
    while (!stop_) {
        const Media& m = media_[random() % media_.size()];
        const bool fromFile = random() % 2 == 0;
        const bool decodeOnly = random() % 3 == 0;
        uint32_t h = openMedia(m, fromFile, decodeOnly ? BASS_STREAM_DECODE_ONLY : 0);
        if (h == 0) {
            std::fprintf(stderr, "cycles: %s would not open (error %d)\n", m.name.c_str(),
                         BASS_ErrorGetCode());
            openFailures_.fetch_add(1);
            continue;
        }
        if (decodeOnly) {
            for (int i = 0; i < 4; ++i)
                BASS_ChannelGetData(h, buffer.data(),
                                    static_cast<uint32_t>(random() % buffer.size()));
        } else {
            BASS_ChannelSetDSP(h, CALLBACK_selfQuery, &dspCalls_);
            BASS_ChannelSetSync(h, BASS_SYNC_END, 0, CALLBACK_countEnd, &ends_);
            playChannel(h, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
        }
        freeChannel(h);
        w.rounds.fetch_add(1);
    }
}

void Stress::damaged(Worker& w) {
    std::mt19937 random(2);
    std::vector<uint8_t> buffer(65536);
    while (!stop_) {
        const Media& m = media_[random() % media_.size()];
        std::vector<uint8_t> bytes = m.bytes;
        if (random() % 2 == 0)
            bytes.resize(1 + random() % bytes.size());
        const size_t flips = 1 + random() % 64;
        for (size_t i = 0; i < flips; ++i)
            bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        Media copy{m.name, std::move(bytes), "", m.wma, m.module};
        if (uint32_t h = openMedia(copy, false, BASS_STREAM_DECODE_ONLY)) {
            for (int i = 0; i < 1000 && BASS_ChannelGetData(h, buffer.data(), 65536) > 0; ++i) {
            }
            freeChannel(h);
        }
        w.rounds.fetch_add(1);
    }
}

void Stress::faults(Worker& w) {
    std::mt19937 random(3);
    int serial = 0;
    while (!stop_) {
        const Media& m = media_[random() % media_.size()];
        const std::string path = workDir_ + "/fault-" + std::to_string(serial++ % 4) + "-" + m.name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(m.bytes.data()),
                   static_cast<std::streamsize>(m.bytes.size()));
        Media onDisk{m.name, {}, path, m.wma, m.module};
        uint32_t h = openMedia(onDisk, true, 0);
        if (h != 0) {
            playChannel(h, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 30));
            switch (random() % 3) {
            case 0:
                std::filesystem::resize_file(path, m.bytes.size() / (2 + random() % 8));
                break;
            case 1: {
                std::vector<char> noise(m.bytes.size());
                for (char& c : noise)
                    c = static_cast<char>(random());
                std::ofstream(path, std::ios::binary | std::ios::in)
                    .write(noise.data(), static_cast<std::streamsize>(noise.size()));
                break;
            }
            default:
                std::filesystem::remove(path);
                break;
            }
            BASS_ChannelSetPosition(h, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 30));
            freeChannel(h);
        }
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        w.rounds.fetch_add(1);
    }
}

void Stress::control(Worker& w, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> buffer(8192);
    while (!stop_) {
        uint32_t h = poolChannel(random);
        switch (random() % 12) {
        case 0:
            BASS_ChannelPause(h);
            break;
        case 1:
            playChannel(h, false);
            break;
        case 2:
            BASS_ChannelSetPosition(h, static_cast<BASS_BYTES>(random() % 100000) * 4);
            break;
        case 3:
            BASS_ChannelSetAttributes(
                h, static_cast<int>(random() % 2 ? 0 : 8000 + random() % 80000),
                static_cast<int>(random() % 101), static_cast<int>(random() % 201) - 100);
            break;
        case 4:
            BASS_ChannelSlideAttributes(h, -1, static_cast<int>(random() % 101), -1,
                                        random() % 200);
            break;
        case 5: {
            const uint32_t kinds[] = {BASS_FX_ECHO, BASS_FX_PARAMEQ, BASS_FX_REVERB};
            HFX fx = BASS_ChannelSetFX(h, kinds[random() % 3]);
            if (fx != 0 && random() % 2 == 0)
                BASS_ChannelRemoveFX(h, fx);
            break;
        }
        case 6:
            BASS_ChannelGetPosition(h);
            BASS_ChannelIsActive(h);
            break;
        case 7:
            BASS_ChannelGetLevel(h);
            break;
        case 8:
            BASS_ChannelGetData(h, buffer.data(), static_cast<uint32_t>(buffer.size()));
            break;
        case 9:
            BASS_StreamGetLength(h);
            BASS_StreamGetFilePosition(h, BASS_FILEPOS_DECODE);
            break;
        case 10: {
            HDSP dsp = BASS_ChannelSetDSP(h, CALLBACK_selfQuery, &dspCalls_);
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 5));
            BASS_ChannelRemoveDSP(h, dsp);
            break;
        }
        default:
            BASS_ChannelStop(h);
            playChannel(h, random() % 2 == 0);
            break;
        }
        w.rounds.fetch_add(1);
    }
}

void Stress::fft(Worker& w) {
    std::mt19937 random(4);
    float spectrum[256];
    while (!stop_) {
        BASS_ChannelGetData(poolChannel(random), spectrum, BASS_DATA_FFT512);
        w.rounds.fetch_add(1);
    }
}

int Stress::run(int seconds) {
    std::mt19937 random(5);
    for (int i = 0; i < channels_; ++i) {
        const Media& m = media_[static_cast<size_t>(i) % media_.size()];
        uint32_t h = openMedia(m, i % 2 == 0, 0);
        if (h == 0) {
            std::fprintf(stderr, "pool: %s would not open (error %d)\n", m.name.c_str(),
                         BASS_ErrorGetCode());
            openFailures_.fetch_add(1);
            continue;
        }
        BASS_ChannelSetSync(h, BASS_SYNC_END, 0, CALLBACK_countEnd, &ends_);
        playChannel(h, false);
        pool_.push_back(h);
    }
    std::printf("pool: %zu channels playing at once\n", pool_.size());

    Worker workers[9] = {Worker("cycles"),    Worker("damaged"),   Worker("faults"),
                         Worker("control 1"), Worker("control 2"), Worker("control 3"),
                         Worker("control 4"), Worker("fft"),       Worker("pool restarts")};
    workers[0].thread = std::thread([&] { cycles(workers[0]); });
    workers[1].thread = std::thread([&] { damaged(workers[1]); });
    workers[2].thread = std::thread([&] { faults(workers[2]); });
    for (unsigned i = 0; i < 4; ++i)
        workers[3 + i].thread = std::thread([&, i] { control(workers[3 + i], 10 + i); });
    workers[7].thread = std::thread([&] { fft(workers[7]); });
    // The pool's ended channels are restarted so the pool keeps playing.
    workers[8].thread = std::thread([&] {
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            for (uint32_t h : pool_)
                if (BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED)
                    playChannel(h, true);
            workers[8].rounds.fetch_add(1);
        }
    });

    // Watchdog: every thread must keep counting.
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    std::vector<uint64_t> last(9, 0);
    std::vector<Clock::time_point> moved(9, Clock::now());
    int hung = -1;
    while (Clock::now() < end && hung < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        for (size_t i = 0; i < 9; ++i) {
            uint64_t r = workers[i].rounds.load();
            if (r != last[i]) {
                last[i] = r;
                moved[i] = Clock::now();
            } else if (Clock::now() - moved[i] > hang_) {
                hung = static_cast<int>(i);
            }
        }
    }
    if (hung >= 0) {
        std::printf("HANG: thread \"%s\" made no progress for %lld s; the threads now:\n",
                    workers[hung].name, static_cast<long long>(hang_.count()));
        dumpStacks();
    }
    stop_ = true;
    // Told to stop, every thread must finish: a join that does not end is a
    // hang as well.
    std::atomic<bool> joined{false};
    std::thread joiner([&] {
        for (Worker& w : workers)
            w.thread.join();
        joined = true;
    });
    const auto joinBy = Clock::now() + hang_;
    while (!joined && hung < 0 && Clock::now() < joinBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!joined) {
        std::printf("HANG: the threads did not stop within %lld s; the threads now:\n",
                    static_cast<long long>(hang_.count()));
        dumpStacks();
    }
    if (hung >= 0 || !joined) {
        std::fflush(stdout);
        std::_Exit(3); // a stuck thread cannot be joined
    }
    joiner.join();
    for (uint32_t h : pool_)
        freeChannel(h);

    std::printf("%-14s %12s %10s\n", "thread", "rounds", "per s");
    for (Worker& w : workers)
        std::printf("%-14s %12llu %10.1f\n", w.name,
                    static_cast<unsigned long long>(w.rounds.load()),
                    static_cast<double>(w.rounds.load()) / seconds);
    std::printf("DSP self-queries %llu, ends reported %llu, intact files refused %llu\n",
                static_cast<unsigned long long>(dspCalls_.load()),
                static_cast<unsigned long long>(ends_.load()),
                static_cast<unsigned long long>(openFailures_.load()));
    return openFailures_.load() == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int channels = argc > 2 ? std::atoi(argv[2]) : 72;
    const int hangSeconds = argc > 3 ? std::atoi(argv[3]) : 20;
    char dir[] = "/tmp/cadenzo-stress-XXXXXX";
    if (::mkdtemp(dir) == nullptr)
        return 2;
    const std::string workDir = dir;
    std::vector<Media> media = loadMedia(workDir);

    // Lets gdb, started by this process on a hang, attach to it.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    // A sanitizer starts a helper thread of its own with the first thread
    // made; one made and joined here keeps it out of the comparison.
    std::thread([] {}).join();
    const int fdsBefore = countEntries("/proc/self/fd");
    const int threadsBefore = countEntries("/proc/self/task");
    if (!BASS_Init(BASS_DEVICE_NULL, 44100, 0, nullptr)) {
        std::fprintf(stderr, "BASS_Init failed: %d\n", BASS_ErrorGetCode());
        return 2;
    }
    std::printf("engine stress for %d s, %d channels at once\n", seconds, channels);
    int status = Stress(media, workDir, channels, hangSeconds).run(seconds);
    if (!BASS_Free())
        status = 1;
    const int fdsAfter = countEntries("/proc/self/fd");
    const int threadsAfter = countEntries("/proc/self/task");
    std::printf("descriptors before %d after %d; threads before %d after %d\n", fdsBefore, fdsAfter,
                threadsBefore, threadsAfter);
    if (fdsAfter > fdsBefore || threadsAfter > threadsBefore) {
        std::printf("LEFT BEHIND: descriptors or threads\n");
        status = 1;
    }
    std::filesystem::remove_all(workDir);
    std::printf(status == 0 ? "stress: OK\n" : "stress: FAILED\n");
    return status;
}
