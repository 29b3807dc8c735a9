// Describing files: our readers against TagLib (tags and audio properties in
// its fast mode) over the same corpus, plus the floor of merely opening each
// file and reading its first 4 KiB and last 128 bytes. Warm cache: every
// contender first makes one untimed pass, then the timed rounds alternate.
//
// Usage: bench_describe [FIXTURE_DIR] [COPIES_PER_FIXTURE] [ROUNDS]

#include "mediainfo/StreamInfo.h"

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<std::string> makeCorpus(const fs::path& fixtures, const fs::path& dir, int copies) {
    std::vector<std::string> files;
    std::vector<fs::path> sources;
    for (const auto& e : fs::directory_iterator(fixtures)) {
        const std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".mp3" || ext == ".ogg" || ext == ".wav" || ext == ".wma")) {
            sources.push_back(e.path());
        }
    }
    std::sort(sources.begin(), sources.end());
    fs::create_directories(dir);
    for (int i = 0; i < copies; ++i) {
        for (const fs::path& src : sources) {
            fs::path dst = dir / (std::to_string(i) + "-" + src.filename().string());
            fs::copy_file(src, dst, fs::copy_options::overwrite_existing);
            files.push_back(dst.string());
        }
    }
    return files;
}

// A sink the optimiser cannot see through.
volatile uint64_t g_sink = 0;

void runOurs(const std::vector<std::string>& files) {
    cadenzo::mediainfo::TFileDescriber describer;
    cadenzo::mediainfo::TStreamInfo info;
    uint64_t acc = 0;
    for (const std::string& f : files) {
        try {
            if (describer.Describe(f, info)) {
                acc += info.Duration + info.Title.size() + info.Artist.size();
            }
        } catch (...) {
        }
    }
    g_sink = g_sink + acc;
}

void runTagLib(const std::vector<std::string>& files) {
    uint64_t acc = 0;
    for (const std::string& f : files) {
        TagLib::FileRef ref(f.c_str(), true, TagLib::AudioProperties::Fast);
        if (ref.isNull()) {
            continue;
        }
        if (TagLib::Tag* tag = ref.tag()) {
            acc += tag->title().size() + tag->artist().size() + tag->album().size() + tag->year() +
                   tag->track() + tag->genre().size() + tag->comment().size();
        }
        if (TagLib::AudioProperties* p = ref.audioProperties()) {
            acc += static_cast<uint64_t>(p->lengthInMilliseconds() + p->bitrate() + p->sampleRate() +
                                         p->channels());
        }
    }
    g_sink = g_sink + acc;
}

void runFloor(const std::vector<std::string>& files) {
    static char head[4096];
    static char tail[128];
    uint64_t acc = 0;
    for (const std::string& f : files) {
        const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        const ssize_t h = ::read(fd, head, sizeof head);
        const off_t size = ::lseek(fd, 0, SEEK_END);
        const ssize_t t = size >= 128 ? ::pread(fd, tail, sizeof tail, size - 128) : 0;
        ::close(fd);
        acc += static_cast<uint64_t>(h + t) + static_cast<unsigned char>(head[0]) +
               static_cast<unsigned char>(tail[0]);
    }
    g_sink = g_sink + acc;
}

double timeOnce(const std::function<void()>& fn) {
    const auto t0 = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const fs::path fixtures = argc > 1 ? fs::path(argv[1]) : fs::path(CADENZO_MEDIA_DIR);
    const int copies = argc > 2 ? std::atoi(argv[2]) : 500;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 7;

    const fs::path dir = fs::temp_directory_path() / ("cadenzo-bench-" + std::to_string(::getpid()));
    const std::vector<std::string> files = makeCorpus(fixtures, dir, copies);
    if (files.empty()) {
        std::fprintf(stderr, "no media files in %s\n", fixtures.c_str());
        return 1;
    }

    struct Contender {
        const char* name;
        std::function<void()> run;
        std::vector<double> times;
    };
    std::vector<Contender> contenders = {
        {"cadenzo readers", [&] { runOurs(files); }, {}},
        {"TagLib (fast)", [&] { runTagLib(files); }, {}},
        {"open+4KiB+128B floor", [&] { runFloor(files); }, {}},
    };
    for (auto& c : contenders) {
        c.run(); // warm the cache and the code
    }
    for (int r = 0; r < rounds; ++r) {
        for (size_t i = 0; i < contenders.size(); ++i) {
            // Rotate the order each round so no contender always runs first.
            Contender& c = contenders[(i + static_cast<size_t>(r)) % contenders.size()];
            c.times.push_back(timeOnce(c.run));
        }
    }
    fs::remove_all(dir);

    std::printf("corpus: %zu files (%d copies of each fixture), %d rounds, medians\n", files.size(),
                copies, rounds);
    std::vector<double> rates;
    for (const auto& c : contenders) {
        const double t = median(c.times);
        rates.push_back(static_cast<double>(files.size()) / t);
        std::printf("  %-22s %10.0f files/s  (%.4f s)\n", c.name, rates.back(), t);
    }
    const double vsTagLib = rates[0] / rates[1];
    const double floorRatio = rates[2] / rates[0];
    std::printf("ratio cadenzo/TagLib: %.2fx (target >= 4)\n", vsTagLib);
    std::printf("floor/cadenzo: %.2fx slower than the open-and-read floor (target <= 1.6)\n", floorRatio);
    return 0;
}
