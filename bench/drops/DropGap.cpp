// bench_drops [FILES] [ROUNDS] [SUBFOLDERS]
//
// Drops a folder of FILES audio files (default 10,000; hard links to the
// media fixtures, spread over SUBFOLDERS subfolders, default 0 = all in the
// folder itself) on a shown playlist window, as a real drop event, and
// measures the longest gap in the window's event processing until every row
// is in: a 1 ms timer records when it is served, and the gap is the longest
// time between two of its ticks. The peer, measured in the same run, is the
// same folder added in one pass without serving (the walk, the rows, one
// append), whose gap is its whole duration. Rounds alternate the two; the
// medians are printed with the ratio of the batched addition's total time to
// the peer's (the price of staying responsive) and the target: no gap over
// 100 ms.
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "playlist/FolderScan.h"
#include "playlist/MediaInfo.h"
#include "playlist/PlaylistModel.h"
#include "playlist/PlaylistWindow.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr double kGapTargetMs = 100.0;

struct Measure {
    double totalMs = 0;
    double longestGapMs = 0;
    int ticks = 0;
};

// Records the longest time between two ticks of a 1 ms timer: how long the
// event loop went without being served.
class GapMeter {
public:
    GapMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const Clock::time_point now = Clock::now();
            longest_ = std::max(longest_, Ms(now - last_).count());
            last_ = now;
            ++ticks_;
        });
    }
    void start() {
        last_ = Clock::now();
        longest_ = 0;
        ticks_ = 0;
        timer_.start();
    }
    // The gap up to now counts too: the work may end long after the last tick.
    void stop() {
        longest_ = std::max(longest_, Ms(Clock::now() - last_).count());
        timer_.stop();
    }
    double longestMs() const { return longest_; }
    int ticks() const { return ticks_; }

private:
    QTimer timer_;
    Clock::time_point last_;
    double longest_ = 0;
    int ticks_ = 0;
};

bool MakeFolder(const std::string& folder, int files, int subfolders) {
    const char* fixtures[] = {"cbr128-tags.mp3", "vbr-xing.mp3",   "gbk-id3v1.mp3",
                              "ogg-tags.ogg",    "wmav2-tags.wma", "pcm16-stereo-48k.wav"};
    std::filesystem::create_directories(folder);
    for (int i = 0; i < files; ++i) {
        const std::string fixture = std::string(CADENZO_MEDIA_DIR "/") + fixtures[i % 6];
        std::string place = folder;
        if (subfolders > 0) {
            place += "/disc" + std::to_string(i % subfolders);
            std::filesystem::create_directories(place);
        }
        const std::string name = place + "/track" + std::to_string(i) +
                                 std::filesystem::path(fixture).extension().string();
        if (::link(fixture.c_str(), name.c_str()) != 0) {
            std::error_code error;
            if (!std::filesystem::copy_file(fixture, name, error)) {
                std::fprintf(stderr, "cannot make %s\n", name.c_str());
                return false;
            }
        }
    }
    return true;
}

// The drop as the user makes it: a drop event on the window's rows; the
// window takes it from the event loop in batches.
Measure DropOnWindow(cadenzo::playlist::TFm_List& window, cadenzo::playlist::PlaylistModel& model,
                     const std::string& folder, int files) {
    model.clear();
    QCoreApplication::processEvents();
    GapMeter meter;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder))});
    const Clock::time_point start = Clock::now();
    meter.start();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.LV->viewport(), &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.LV->viewport(), &drop);
    while (model.count() < files) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    meter.stop();
    return {Ms(Clock::now() - start).count(), meter.longestMs(), meter.ticks()};
}

// The peer: the same files in one pass, nothing served in between.
Measure AddInOnePass(cadenzo::playlist::PlaylistModel& model, const std::string& folder) {
    model.clear();
    QCoreApplication::processEvents();
    GapMeter meter;
    const Clock::time_point start = Clock::now();
    meter.start();
    cadenzo::playlist::TMediaInfo mediaInfo;
    std::vector<cadenzo::playlist::PlaylistEntry> rows;
    for (const std::string& file : cadenzo::playlist::AudioFilesUnderFolder(folder)) {
        rows.push_back(cadenzo::playlist::EntryFromFile(mediaInfo, file));
    }
    model.append(std::move(rows));
    QCoreApplication::processEvents();
    meter.stop();
    return {Ms(Clock::now() - start).count(), meter.longestMs(), meter.ticks()};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int subfolders = argc > 3 ? std::max(0, std::atoi(argv[3])) : 0;
    QApplication app(argc, argv);

    QTemporaryDir work;
    const std::string folder = work.filePath(QStringLiteral("dropped")).toStdString();
    if (!work.isValid() || !MakeFolder(folder, files, subfolders)) {
        return 2;
    }
    cadenzo::playlist::PlaylistModel model;
    cadenzo::playlist::TFm_List window(model, nullptr);
    window.show();
    QCoreApplication::processEvents();

    // One warm-up of each, so both read from the page cache.
    DropOnWindow(window, model, folder, files);
    AddInOnePass(model, folder);

    std::vector<double> dropTotal, dropGap, passTotal, passGap;
    for (int round = 0; round < rounds; ++round) {
        const Measure dropped = DropOnWindow(window, model, folder, files);
        const Measure pass = AddInOnePass(model, folder);
        std::printf("round %d: dropped folder %.1f ms (longest gap %.1f ms, %d ticks); "
                    "one pass %.1f ms (longest gap %.1f ms)\n",
                    round + 1, dropped.totalMs, dropped.longestGapMs, dropped.ticks, pass.totalMs,
                    pass.longestGapMs);
        dropTotal.push_back(dropped.totalMs);
        dropGap.push_back(dropped.longestGapMs);
        passTotal.push_back(pass.totalMs);
        passGap.push_back(pass.longestGapMs);
    }
    const double worstGap = *std::max_element(dropGap.begin(), dropGap.end());
    std::printf("platform %s, %d files in %d subfolders, %d rounds (medians)\n",
                qPrintable(QGuiApplication::platformName()), files, subfolders, rounds);
    std::printf("dropped folder: %.1f ms in all, longest gap %.1f ms (worst round %.1f ms)\n",
                Median(dropTotal), Median(dropGap), worstGap);
    std::printf("one pass (peer): %.1f ms in all, longest gap %.1f ms\n", Median(passTotal),
                Median(passGap));
    std::printf("ratio total dropped/one pass %.2f; gap dropped/one pass %.3f\n",
                Median(dropTotal) / Median(passTotal), Median(dropGap) / Median(passGap));
    std::printf("target: longest gap at most %.0f ms: %s\n", kGapTargetMs,
                worstGap <= kGapTargetMs ? "met" : "MISSED");
    return worstGap <= kGapTargetMs ? 0 : 1;
}
