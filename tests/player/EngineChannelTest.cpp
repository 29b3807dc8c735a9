// The engine's channels, one row of the channel table each: which kind a
// file opens as, what it measures, which volume it plays at, and that its
// end is reported once however often it is started.

#include "player/EngineChannel.h"

#include "PlayerTestSupport.h"
#include "player/EngineLibrary.h"

#include <atomic>
#include <cstring>

namespace cadenzo::playertest {
namespace {

using player::TChannelKind;
using player::TEngineChannel;

// A four-channel module: one square-wave sample struck on channel 0 in row
// 0, two orders of one 64-row pattern: 2 x 64 rows x 6 ticks x 20 ms =
// 15360 ms at the default speed and tempo.
std::vector<uint8_t> makeModule() {
    std::vector<uint8_t> mod(1084, 0);
    std::memcpy(mod.data(), "cadenzo test", 12);
    uint8_t* sample = mod.data() + 20;
    std::memcpy(sample, "square", 6);
    sample[23] = 32; // length in words
    sample[25] = 64; // volume
    sample[29] = 32; // loop length in words
    mod[950] = 2;    // song length: two orders, both pattern 0
    mod[951] = 127;
    std::memcpy(mod.data() + 1080, "M.K.", 4);
    std::vector<uint8_t> pattern(64 * 4 * 4, 0);
    pattern[0] = 0x01; // sample 1, period 428
    pattern[1] = 0xAC;
    pattern[2] = 0x10;
    mod.insert(mod.end(), pattern.begin(), pattern.end());
    for (int i = 0; i < 64; ++i) {
        mod.push_back(i < 32 ? 100 : static_cast<uint8_t>(-100));
    }
    return mod;
}

struct Ends {
    std::atomic<int> count{0};
    std::atomic<HCHANNEL> channel{0};
};

void RecordEnd(HSYNC, HCHANNEL channel, uint32_t, void* user) {
    auto* ends = static_cast<Ends*>(user);
    ends->channel = channel;
    ++ends->count;
}

TEST_F(PlayerTest, EachEngineChannelFollowsItsRowOfTheTable) {
    auto player = makePlayer();
    ASSERT_TRUE(player->DeviceReady());
    writeFile(path("tune.mod"), makeModule());
    WavSpec halfSecond;
    halfSecond.frames = 22050;

    struct Row {
        std::string file;
        bool wmaReady;
        TChannelKind kind; // NoChannel: no row takes the file
        uint32_t lengthMs;
        bool positioned;  // reports its position and takes seeks
        bool musicVolume; // plays at the engine's music volume
        bool waitForEnd;  // short enough to play to its end here
    };
    const Row rows[] = {
        {wav("tone.wav", halfSecond), true, TChannelKind::StreamChannel, 500, true, false, true},
        {engineDataFile("sine440-wmav2.wma"), true, TChannelKind::WMAChannel, 1532, true, false,
         true},
        // Without the add-on nothing else takes a WMA file.
        {engineDataFile("sine440-wmav2.wma"), false, TChannelKind::NoChannel, 0, false, false,
         false},
        {path("tune.mod"), true, TChannelKind::MusicChannel, 15360, false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file + (row.wmaReady ? "" : " without the add-on"));
        Ends ends;
        std::unique_ptr<TEngineChannel> channel =
            TEngineChannel::Open(row.file, row.wmaReady, {RecordEnd, &ends});
        if (row.kind == TChannelKind::NoChannel) {
            EXPECT_EQ(channel, nullptr);
            continue;
        }
        ASSERT_NE(channel, nullptr);
        const HCHANNEL handle = channel->Handle();
        EXPECT_NE(handle, 0u);
        EXPECT_EQ(channel->Kind(), row.kind);
        EXPECT_EQ(channel->PlaysAtMusicVolume(), row.musicVolume);
        EXPECT_NEAR(double(channel->LengthMs()), double(row.lengthMs), 60.0);

        channel->Seek(300);
        EXPECT_EQ(channel->PositionMs(), row.positioned ? 300u : 0u);

        // Started, stopped and started again from the beginning: the end is
        // reported once, for this channel.
        ASSERT_TRUE(channel->Start());
        EXPECT_EQ(player::Bass().BASS_ChannelIsActive(handle), BASS_ACTIVE_PLAYING);
        channel->Pause();
        EXPECT_EQ(player::Bass().BASS_ChannelIsActive(handle), BASS_ACTIVE_PAUSED);
        channel->Resume();
        EXPECT_EQ(player::Bass().BASS_ChannelIsActive(handle), BASS_ACTIVE_PLAYING);
        channel->Stop();
        EXPECT_EQ(player::Bass().BASS_ChannelIsActive(handle), BASS_ACTIVE_STOPPED);
        channel->Rewind();
        EXPECT_EQ(channel->PositionMs(), 0u);
        ASSERT_TRUE(channel->Start());
        if (row.waitForEnd) {
            ASSERT_TRUE(waitUntil([&] { return ends.count > 0; }));
            EXPECT_EQ(ends.channel.load(), handle);
            // A second registration would report the same end again.
            waitUntil([] { return false; }, std::chrono::milliseconds(300));
            EXPECT_EQ(ends.count.load(), 1);
        } else {
            EXPECT_EQ(channel->PositionMs(), 0u);
        }

        channel->Release();
        EXPECT_EQ(channel->Handle(), 0u);
        // The engine no longer knows the handle.
        EXPECT_EQ(player::Bass().BASS_ChannelGetFlags(handle), 0xFFFFFFFFu);
    }
    EXPECT_TRUE(boxes().empty());
}

} // namespace
} // namespace cadenzo::playertest
