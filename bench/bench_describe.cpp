// Describing files: our readers against TagLib (tags and audio properties in
// its fast mode) over the same corpus, plus the floor of merely opening each
// file and reading its first 4 KiB and last 128 bytes. Warm cache: every
// contender first makes one untimed pass, then the timed rounds alternate.
// Then the same corpus as whole processes, start-up and output included:
// cadenzo-info against taglib_info, a TagLib loop that prints a line per file,
// both writing to /dev/null.
//
// Usage: bench_describe [FIXTURE_DIR] [COPIES_PER_FIXTURE] [ROUNDS] [EXTENSIONS]
//                       [IN_PROCESS_TARGET] [PROCESS_TARGET]
// EXTENSIONS: the fixtures taken, a comma-separated list of endings with
// their dots (default ".mp3,.ogg,.wav,.wma"); the targets are the ratios to
// TagLib to meet (default 4 each). bench/bench-describe.sh runs it on the
// mixed set and on each newer format.

#include "mediainfo/StreamInfo.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<std::string> splitExtensions(const std::string& list) {
    std::vector<std::string> extensions;
    std::istringstream in(list);
    for (std::string ext; std::getline(in, ext, ',');) {
        if (!ext.empty()) {
            extensions.push_back(ext);
        }
    }
    return extensions;
}

std::vector<std::string> makeCorpus(const fs::path& fixtures, const fs::path& dir, int copies,
                                    const std::vector<std::string>& extensions) {
    std::vector<std::string> files;
    std::vector<fs::path> sources;
    for (const auto& e : fs::directory_iterator(fixtures)) {
        const std::string ext = e.path().extension().string();
        if (e.is_regular_file() &&
            std::find(extensions.begin(), extensions.end(), ext) != extensions.end()) {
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
            acc += static_cast<uint64_t>(p->lengthInMilliseconds() + p->bitrate() +
                                         p->sampleRate() + p->channels());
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

// Runs `exe` with the corpus as its arguments and its output thrown away;
// false when it could not start or was killed.
bool runProcess(const char* exe, const std::vector<std::string>& files) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe));
    for (const std::string& f : files) {
        argv.push_back(const_cast<char*>(f.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, exe, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return rc == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status);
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

struct Contender {
    const char* name;
    std::function<void()> run;
    std::vector<double> times;
};

// One untimed pass each to warm the cache and the code, then `rounds` timed
// rounds; prints each median rate and returns the rates in contender order.
std::vector<double> measure(std::vector<Contender>& contenders, int rounds, size_t fileCount) {
    for (auto& c : contenders) {
        c.run();
    }
    for (int r = 0; r < rounds; ++r) {
        for (size_t i = 0; i < contenders.size(); ++i) {
            // Rotate the order each round so no contender always runs first.
            Contender& c = contenders[(i + static_cast<size_t>(r)) % contenders.size()];
            c.times.push_back(timeOnce(c.run));
        }
    }
    std::vector<double> rates;
    for (const auto& c : contenders) {
        const double t = median(c.times);
        rates.push_back(static_cast<double>(fileCount) / t);
        std::printf("  %-24s %10.0f files/s  (%.4f s)\n", c.name, rates.back(), t);
    }
    return rates;
}

} // namespace

int main(int argc, char** argv) {
    const fs::path fixtures = argc > 1 ? fs::path(argv[1]) : fs::path(CADENZO_MEDIA_DIR);
    const int copies = argc > 2 ? std::atoi(argv[2]) : 500;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 7;
    const std::vector<std::string> extensions =
        splitExtensions(argc > 4 ? argv[4] : ".mp3,.ogg,.wav,.wma");
    const double inProcessTarget = argc > 5 ? std::atof(argv[5]) : 4.0;
    const double processTarget = argc > 6 ? std::atof(argv[6]) : 4.0;

    const fs::path dir =
        fs::temp_directory_path() / ("cadenzo-bench-" + std::to_string(::getpid()));
    const std::vector<std::string> files = makeCorpus(fixtures, dir, copies, extensions);
    if (files.empty()) {
        std::fprintf(stderr, "no media files in %s\n", fixtures.c_str());
        return 1;
    }

    std::printf("corpus: %zu files (%d copies of each fixture), %d rounds, medians\n", files.size(),
                copies, rounds);
    std::printf("in process:\n");
    std::vector<Contender> readers = {
        {"cadenzo readers", [&] { runOurs(files); }, {}},
        {"TagLib (fast)", [&] { runTagLib(files); }, {}},
        {"open+4KiB+128B floor", [&] { runFloor(files); }, {}},
    };
    const std::vector<double> rates = measure(readers, rounds, files.size());
    std::printf("ratio cadenzo/TagLib: %.2fx (target >= %g)\n", rates[0] / rates[1],
                inProcessTarget);
    std::printf("floor/cadenzo: %.2fx slower than the open-and-read floor (target <= 1.6)\n",
                rates[2] / rates[0]);

    std::printf("whole process, output to /dev/null:\n");
    bool started = true;
    std::vector<Contender> tools = {
        {"cadenzo-info", [&] { started &= runProcess(CADENZO_INFO_EXE, files); }, {}},
        {"taglib_info", [&] { started &= runProcess(CADENZO_TAGLIB_INFO_EXE, files); }, {}},
    };
    const std::vector<double> toolRates = measure(tools, rounds, files.size());
    fs::remove_all(dir);
    if (!started) {
        std::fprintf(stderr, "a tool could not be run to its end\n");
        return 1;
    }
    std::printf("ratio cadenzo-info/taglib_info: %.2fx (target >= %g)\n",
                toolRates[0] / toolRates[1], processTarget);
    return 0;
}
