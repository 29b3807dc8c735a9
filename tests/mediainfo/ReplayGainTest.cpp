// The loudness figures: the texts taggers write, one table per kind, and the
// figures every reader finds in the fixtures of make-gain-fixtures.sh (see
// tests/data/media), which Debian's tools tagged.

#include "mediainfo/ReplayGain.h"

#include "MediaBytes.h"
#include "NonRegularPaths.h"
#include "mediainfo/StreamInfo.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>

using namespace cadenzo::mediainfo;
namespace fs = std::filesystem;

namespace {

std::string media(const char* name) {
    return std::string(CADENZO_MEDIA_DIR) + "/" + name;
}

constexpr std::optional<double> kNone = std::nullopt;

TReplayGain gainOf(std::optional<double> trackGain, std::optional<double> trackPeak,
                   std::optional<double> albumGain, std::optional<double> albumPeak) {
    TReplayGain g;
    g.TrackGainDb = trackGain;
    g.TrackPeak = trackPeak;
    g.AlbumGainDb = albumGain;
    g.AlbumPeak = albumPeak;
    return g;
}

} // namespace

TEST(ReplayGainText, GainTexts) {
    struct Case {
        const char* text;
        std::optional<double> db;
    };
    const Case cases[] = {
        {"-6.00 dB", -6.0},
        {"+1.23 dB", 1.23},
        {"-6.5", -6.5},
        {" +2 db", 2.0},
        {"3.5DB", 3.5},
        {"\t-0.25 dB\n", -0.25},
        {".5 dB", 0.5},
        {"-51 dB", -51.0},
        {"+51.00 dB", 51.0},
        {"0", 0.0},
        // Malformed: never a figure.
        {"+abc dB", kNone},
        {"1.0 dBx", kNone},
        {"1.0 d", kNone},
        {"dB", kNone},
        {"", kNone},
        {"   ", kNone},
        {"nan", kNone},
        {"-nan dB", kNone},
        {"inf", kNone},
        {"+inf dB", kNone},
        {"1e3 dB", kNone},
        {"--6 dB", kNone},
        {"+-6 dB", kNone},
        {"6,5 dB", kNone},
        {"6.5 dB 7", kNone},
        {"0x10", kNone},
        {"-51.01 dB", kNone},
        {"+52 dB", kNone},
        {"1000000000000000000000000 dB", kNone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseGainDb(c.text), c.db) << '"' << c.text << '"';
    }
}

TEST(ReplayGainText, PeakTexts) {
    struct Case {
        const char* text;
        std::optional<double> peak;
    };
    const Case cases[] = {
        {"0.988525", 0.988525},
        {"1.2", 1.2},
        {" 0.5 ", 0.5},
        {"+0.75", 0.75},
        {"1", 1.0},
        {"0.000001", 0.000001},
        // Not a positive finite number.
        {"0", kNone},
        {"0.0", kNone},
        {"-0.5", kNone},
        {"", kNone},
        {"nan", kNone},
        {"inf", kNone},
        {"1e-3", kNone},
        {"0.9 dB", kNone},
        {"abc", kNone},
        {"0.5.5", kNone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParsePeak(c.text), c.peak) << '"' << c.text << '"';
    }
}

// Q7.8 dB relative to -23 LUFS, brought to the ReplayGain scale by +5 dB.
TEST(ReplayGainText, OpusR128Texts) {
    struct Case {
        const char* text;
        std::optional<double> db;
    };
    const Case cases[] = {
        {"0", 5.0},
        {"-512", 3.0},   // -2 + 5
        {"+1280", 10.0}, // 5 + 5
        {"-1", 5.0 - 1.0 / 256},
        {"11776", 51.0},   // 46 + 5, the largest gain taken
        {"-14336", -51.0}, // -56 + 5
        {"11777", kNone},  // a hair beyond +51 dB
        {"-14337", kNone},
        {"32767", kNone}, // in the comment's range, beyond the gain's
        {"32768", kNone}, // beyond the comment's range
        {"-32769", kNone},
        {"99999999999999999999", kNone},
        {"1.5", kNone},
        {"256 dB", kNone},
        {"", kNone},
        {"-", kNone},
        {"abc", kNone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseR128GainDb(c.text), c.db) << '"' << c.text << '"';
    }
}

TEST(ReplayGainText, NamesAndOffers) {
    EXPECT_EQ(GainFigureByName("REPLAYGAIN_TRACK_GAIN"), TGainFigure::TrackGain);
    EXPECT_EQ(GainFigureByName("replaygain_track_peak"), TGainFigure::TrackPeak);
    EXPECT_EQ(GainFigureByName("ReplayGain_Album_Gain"), TGainFigure::AlbumGain);
    EXPECT_EQ(GainFigureByName("replaygain_album_PEAK"), TGainFigure::AlbumPeak);
    for (const char* other : {"REPLAYGAIN_TRACK_GAINS", "REPLAYGAIN_TRACK", "R128_TRACK_GAIN",
                              " REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_REFERENCE_LOUDNESS", ""}) {
        EXPECT_EQ(GainFigureByName(other), TGainFigure::None) << other;
    }

    TReplayGain gain;
    EXPECT_TRUE(OfferGainText(gain, "REPLAYGAIN_TRACK_GAIN", "-3 dB"));
    EXPECT_TRUE(OfferGainText(gain, "REPLAYGAIN_TRACK_GAIN", "garbage"));
    EXPECT_TRUE(OfferGainText(gain, "REPLAYGAIN_ALBUM_PEAK", "0"));
    EXPECT_FALSE(OfferGainText(gain, "TITLE", "-1 dB"));
    EXPECT_EQ(gain, gainOf(-3.0, kNone, kNone, kNone)) << "a malformed text keeps the figure";
    EXPECT_TRUE(OfferGainText(gain, "replaygain_track_gain", "-4 dB"));
    EXPECT_EQ(gain.TrackGainDb, -4.0) << "a later well-formed one replaces it";
}

// Each kind of tag, as Debian's tools wrote it, through the describer the
// player uses; the untagged fixtures have none.
TEST(ReplayGainFixtures, EveryReaderFindsItsTagsFigures) {
    struct Case {
        const char* file;
        TReplayGain gain;
    };
    const Case cases[] = {
        // ffmpeg's ID3v2.4 TXXX frames (UTF-8).
        {"gain-txxx.mp3", gainOf(-6.0, 0.988525, 1.25, 1.2)},
        // lame 3.100 printed "ReplayGain: -9.2dB"; the peak 0x003CFC54 / 2^23
        // matches the decoded file's highest sample, 0.47644.
        {"gain-lame.mp3", gainOf(-9.2, 0x003CFC54 / 8388608.0, kNone, kNone)},
        // The APE tag put together by the script, before an ID3v1 tag.
        {"gain-ape.mp3", gainOf(-2.0, 0.6, kNone, kNone)},
        {"gain-tags.flac", gainOf(-7.5, 0.5, -8.25, 0.75)},
        // id3v2's TXXX in the ID3v2.3 tag in front of the FLAC stream.
        {"gain-id3v2.flac", gainOf(-3.0, kNone, kNone, kNone)},
        {"gain-tags.ogg", gainOf(2.5, 0.25, kNone, kNone)},
        // R128 -512 and 1280 (3 and 10 dB) win over REPLAYGAIN_TRACK_GAIN
        // -1 dB; the peak is the REPLAYGAIN one.
        {"gain-r128.opus", gainOf(3.0, 0.5, 10.0, kNone)},
        // AtomicParsley's freeform items; the one of another domain is not read.
        {"gain-freeform.m4a", gainOf(-4.2, 0.875, -5.1, 0.9)},
        {"cbr128-tags.mp3", TReplayGain{}},
        {"vbr-xing.mp3", TReplayGain{}},
        {"flac-tags.flac", TReplayGain{}},
        {"flac-id3v2.flac", TReplayGain{}},
        {"ogg-tags.ogg", TReplayGain{}},
        {"opus-tags.opus", TReplayGain{}},
        {"aac-lc-stereo-44k-tags.m4a", TReplayGain{}},
        {"pcm16-stereo-48k.wav", TReplayGain{}},
        {"wmav2-tags.wma", TReplayGain{}},
    };
    TFileDescriber describer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TStreamInfo info;
        ASSERT_TRUE(describer.Describe(media(c.file), info));
        EXPECT_EQ(info.Gain, c.gain);
    }
}

// The describer's choice for MP3: ID3v2, else APE, else the LAME tag; and
// the same from the stand-alone read for any extension.
TEST(ReplayGainFixtures, MpegReadOfAnyExtension) {
    const fs::path dir = fs::temp_directory_path() / ("cadenzo-rg-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Case {
        const char* file;
        TReplayGain gain;
    };
    const Case cases[] = {
        {"gain-txxx.mp3", gainOf(-6.0, 0.988525, 1.25, 1.2)},
        {"gain-lame.mp3", gainOf(-9.2, 0x003CFC54 / 8388608.0, kNone, kNone)},
        {"gain-ape.mp3", gainOf(-2.0, 0.6, kNone, kNone)},
        {"cbr128-tags.mp3", TReplayGain{}},
        {"tone-layer2.mp2", TReplayGain{}},
        {"not-audio.mp3", TReplayGain{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path copy = dir / (std::string(c.file) + ".mp2");
        fs::copy_file(media(c.file), copy, fs::copy_options::overwrite_existing);
        EXPECT_EQ(ReadMpegReplayGain(copy.string()), c.gain);
        EXPECT_EQ(ReadMpegReplayGain(media(c.file)), c.gain);
    }
    fs::remove_all(dir);
}

// Paths that are no regular file are refused at once, never waited on.
TEST(ReplayGainFixtures, MpegReadRefusesSpecialPathsAtOnce) {
    testsupport::SpecialPaths paths(".mp2");
    for (const auto& entry : paths.entries()) {
        SCOPED_TRACE(entry.what);
        TReplayGain gain = gainOf(1.0, kNone, kNone, kNone);
        EXPECT_TRUE(paths.returnsWithin(std::chrono::seconds(1),
                                        [&] { gain = ReadMpegReplayGain(entry.path); }));
        EXPECT_TRUE(gain.Empty());
    }
}

// Opus: an R128 figure replaces the REPLAYGAIN one of its kind alone.
TEST(ReplayGainFixtures, OpusPrefersR128PerFigure) {
    const std::vector<std::string> comments = {
        "REPLAYGAIN_TRACK_GAIN=-1.00 dB", "REPLAYGAIN_ALBUM_GAIN=-2.00 dB", "R128_ALBUM_GAIN=-256",
        "R128_TRACK_GAIN=12.5", "REPLAYGAIN_ALBUM_PEAK=0.5"};
    const testbytes::Bytes list = testbytes::commentList("vendor", comments);
    MemorySource source(list);
    TVorbisComment tags;
    tags.Read(source, 0);
    // The malformed R128 track gain leaves the REPLAYGAIN one; the album's is
    // -1 + 5 dB.
    EXPECT_EQ(OpusReplayGain(tags), gainOf(-1.0, kNone, 4.0, 0.5));
}
