// The player's description of a file: the decoder choice from the readers'
// verdict and the engine's readiness, and a plug-in's claim on top of it.

#include "player/StreamInformation.h"

#include "PlayerTestSupport.h"
#include "player/PluginHostInterface.h"

namespace cadenzo::playertest {
namespace {

using player::TDecoderChoice;
using player::TDecoderReadiness;

// Claims files whose path ends in `suffix`, from slot 5.
struct ClaimingHost final : player::TNoPluginHost {
    // Empty means no claim at all. The check in FindPluginForFile needs this, because every path
    // ends in an empty string.
    std::string suffix;
    player::TPluginClaim FindPluginForFile(const std::string& path) override {
        // The length test has to come before the compare: for a path shorter than the suffix the
        // unsigned subtraction would wrap, and compare throws when its start lies past the end.
        // The match is byte for byte, so letter case counts.
        if (suffix.empty() || path.size() < suffix.size() ||
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
            return {};
        }
        // The title and length are deliberately unlike anything the test files should hold, so a
        // test can tell from Info alone whether the plug-in or a reader filled a field.
        return {5, "Claimed", 61000};
    }
};

class StreamInformationTest : public PlayerTest {
protected:
    // Sets the suffix anew on every call, so a claim made for one call never carries over to the
    // next within the same test; leaving the argument out means no plug-in claims the file.
    player::TStreamDescription describe(const std::string& file, TDecoderReadiness readiness,
                                        const std::string& claimedSuffix = "") {
        host.suffix = claimedSuffix;
        return player::DescribeStream(readers, host, file, readiness);
    }

    // GoogleTest builds a fresh fixture for each test, so these two are shared only by the
    // describe calls of one test.
    mediainfo::TFileDescriber readers;
    ClaimingHost host;
};

// The values go in the order DeviceReady, WMAReady.
constexpr TDecoderReadiness kEverythingReady{true, true};
constexpr TDecoderReadiness kNoWma{true, false};
constexpr TDecoderReadiness kNoDevice{false, false};

TEST_F(StreamInformationTest, TheEngineIsChosenWhenAReaderAcceptsAndItCanPlay) {
    // 24000 frames at 48000 per second last half a second, which is the Duration of 500
    // milliseconds expected below. The channel count is left at the default of WavSpec, and the
    // check for 2 channels relies on it.
    WavSpec spec;
    spec.rate = 48000;
    spec.frames = 24000;
    const std::string wavFile = wav("stereo48k.wav", spec);
    const std::string wmaFile = mediaDataFile("wmav2-tags.wma");
    struct Row {
        std::string file;
        TDecoderReadiness readiness;
        TDecoderChoice choice;
    };
    const Row rows[] = {
        {wavFile, kEverythingReady, TDecoderChoice::BASSDecoder},
        {wavFile, kNoWma, TDecoderChoice::BASSDecoder},
        {wavFile, kNoDevice, TDecoderChoice::NoDecoder},
        {wmaFile, kEverythingReady, TDecoderChoice::BASSDecoder},
        // Described, fields and all, but nothing can play it.
        {wmaFile, kNoWma, TDecoderChoice::NoDecoder},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file + " device " + std::to_string(row.readiness.DeviceReady) + " wma " +
                     std::to_string(row.readiness.WMAReady));
        const auto description = describe(row.file, row.readiness);
        // Holds for every row, also those ending in NoDecoder: being described depends on a reader
        // accepting the file, and the choice also on what is ready.
        EXPECT_TRUE(description.Described);
        EXPECT_EQ(description.Choice, row.choice);
        // -1 stands for no plug-in; 0 would be a valid slot.
        EXPECT_EQ(description.PluginIndex, -1);
        EXPECT_EQ(description.Info.FileName, row.file);
        EXPECT_GT(description.Info.SampleRate, 0u);
    }
    const auto wavDescription = describe(wavFile, kEverythingReady);
    EXPECT_EQ(wavDescription.Info.SampleRate, 48000u);
    EXPECT_EQ(wavDescription.Info.Channels, 2);
    EXPECT_EQ(wavDescription.Info.BitRate, 0u);
    EXPECT_EQ(wavDescription.Info.Duration, 500u);
    EXPECT_EQ(wavDescription.Info.Title, "");
}

TEST_F(StreamInformationTest, TheExtensionDecidesWhetherAnyReaderIsAsked) {
    const std::vector<uint8_t> mp3 = readFile(mediaDataFile("cbr128-tags.mp3"));
    // With no bytes the copies below would be empty, and the names expected to be refused would
    // then prove nothing about the extension.
    ASSERT_FALSE(mp3.empty());
    // All four copies hold the same bytes, so only the name can make a difference. The mixed case
    // here shows that the extension is matched without regard to case.
    EXPECT_TRUE(writeFile(path("song.Mp3"), mp3));
    EXPECT_TRUE(writeFile(path("song.mp2"), mp3));
    EXPECT_TRUE(writeFile(path("song.mp1"), mp3));
    EXPECT_TRUE(writeFile(path("song"), mp3));

    EXPECT_TRUE(describe(path("song.Mp3"), kEverythingReady).Described);
    for (const char* name : {"song.mp2", "song.mp1", "song"}) {
        SCOPED_TRACE(name);
        const auto description = describe(path(name), kEverythingReady);
        EXPECT_FALSE(description.Described);
        EXPECT_EQ(description.Choice, TDecoderChoice::NoDecoder);
        EXPECT_EQ(description.Info.SampleRate, 0u);
        // The file name is filled in even when no reader was asked.
        EXPECT_EQ(description.Info.FileName, path(name));
    }
}

TEST_F(StreamInformationTest, APluginsClaimAddsToOrStandsInForTheReaders) {
    const std::vector<uint8_t> mp3 = readFile(mediaDataFile("cbr128-tags.mp3"));
    EXPECT_TRUE(writeFile(path("song.mp2"), mp3));
    const std::string wmaFile = mediaDataFile("wmav2-tags.wma");
    // Taken with no claim, as the baseline for the fields that must survive the plug-in's claim at
    // the end of this test.
    const auto wmaAlone = describe(wmaFile, kEverythingReady);

    // The engine can play it too: the reader's description stands.
    auto both = describe(mediaDataFile("cbr128-tags.mp3"), kEverythingReady, ".mp3");
    EXPECT_EQ(both.Choice, TDecoderChoice::BothDecoders);
    EXPECT_EQ(both.PluginIndex, 5);
    // The claim adds its slot and changes the choice, but must not overwrite the title or length
    // the reader found.
    EXPECT_NE(both.Info.Title, "Claimed");
    EXPECT_NE(both.Info.Duration, 61000u);

    // Only the plug-in: its title and length.
    auto only = describe(path("song.mp2"), kEverythingReady, ".mp2");
    EXPECT_TRUE(only.Described);
    EXPECT_EQ(only.Choice, TDecoderChoice::PluginDecoder);
    EXPECT_EQ(only.Info.Title, "Claimed");
    EXPECT_EQ(only.Info.Duration, 61000u);

    // Without a device the claim still describes the file.
    auto noDevice = describe(path("song.mp2"), kNoDevice, ".mp2");
    EXPECT_TRUE(noDevice.Described);
    // A claim alone is not enough to play: with the device not ready the choice stays NoDecoder,
    // though the title is still the plug-in's.
    EXPECT_EQ(noDevice.Choice, TDecoderChoice::NoDecoder);
    EXPECT_EQ(noDevice.Info.Title, "Claimed");

    // A WMA file without the add-on goes to the plug-in, keeping the
    // reader's other fields.
    auto wma = describe(wmaFile, kNoWma, ".wma");
    EXPECT_EQ(wma.Choice, TDecoderChoice::PluginDecoder);
    EXPECT_EQ(wma.Info.Title, "Claimed");
    EXPECT_EQ(wma.Info.Duration, 61000u);
    EXPECT_EQ(wma.Info.Artist, wmaAlone.Info.Artist);
    EXPECT_EQ(wma.Info.SampleRate, wmaAlone.Info.SampleRate);
}

TEST_F(StreamInformationTest, WithNoPluginLoadedNothingIsClaimed) {
    // Passed to DescribeStream directly, since describe always uses the fixture's ClaimingHost.
    player::TNoPluginHost none;
    EXPECT_TRUE(writeFile(path("song.xyz"), {1, 2, 3}));
    const auto description =
        player::DescribeStream(readers, none, path("song.xyz"), kEverythingReady);
    EXPECT_FALSE(description.Described);
    EXPECT_EQ(description.PluginIndex, -1);
    EXPECT_EQ(none.PluginModule(0), nullptr);
    EXPECT_EQ(none.SelectPlugin(0), -1);
    // -1 is the index that means no plug-in, so selecting it succeeds with 0, while slot 0 does
    // not exist here and gives -1.
    EXPECT_EQ(none.SelectPlugin(-1), 0);
}

} // namespace
} // namespace cadenzo::playertest
