// The output's life and idle close, on a stand-in device and a clock the
// test moves: when the output closes for lack of anything to play, and what
// opens it again.

#include "core/OutputController.h"

#include "api/EngineApi.h"

#include <gtest/gtest.h>
#include <memory>

using namespace cadenzo::engine;

namespace {

constexpr int64_t kMs = 1000000; // nanoseconds
constexpr int64_t kGraceMs = 2000;
// The monotonic clock as a running system shows it (never 0).
constexpr int64_t kBootNs = 3600 * 1000 * kMs;

struct DeviceLog {
    int starts = 0;
    int pauses = 0;
    bool startFails = false;
    bool lost = false;
};

class StandInDevice final : public OutputDevice {
public:
    explicit StandInDevice(DeviceLog& log) : log_(log) {}
    bool start() override {
        ++log_.starts;
        if (log_.startFails)
            return false;
        log_.lost = false;
        return true;
    }
    void pause() override { ++log_.pauses; }
    bool lost() const override { return log_.lost; }
    void lock() override {}
    void unlock() override {}
    uint32_t rate() const override { return 44100; }
    uint32_t bufferFrames() const override { return 1024; }

private:
    DeviceLog& log_;
};

enum class Call { Idle, IdleWhilePlaying, ChannelStarting, ApiStart, ApiPause, ApiStop };

struct Step {
    int64_t atMs;
    Call call;
    int64_t result; // Idle: the wait in ms (-1 until woken); others: the error code
    int starts;     // device starts and pauses so far (one start at attach)
    int pauses;
};

struct Story {
    const char* name;
    std::vector<Step> steps;
};

const Story kStories[] = {
    {"closes_after_the_grace_and_a_play_opens_it",
     {
         {0, Call::IdleWhilePlaying, -1, 1, 0},
         {100, Call::Idle, kGraceMs, 1, 0},            // idle from 100 ms
         {1500, Call::Idle, 600, 1, 0},                // 100 + 2000 - 1500
         {2099, Call::Idle, 1, 1, 0},                  // a millisecond left
         {2100, Call::Idle, -1, 1, 1},                 // closed
         {5000, Call::Idle, -1, 1, 1},                 // closed stays closed
         {5100, Call::ChannelStarting, BASS_OK, 2, 1}, // opened again
         {5200, Call::Idle, kGraceMs, 2, 1},           // a new grace from 5200
         {7199, Call::IdleWhilePlaying, -1, 2, 1},     // playing: no grace runs
         {7300, Call::Idle, kGraceMs, 2, 1},
     }},
    {"a_paused_or_stopped_output_waits_for_start",
     {
         {0, Call::ApiPause, BASS_OK, 1, 1},
         {100, Call::ChannelStarting, BASS_OK, 1, 1}, // not opened: the API paused it
         {9000, Call::Idle, -1, 1, 1},
         {9100, Call::ApiStart, BASS_OK, 2, 1},
         {10000, Call::Idle, 1100, 2, 1}, // idle counted from the start: 9100 + 2000 - 10000
         {11100, Call::Idle, -1, 2, 2},
         {11200, Call::ApiStop, BASS_OK, 2, 3},
         {11300, Call::ChannelStarting, BASS_OK, 2, 3},
         {11400, Call::ApiStart, BASS_OK, 3, 3},
     }},
    {"a_start_that_fails_leaves_it_closed",
     {
         {0, Call::Idle, kGraceMs, 1, 0},
         {2000, Call::Idle, -1, 1, 1},
         // The stand-in fails every start from here (set below).
         {2100, Call::ChannelStarting, BASS_ERROR_DRIVER, 2, 1},
         {2200, Call::Idle, -1, 2, 1}, // nothing open to close
     }},
};

class OutputIdle : public testing::TestWithParam<Story> {};

TEST_P(OutputIdle, FollowsTheStory) {
    int64_t nowNs = kBootNs;
    DeviceLog log;
    OutputController output([&nowNs] { return nowNs; });
    output.setIdleGrace(kGraceMs * kMs);
    output.attach(std::make_unique<StandInDevice>(log), 1);
    ASSERT_TRUE(output.initialised());
    for (const Step& step : GetParam().steps) {
        nowNs = kBootNs + step.atMs * kMs;
        if (step.result == BASS_ERROR_DRIVER)
            log.startFails = true;
        int64_t result = 0;
        switch (step.call) {
        case Call::Idle:
        case Call::IdleWhilePlaying: {
            const bool playing = step.call == Call::IdleWhilePlaying;
            const int64_t wait = output.idleStep([playing] { return playing; });
            result = wait < 0 ? -1 : wait / kMs;
            break;
        }
        case Call::ChannelStarting:
            result = output.channelStarting();
            break;
        case Call::ApiStart:
            result = output.start();
            break;
        case Call::ApiPause:
            result = output.pause();
            break;
        case Call::ApiStop:
            result = output.stop();
            EXPECT_TRUE(output.stopped());
            break;
        }
        EXPECT_EQ(result, step.result) << "at " << step.atMs << " ms";
        EXPECT_EQ(log.starts, step.starts) << "starts at " << step.atMs << " ms";
        EXPECT_EQ(log.pauses, step.pauses) << "pauses at " << step.atMs << " ms";
    }
    output.detach();
    EXPECT_FALSE(output.initialised());
}

INSTANTIATE_TEST_SUITE_P(Stories, OutputIdle, testing::ValuesIn(kStories),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutputController, ALostDeviceOpensAgainOnTheNextPlay) {
    DeviceLog log;
    OutputController output([] { return kBootNs; });
    output.attach(std::make_unique<StandInDevice>(log), 1);
    EXPECT_EQ(output.channelStarting(), BASS_OK);
    EXPECT_EQ(log.starts, 1) << "running: nothing to open";
    log.lost = true; // the sound server went away
    EXPECT_EQ(output.channelStarting(), BASS_OK);
    EXPECT_EQ(log.starts, 2);
    EXPECT_FALSE(log.lost);
}

TEST(OutputController, NothingToDoBeforeADeviceIsAttached) {
    OutputController output([] { return int64_t{0}; });
    EXPECT_FALSE(output.initialised());
    EXPECT_EQ(output.start(), BASS_ERROR_NOT_INIT);
    EXPECT_EQ(output.stop(), BASS_ERROR_NOT_INIT);
    EXPECT_EQ(output.pause(), BASS_ERROR_NOT_INIT);
    EXPECT_EQ(output.channelStarting(), BASS_ERROR_NOT_INIT);
    EXPECT_EQ(output.idleStep([] { return false; }), -1);
    EXPECT_EQ(output.heardFrame(), 0);
}

} // namespace
