// Where hearing is on the sound server, from its reports and the time since.

#include "output/HeardClock.h"

#include <gtest/gtest.h>

using cadenzo::engine::HeardClock;

namespace {

// 48 frames to the millisecond, the factor used in the rows below.
constexpr uint32_t kRate = 48000;
constexpr int64_t kMs = 1000000; // nanoseconds

// The expected frame is base + played, plus 48 frames per millisecond since the report if the
// server runs, held between base and written: 960 + 12000 = 12960 is cut to 5000, and 4800 - 100 =
// 4700 is raised to 4800.
TEST(HeardClock, HeardFrameFromReportsAndTime) {
    struct Row {
        const char* what;
        bool open;
        int64_t base;
        int64_t played; // reported, at 10 s
        bool running;
        int64_t written;
        int64_t asked; // ms after the report
        int64_t heard;
    };
    const Row rows[] = {
        {"no stream: where writing is", false, 0, 0, false, 9000, 5, 9000},
        {"just opened, nothing reported", true, 4800, 0, false, 20000, 0, 4800},
        {"report of a stopped server stays put", true, 0, 960, false, 20000, 500, 960},
        {"running: 960 + 250 ms * 48 frames", true, 0, 960, true, 20000, 250, 960 + 12000},
        {"from the stream's base: 4800 + 960 + 10 ms * 48", true, 4800, 960, true, 20000, 10,
         4800 + 960 + 480},
        {"never past what was written", true, 0, 960, true, 5000, 250, 5000},
        {"never before the stream's base", true, 4800, -100, false, 20000, 0, 4800},
    };
    for (const Row& row : rows) {
        HeardClock clock(kRate);
        if (row.open) {
            clock.start(row.base);
            // A played count of 0 stands for no report at all, so the time asked then counts from
            // 0 instead of from 10 s.
            if (row.played != 0)
                clock.report(row.played, 10000 * kMs, row.running, 0);
        }
        const int64_t now = (row.played != 0 ? 10000 * kMs : 0) + row.asked * kMs;
        EXPECT_EQ(clock.heardFrame(row.written, now), row.heard) << row.what;
    }
}

TEST(HeardClock, StartForgetsThePreviousStream) {
    HeardClock clock(kRate);
    clock.start(0);
    // The last argument comes back from sinkFrames() until the next start() sets it to 0.
    clock.report(48000, 1000 * kMs, true, 2400);
    EXPECT_EQ(clock.sinkFrames(), 2400);
    clock.stop();
    EXPECT_EQ(clock.heardFrame(30000, 2000 * kMs), 30000) << "closed: where writing is";
    clock.start(30000);
    EXPECT_EQ(clock.sinkFrames(), 0);
    // Had the old report survived, 30000 + 48000 + 4 s * 48000 = 270000 would be cut to the 90000
    // written.
    EXPECT_EQ(clock.heardFrame(90000, 5000 * kMs), 30000)
        << "not running until a report says so, whatever the time";
}

} // namespace
