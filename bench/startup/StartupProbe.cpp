// Times a desktop program's start-up from outside, the same way for any
// program, on the X display in $DISPLAY:
//
//   startup_probe [--windows N] [--deadline SECONDS] -- COMMAND [ARGUMENT...]
//
// Starts COMMAND and watches, from its exec on:
// - its top-level windows (found by their _NET_WM_PID): when each is mapped
//   and when the screen is first drawn on within it after that (X DAMAGE
//   on the root window; windows that overlap share their paints);
// - its CPU time (user + system of all its threads, /proc/PID/stat), sampled
//   every 20 ms. The program counts as loaded at the first sample, once N
//   windows are mapped, after which it uses under a tenth of a core over the
//   next 2 s;
// - how long its user-interface thread leaves events waiting: from the first
//   map on, it is pinged (_NET_WM_PING, which a toolkit answers from its
//   event loop) whenever no ping is outstanding, every 10 ms; the longest
//   wait for an answer until the program is loaded is the longest gap
//   between two processed events;
// - its peak resident memory (VmHWM of /proc/PID/status) at the end.
// Then ends it with SIGTERM (SIGKILL after 20 s) and prints one "key value"
// line per figure, times in milliseconds from the exec:
//
//   loaded_ms, peak_rss_kb, max_event_gap_ms, pings, then per window
//   "window ID WIDTHxHEIGHT map_ms MS paint_ms MS name NAME", then per thread
//   still running "thread NAME TICKS" (its CPU time in clock ticks), which
//   tells where the time went when a start was late to settle.
//
// Exits 1 when the program ended by itself or was not loaded by the deadline.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kSampleInterval = std::chrono::milliseconds(20);
constexpr auto kQuietSpan = std::chrono::seconds(2);
constexpr double kQuietShare = 0.10; // of one core
constexpr auto kPingInterval = std::chrono::milliseconds(10);
constexpr auto kTermGrace = std::chrono::seconds(20);

Clock::time_point gExec;

double Ms(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t - gExec).count();
}

struct WatchedWindow {
    bool ours = false;
    int x = 0;
    int y = 0;
    std::optional<Clock::time_point> mapped;
    std::optional<Clock::time_point> painted;
    int width = 0;
    int height = 0;
    std::string name;
    bool answersPings = false;
};

struct Sample {
    Clock::time_point when;
    long ticks;
};

// User + system time in clock ticks from a /proc stat file; -1 once the
// process or thread is gone.
long CpuTicksOf(const std::string& statPath) {
    std::ifstream in(statPath);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name (field 2) may hold blanks; the fields after it are
    // counted from its closing parenthesis.
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < text.size() && fields.size() < 13) {
        const size_t end = text.find(' ', at);
        fields.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    if (fields.size() < 13 || fields[0] == "Z") {
        return -1;
    }
    return std::atol(fields[11].c_str()) + std::atol(fields[12].c_str()); // utime, stime
}

// User + system time of the whole process in clock ticks, dead threads
// included; -1 once it is gone.
long CpuTicks(pid_t pid) {
    return CpuTicksOf("/proc/" + std::to_string(pid) + "/stat");
}

// Each running thread's name and user + system time in clock ticks.
std::vector<std::pair<std::string, long>> ThreadTicks(pid_t pid) {
    std::vector<std::pair<std::string, long>> threads;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        std::replace(name.begin(), name.end(), ' ', '_');
        const long ticks = CpuTicksOf(task.path() / "stat");
        if (ticks >= 0) {
            threads.emplace_back(name, ticks);
        }
    }
    return threads;
}

long PeakRssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

std::optional<long> WindowPid(Display* display, ::Window window, Atom pidAtom) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<long> pid;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && count == 1 && format == 32) {
        pid = *reinterpret_cast<long*>(data);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return pid;
}

bool AnswersPings(Display* display, ::Window window, Atom pingAtom) {
    Atom* protocols = nullptr;
    int count = 0;
    bool found = false;
    if (XGetWMProtocols(display, window, &protocols, &count) != 0) {
        found = std::find(protocols, protocols + count, pingAtom) != protocols + count;
        XFree(protocols);
    }
    return found;
}

std::string WindowName(Display* display, ::Window window) {
    XTextProperty property{};
    std::string name;
    if (XGetWMName(display, window, &property) != 0 && property.value != nullptr) {
        name.assign(reinterpret_cast<char*>(property.value), property.nitems);
        XFree(property.value);
    }
    std::replace(name.begin(), name.end(), ' ', '_');
    return name.empty() ? "-" : name;
}

// Windows vanish while we look at them; such errors are expected.
int IgnoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: startup_probe [--windows N] [--deadline SECONDS] -- COMMAND [ARG...]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int wantedWindows = 1;
    double deadlineSeconds = 300;
    int first = 1;
    for (; first < argc; ++first) {
        const std::string arg = argv[first];
        if (arg == "--") {
            ++first;
            break;
        }
        if (arg == "--windows" && first + 1 < argc) {
            wantedWindows = std::atoi(argv[++first]);
        } else if (arg == "--deadline" && first + 1 < argc) {
            deadlineSeconds = std::atof(argv[++first]);
        } else {
            return Usage();
        }
    }
    if (first >= argc) {
        return Usage();
    }

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "startup_probe: no X display\n");
        return 1;
    }
    int damageEvent = 0;
    int damageError = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError)) {
        std::fprintf(stderr, "startup_probe: the X server has no DAMAGE extension\n");
        return 1;
    }
    XSetErrorHandler(IgnoreXErrors);
    const ::Window root = DefaultRootWindow(display);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const Atom protocolsAtom = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom pingAtom = XInternAtom(display, "_NET_WM_PING", False);
    // New top-level windows, their mapping, and the answers to our pings
    // (sent to the root window) all arrive as root's substructure events.
    // Toolkits answer a ping with either structure mask, so both are selected.
    XSelectInput(display, root, SubstructureNotifyMask | StructureNotifyMask);
    // Drawing anywhere on the screen, reported as rectangles in screen
    // coordinates (there is no compositor: a window draws onto the screen).
    // Watching the root from before the exec means no paint is missed, which
    // a watch set up on each new window could be too late for.
    XDamageCreate(display, root, XDamageReportRawRectangles);
    XSync(display, False);

    gExec = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[first], argv + first);
        std::fprintf(stderr, "startup_probe: cannot run %s: %s\n", argv[first],
                     std::strerror(errno));
        _exit(127);
    }
    if (pid < 0) {
        std::perror("startup_probe: fork");
        return 1;
    }

    std::map<::Window, WatchedWindow> windows;
    std::vector<Sample> samples;
    size_t candidate = 0; // the sample a quiet span may start at
    std::optional<Clock::time_point> enoughWindows;
    std::optional<Clock::time_point> loaded;
    std::optional<Clock::time_point> firstMap;
    ::Window pingTarget = 0;
    bool pingOutstanding = false;
    Clock::time_point pingSentAt{};
    Clock::time_point lastAnswer{};
    unsigned long pingSerial = 0;
    double maxGapMs = 0;
    long pings = 0;
    bool exited = false;
    const auto deadline = gExec + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(deadlineSeconds));
    auto nextSample = gExec;

    while (!loaded) {
        const auto now = Clock::now();
        if (now >= deadline) {
            break;
        }
        if (now >= nextSample) {
            const long ticks = CpuTicks(pid);
            if (ticks < 0) {
                exited = true;
                break;
            }
            samples.push_back({now, ticks});
            nextSample += kSampleInterval;
            if (enoughWindows) {
                const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
                while (candidate < samples.size() && samples[candidate].when < *enoughWindows) {
                    ++candidate;
                }
                while (candidate < samples.size() && now - samples[candidate].when >= kQuietSpan) {
                    const Sample& start = samples[candidate];
                    const double cpuSeconds =
                        static_cast<double>(ticks - start.ticks) / ticksPerSecond;
                    const double span = std::chrono::duration<double>(now - start.when).count();
                    if (cpuSeconds < kQuietShare * span) {
                        loaded = start.when;
                        break;
                    }
                    ++candidate;
                }
            }
        }
        if (pingTarget != 0 && !pingOutstanding && now - lastAnswer >= kPingInterval) {
            XEvent ping{};
            ping.xclient.type = ClientMessage;
            ping.xclient.window = pingTarget;
            ping.xclient.message_type = protocolsAtom;
            ping.xclient.format = 32;
            ping.xclient.data.l[0] = static_cast<long>(pingAtom);
            ping.xclient.data.l[1] = static_cast<long>(++pingSerial);
            ping.xclient.data.l[2] = static_cast<long>(pingTarget);
            XSendEvent(display, pingTarget, False, NoEventMask, &ping);
            XFlush(display);
            pingSentAt = Clock::now();
            pingOutstanding = true;
        }

        // Wait for X events until the next sample or ping is due.
        if (XPending(display) == 0) {
            auto until = nextSample;
            if (pingTarget != 0 && !pingOutstanding) {
                until = std::min(until, lastAnswer + kPingInterval);
            }
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(std::max<long>(0, wait.count() + 1)));
        }
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            const auto at = Clock::now();
            if (event.type == MapNotify && event.xmap.event == root &&
                !event.xmap.override_redirect) {
                const ::Window id = event.xmap.window;
                WatchedWindow& w = windows[id];
                if (w.mapped) {
                    continue;
                }
                const std::optional<long> owner = WindowPid(display, id, pidAtom);
                if (!owner || *owner != pid) {
                    continue;
                }
                w.ours = true;
                w.mapped = at;
                XWindowAttributes attributes{};
                if (XGetWindowAttributes(display, id, &attributes) != 0) {
                    w.x = attributes.x;
                    w.y = attributes.y;
                    w.width = attributes.width;
                    w.height = attributes.height;
                }
                w.answersPings = AnswersPings(display, id, pingAtom);
                if (!firstMap) {
                    firstMap = at;
                }
                if (pingTarget == 0 && w.answersPings) {
                    pingTarget = id;
                    lastAnswer = at - kPingInterval;
                }
                const auto mapped =
                    std::count_if(windows.begin(), windows.end(),
                                  [](const auto& e) { return e.second.mapped.has_value(); });
                if (!enoughWindows && mapped >= wantedWindows) {
                    enoughWindows = at;
                }
            } else if (event.type == damageEvent + XDamageNotify) {
                const XRectangle& area = reinterpret_cast<XDamageNotifyEvent*>(&event)->area;
                for (auto& [id, w] : windows) {
                    if (w.mapped && !w.painted && area.x < w.x + w.width &&
                        w.x < area.x + area.width && area.y < w.y + w.height &&
                        w.y < area.y + area.height) {
                        w.painted = at;
                    }
                }
            } else if (event.type == ClientMessage && event.xclient.message_type == protocolsAtom &&
                       static_cast<Atom>(event.xclient.data.l[0]) == pingAtom &&
                       static_cast<unsigned long>(event.xclient.data.l[1]) == pingSerial &&
                       pingOutstanding) {
                maxGapMs = std::max(
                    maxGapMs, std::chrono::duration<double, std::milli>(at - pingSentAt).count());
                ++pings;
                pingOutstanding = false;
                lastAnswer = at;
            }
        }
    }

    // A ping still unanswered when the program counts as loaded was a gap too.
    if (pingOutstanding) {
        maxGapMs = std::max(
            maxGapMs, std::chrono::duration<double, std::milli>(Clock::now() - pingSentAt).count());
    }
    const long peakRss = exited ? -1 : PeakRssKb(pid);
    const auto threads = exited ? std::vector<std::pair<std::string, long>>{} : ThreadTicks(pid);
    for (auto& [id, w] : windows) {
        if (w.ours) {
            w.name = WindowName(display, id);
        }
    }
    if (!exited) {
        kill(pid, SIGTERM);
    }
    int status = 0;
    const auto graceEnd = Clock::now() + kTermGrace;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= graceEnd) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(10000);
    }

    if (exited) {
        std::fprintf(stderr, "startup_probe: %s ended by itself\n", argv[first]);
    } else if (!loaded) {
        std::fprintf(stderr, "startup_probe: %s was not loaded within %.0f s\n", argv[first],
                     deadlineSeconds);
    }
    std::printf("loaded_ms %.0f\n", loaded ? Ms(*loaded) : -1.0);
    std::printf("first_map_ms %.0f\n", firstMap ? Ms(*firstMap) : -1.0);
    std::printf("peak_rss_kb %ld\n", peakRss);
    std::printf("max_event_gap_ms %.1f\n", pings > 0 || pingOutstanding ? maxGapMs : -1.0);
    std::printf("pings %ld\n", pings);
    for (const auto& [id, w] : windows) {
        if (w.ours) {
            std::printf("window 0x%lx %dx%d map_ms %.0f paint_ms %.0f name %s\n", id, w.width,
                        w.height, Ms(*w.mapped), w.painted ? Ms(*w.painted) : -1.0, w.name.c_str());
        }
    }
    for (const auto& [name, ticks] : threads) {
        std::printf("thread %s %ld\n", name.c_str(), ticks);
    }
    XCloseDisplay(display);
    return loaded ? 0 : 1;
}
