// The ReplayGain keys of Config.Ini: what each stored text reads as, how the
// pre-amp is written, and that reading writes nothing.

#include "app/ReplayGainSetting.h"

#include "AppTestSupport.h"
#include "platform/IniFile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace cadenzo::apptest {
namespace {

using player::TReplayGainMode;
using player::TReplayGainSettings;

// Each case writes a whole Config.Ini, reads it through a new IniFile, then compares the three
// fields and finally the file text. The cases share one path in a temporary folder, which
// QTemporaryDir deletes when the test ends.
TEST(ReplayGainSetting, EachStoredTextReadsAsItsSettingOrTheDefault) {
    QTemporaryDir folder;
    const std::string configFile = folder.filePath("Config.Ini").toStdString();
    struct Case {
        // Every line given here must end in \r\n, or the [Volume] header appended after it would
        // run into the last value.
        const char* lines; // of section Setting
        TReplayGainSettings expected;
    };
    // A text that cannot be used falls back for its own key alone. A pre-amp that is a number but
    // too large is limited instead: 16 gives 15.0, not 0.0.
    const Case cases[] = {
        // Nothing stored: off, 0 dB, no-clip on.
        {"", {TReplayGainMode::Off, 0.0, true}},
        {"ReplayGain=1\r\n", {TReplayGainMode::Track, 0.0, true}},
        {"replaygain = 2\r\n", {TReplayGainMode::Album, 0.0, true}},
        // Only 0, 1 and 2 are modes.
        {"ReplayGain=3\r\n", {TReplayGainMode::Off, 0.0, true}},
        {"ReplayGain=-1\r\n", {TReplayGainMode::Off, 0.0, true}},
        {"ReplayGain=track\r\n", {TReplayGainMode::Off, 0.0, true}},
        {"ReplayGain=1\r\nReplayGainPreamp=-3.5\r\n", {TReplayGainMode::Track, -3.5, true}},
        {"ReplayGainPreamp=+6\r\n", {TReplayGainMode::Off, 6.0, true}},
        {"ReplayGainPreamp= 2.0 \r\n", {TReplayGainMode::Off, 2.0, true}},
        {"ReplayGainPreamp=.5\r\n", {TReplayGainMode::Off, 0.5, true}},
        // One decimal place: 2.25 x 10 = 22.5 rounds away from zero to 23.
        {"ReplayGainPreamp=2.25\r\n", {TReplayGainMode::Off, 2.3, true}},
        {"ReplayGainPreamp=-0.04\r\n", {TReplayGainMode::Off, 0.0, true}},
        // Clamped to -15.0..+15.0.
        {"ReplayGainPreamp=16\r\n", {TReplayGainMode::Off, 15.0, true}},
        {"ReplayGainPreamp=-99.9\r\n", {TReplayGainMode::Off, -15.0, true}},
        // Not a decimal number with a point: the default.
        {"ReplayGainPreamp=1,5\r\n", {TReplayGainMode::Off, 0.0, true}},
        {"ReplayGainPreamp=1e1\r\n", {TReplayGainMode::Off, 0.0, true}},
        {"ReplayGainPreamp=3 dB\r\n", {TReplayGainMode::Off, 0.0, true}},
        {"ReplayGainPreamp=inf\r\n", {TReplayGainMode::Off, 0.0, true}},
        {"ReplayGainPreamp=nan\r\n", {TReplayGainMode::Off, 0.0, true}},
        {"ReplayGainPreamp=+-2\r\n", {TReplayGainMode::Off, 0.0, true}},
        {"ReplayGainPreamp=\r\n", {TReplayGainMode::Off, 0.0, true}},
        {"ReplayGainNoClip=0\r\n", {TReplayGainMode::Off, 0.0, false}},
        {"ReplayGainNoClip=1\r\n", {TReplayGainMode::Off, 0.0, true}},
        {"ReplayGainNoClip=yes\r\n", {TReplayGainMode::Off, 0.0, true}},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("[Setting]\r\nPlayMode=2\r\n") + c.lines +
                                 "[Volume]\r\nMedia Player=50\r\n";
        writeFile(configFile, text);
        // The IniFile is a temporary that is gone at the end of this statement, so the file
        // comparison below also covers anything its destructor might write.
        const TReplayGainSettings read = app::ReadReplayGainSettings(platform::IniFile(configFile));
        EXPECT_EQ(read.Mode, c.expected.Mode) << c.lines;
        // Zero compares equal to minus zero here, so the -0.04 case passes with either sign. The
        // sign is pinned down by the text test below.
        EXPECT_DOUBLE_EQ(read.PreampDb, c.expected.PreampDb) << c.lines;
        EXPECT_EQ(read.NoClip, c.expected.NoClip) << c.lines;
        // The whole text is compared, so an added default key or a respelled "replaygain = 2"
        // would fail too.
        EXPECT_EQ(readFile(configFile), text) << "reading wrote: " << c.lines;
    }
}

TEST(ReplayGainSetting, ThePreampIsWrittenWithOneDecimalPlaceAndAPoint) {
    struct Case {
        double db;
        const char* text;
    };
    // Rounding goes away from zero on both sides: -2.25 x 10 = -22.5 becomes -23, so "-2.3". A
    // value that rounds to zero loses its minus sign, and 20.0 is limited to "15.0".
    const Case cases[] = {
        {-3.5, "-3.5"},   {0.0, "0.0"},     {-0.0, "0.0"}, {-0.04, "0.0"}, {12.0, "12.0"},
        {2.25, "2.3"},    {-2.25, "-2.3"},  {0.96, "1.0"}, {15.0, "15.0"}, {20.0, "15.0"},
        {-15.0, "-15.0"}, {-40.0, "-15.0"}, {0.1, "0.1"},  {-0.5, "-0.5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::ReplayGainPreampText(c.db), c.text) << c.db;
        // What is written reads back as the value it shows.
        EXPECT_EQ(app::ParseReplayGainPreamp(c.text), app::ClampReplayGainPreamp(c.db)) << c.db;
    }
}

} // namespace
} // namespace cadenzo::apptest
