// Which ring frame was heard at which device frame, as the mixer records it.

#include "core/MixLog.h"

#include <gtest/gtest.h>

using cadenzo::engine::MixLog;

namespace {

constexpr uint64_t kFallback = 77777;

struct Query {
    int64_t deviceFrame;
    uint64_t ringIndex;
};

// Device 0..19 from ring 100..119 (recorded in two pieces that continue each
// other), then a seek: device 20..29 from ring 500..509.
void recordSeekAfterTwenty(MixLog& log) {
    log.record(0, 100, 10);
    log.record(10, 110, 10);
    log.record(20, 500, 10);
}

TEST(MixLog, RingIndexAtDeviceFrames) {
    MixLog log;
    EXPECT_EQ(log.ringIndexAt(5, kFallback), kFallback) << "nothing recorded";
    recordSeekAfterTwenty(log);
    const Query rows[] = {
        {-5, 100},                         // before every record: where the first one starts
        {0, 100},    {9, 109},  {10, 110}, // the seam of the two merged pieces
        {19, 119},   {20, 500},            // the seek
        {29, 509},   {30, 510},            // past the end: where it stopped
        {1000, 510},
    };
    for (const Query& q : rows)
        EXPECT_EQ(log.ringIndexAt(q.deviceFrame, kFallback), q.ringIndex)
            << "device frame " << q.deviceFrame;
}

TEST(MixLog, TruncateForgetsWhatWasTakenBack) {
    struct Row {
        int64_t from;          // device frame the rewind goes back to
        uint64_t returned;     // ring index mixed there
        uint64_t afterwardsAt; // what a later device frame then maps to
    };
    const Row rows[] = {
        {25, 505, 505},      // within the seek's record: it keeps 20..24
        {20, 500, 120},      // at its start: the record goes, hearing stops at 100 + 20
        {5, 105, 105},       // within the first record
        {0, 100, kFallback}, // everything: nothing recorded is left
        {40, 510, 510},      // beyond everything: nothing to forget
    };
    for (const Row& row : rows) {
        MixLog log;
        recordSeekAfterTwenty(log);
        EXPECT_EQ(log.truncate(row.from, kFallback), row.returned) << "from " << row.from;
        EXPECT_EQ(log.ringIndexAt(1000, kFallback), row.afterwardsAt) << "from " << row.from;
    }
}

TEST(MixLog, RecordingContinuesFromATruncation) {
    MixLog log;
    recordSeekAfterTwenty(log);
    log.truncate(25, kFallback);
    log.record(25, 505, 10); // the mixer rewound the ring and mixed again
    EXPECT_EQ(log.ringIndexAt(27, kFallback), 507u);
    EXPECT_EQ(log.ringIndexAt(34, kFallback), 514u);
    EXPECT_EQ(log.ringIndexAt(15, kFallback), 115u);
}

TEST(MixLog, KeepsTheNewestRecordsWhenFull) {
    MixLog log;
    // 40 separate records (each one a seek): device 10 i.. from ring 1000 i..
    for (int i = 0; i < 40; ++i)
        log.record(10 * i, 1000u * static_cast<uint64_t>(i), 10);
    const Query rows[] = {
        {395, 39005}, // the newest: 39 000 + (395 - 390)
        {85, 8005},   // the oldest kept of 32: number 8
        {75, 8000},   // number 7 was dropped: before every record
        {0, 8000},
    };
    for (const Query& q : rows)
        EXPECT_EQ(log.ringIndexAt(q.deviceFrame, kFallback), q.ringIndex)
            << "device frame " << q.deviceFrame;
}

TEST(MixLog, ClearForgetsEverything) {
    MixLog log;
    recordSeekAfterTwenty(log);
    log.clear();
    EXPECT_EQ(log.ringIndexAt(5, kFallback), kFallback);
    EXPECT_EQ(log.truncate(5, kFallback), kFallback);
}

} // namespace
