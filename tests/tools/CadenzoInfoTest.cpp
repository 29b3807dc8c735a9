// cadenzo-info as a user runs it: one JSON object per line, the exit status.

#include "NonRegularPaths.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

using nlohmann::json;

namespace {

// The status stays -1 when the tool could not be started or did not exit normally, so it matches
// none of the statuses the tests expect. The raw text is kept beside the parsed lines because
// parsing loses the key order and the way characters were escaped.
struct ToolRun {
    int status = -1;
    std::vector<json> lines;
    std::string raw;
};

// Runs the tool through the shell and collects its standard output. The arguments are pasted in as
// they are, so a caller must quote whatever the shell would interpret; error messages are dropped
// and cannot be checked here.
ToolRun runInfo(const std::string& args) {
    ToolRun r;
    const std::string cmd = std::string(CADENZO_INFO_EXE) + " " + args + " 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return r;
    }
    char buf[4096];
    size_t n;
    // Reads to the end of the output before closing, so the tool can finish writing however much
    // it prints.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
        r.raw.append(buf, n);
    }
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::istringstream in(r.raw);
    std::string line;
    while (std::getline(in, line)) {
        // Text that is not JSON makes parse throw, which GoogleTest reports as a failure of the
        // calling test. An empty line would fail in the same way.
        r.lines.push_back(json::parse(line));
    }
    return r;
}

// Most callers place the result in a command unquoted, so the media folder's path must hold no
// spaces or other characters special to the shell.
std::string media(const char* name) {
    return std::string(CADENZO_MEDIA_DIR) + "/" + name;
}

// `text` as one word for the shell, whatever bytes it holds.
std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // A single quote cannot appear inside single quotes, so the quoting is closed, an escaped
        // quote added and the quoting opened again: it's becomes 'it'\''s'.
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

} // namespace

TEST(CadenzoInfo, DescribesEachFileOnItsOwnLineInOrder) {
    const ToolRun r = runInfo(media("cbr128-tags.mp3") + " " + media("not-audio.mp3") + " " +
                              media("make-fixtures.sh") + " " + media("wmav2-tags.wma"));
    EXPECT_EQ(r.status, 0); // every file could be opened
    // Fatal, because the checks below index the lines and would read past the end of the vector if
    // one were missing.
    ASSERT_EQ(r.lines.size(), 4u) << r.raw;

    const json& mp3 = r.lines[0];
    EXPECT_EQ(mp3["file"], media("cbr128-tags.mp3"));
    EXPECT_EQ(mp3["described"], true);
    EXPECT_EQ(mp3["fileSize"], 17549);
    EXPECT_EQ(mp3["sampleRate"], 44100);
    EXPECT_EQ(mp3["bitRate"], 128);
    // At 128 kbit/s a millisecond takes 16 bytes, so the whole 17549 bytes would come to 1096 ms;
    // the expected length is shorter than the file size alone suggests.
    EXPECT_EQ(mp3["durationMs"], 1071);
    EXPECT_EQ(mp3["channels"], 2);
    EXPECT_EQ(mp3["title"], "Cadenzo Tone");
    EXPECT_EQ(mp3["artist"], "V1 Artist");
    EXPECT_EQ(mp3["genre"], "Rock");
    EXPECT_EQ(mp3["genreIndex"], 17);
    EXPECT_EQ(mp3["track"], 3);
    // Absent keys are tested with contains, since operator[] on a const json object requires the
    // key to exist.
    EXPECT_FALSE(mp3.contains("reader"));

    // An invalid file and a file of another type: not described, empty values.
    for (int i : {1, 2}) {
        const json& j = r.lines[static_cast<size_t>(i)];
        EXPECT_EQ(j["described"], false);
        EXPECT_EQ(j["fileSize"], 0);
        EXPECT_EQ(j["durationMs"], 0);
        EXPECT_EQ(j["title"], "");
    }
    EXPECT_EQ(r.lines[3]["durationMs"], 1306);
    EXPECT_EQ(r.lines[3]["track"], 5);
}

TEST(CadenzoInfo, ExitStatusIsOneWhenAFileCannotBeOpened) {
    const ToolRun r =
        runInfo("/nonexistent/a.ogg " + media("ogg-tags.ogg") + " /nonexistent/b.txt");
    // One failure is enough for status 1, even with a readable file among the arguments; each
    // argument still gets its line, in the order given.
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.lines.size(), 3u) << r.raw;
    EXPECT_EQ(r.lines[0]["described"], false);
    EXPECT_EQ(r.lines[1]["described"], true); // goes on after the failure
    EXPECT_EQ(r.lines[1]["title"], "Ogg Tone");
    EXPECT_EQ(r.lines[2]["described"], false);
}

TEST(CadenzoInfo, DetailCarriesEveryReaderMember) {
    const ToolRun r = runInfo("--detail " + media("vbr-xing.mp3") + " " + media("ogg-tags.ogg") +
                              " " + media("pcm8-mono-8k.wav") + " " + media("wmav2-tags.wma") +
                              " " + media("not-audio.mp3"));
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.lines.size(), 5u) << r.raw;

    const json& mp3 = r.lines[0]["reader"];
    EXPECT_EQ(mp3["VBRHeader"]["Marker"], "Xing");
    EXPECT_EQ(mp3["VBRHeader"]["FrameCount"], 40);
    // These are the raw header bits, not version numbers: 3 stands for MPEG-1 and 1 for Layer III.
    EXPECT_EQ(mp3["FirstFrame"]["VersionBits"], 3);
    EXPECT_EQ(mp3["FirstFrame"]["LayerBits"], 1);
    EXPECT_EQ(mp3["ID3v2Tag"]["TagSize"], 144);
    EXPECT_EQ(mp3["ID3v2Tag"]["Title"], "VBR Tone");
    EXPECT_EQ(mp3["ID3v1Tag"]["Present"], false);
    // Only the presence of these keys is required here; their values may be empty.
    for (const char* key : {"TrackText", "Composer", "Encoder", "Copyright", "Language", "Link"}) {
        EXPECT_TRUE(mp3["ID3v2Tag"].contains(key)) << key;
    }
    EXPECT_TRUE(mp3.contains("EncoderMark"));

    const json& ogg = r.lines[1]["reader"];
    EXPECT_EQ(ogg["NominalBitRate"], 64);
    EXPECT_EQ(ogg["SampleCount"], 44100);
    EXPECT_TRUE(ogg["Vendor"].is_string());

    EXPECT_EQ(r.lines[2]["reader"]["BitsPerSample"], 8);
    EXPECT_FALSE(r.lines[3]["reader"].contains("MaxBitRate")); // working data, not a member
    EXPECT_EQ(r.lines[3]["reader"]["BitRate"], 64);
    // A file that is not described still has the key, with null in place of the reader's members.
    EXPECT_TRUE(r.lines[4]["reader"].is_null());
}

TEST(CadenzoInfo, DetailOfMpeg4Files) {
    const ToolRun r = runInfo("--detail " + media("aac-lc-stereo-44k-tags.m4a") + " " +
                              media("alac-24-51-96k.m4a"));
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.lines.size(), 2u) << r.raw;

    EXPECT_EQ(r.lines[0]["described"], true);
    EXPECT_EQ(r.lines[0]["title"], "MP4 Tone");
    EXPECT_EQ(r.lines[0]["durationMs"], 500);
    const json& aac = r.lines[0]["reader"];
    EXPECT_EQ(aac["Codec"], "AAC");
    // Object type 2 is AAC LC in the MPEG-4 numbering.
    EXPECT_EQ(aac["AudioObjectType"], 2);
    EXPECT_EQ(aac["EditMediaTime"], 1024); // the encoder's delay, left out of the length
    EXPECT_EQ(aac["AvgBitRate"], 96724);
    EXPECT_EQ(aac["TrackTotal"], 9);
    EXPECT_EQ(aac["MovieFirst"], false);

    const json& alac = r.lines[1]["reader"];
    EXPECT_EQ(alac["Codec"], "ALAC");
    EXPECT_EQ(alac["BitsPerSample"], 24);
    EXPECT_EQ(alac["SampleRate"], 96000);
    // Six channels, since the low-frequency channel of 5.1 counts as one.
    EXPECT_EQ(alac["Channels"], 6);
}

// The exact bytes of a line: key order, number forms, UTF-8 kept as it is,
// quotes, backslashes and control characters escaped, and each maximal
// invalid UTF-8 sequence shown as one U+FFFD.
TEST(CadenzoInfo, LinesAreExactJsonWithTextEscaped) {
    // Everything after the file name for a path that cannot be opened: all keys are still written,
    // numbers as 0 and texts as empty strings. The closing brace is included, so a case needs to
    // add only the beginning of its line.
    const std::string kEmptyRest =
        R"("described":false,"fileSize":0,"sampleRate":0,"bitRate":0,)"
        R"("durationMs":0,"channels":0,"codec":"","bitsPerSample":0,"title":"","artist":"","album":"",)"
        R"("year":"","genre":"","genreIndex":0,"track":0,"comment":""})";
    // U+FFFD as UTF-8 bytes.
    const std::string kReplacement = "\xEF\xBF\xBD";
    // The path holds the bytes handed to the tool; the line holds the bytes it must print for
    // them.
    struct Case {
        std::string path;
        std::string line;
    };
    const Case cases[] = {
        {media("gbk-id3v1.mp3"),
         R"({"file":")" + media("gbk-id3v1.mp3") +
             R"(","described":true,"fileSize":8904,"sampleRate":22050,"bitRate":64,"durationMs":1097,)"
             R"("channels":1,"codec":"MPEG-2 Layer 3","bitsPerSample":0,"title":")"
             "\xE4\xBD\xA0\xE5\xA5\xBD"
             R"(","artist":")"
             "\xE6\xAD\x8C\xE6\x89\x8B"
             R"(","album":"","year":"","genre":"","genreIndex":255,)"
             R"("track":0,"comment":""})"},
        {"/nonexistent/q\"b\\s/t\tn\nr.mp3",
         R"({"file":"/nonexistent/q\"b\\s/t\tn\nr.mp3",)" + kEmptyRest},
        {"/nonexistent/ctl\x01\x1f\x7f\b\f\r.ogg", R"({"file":"/nonexistent/ctl\u0001\u001f)"
                                                   "\x7f"
                                                   R"(\b\f\r.ogg",)" +
                                                       kEmptyRest},
        {"/nonexistent/\xe4\xb8\xad \xf0\x9f\x8e\xb5.wma", R"({"file":"/nonexistent/)"
                                                           "\xe4\xb8\xad \xf0\x9f\x8e\xb5"
                                                           R"(.wma",)" +
                                                               kEmptyRest},
        // FF; E0 80, where 80 cannot follow E0 and is bad on its own too; an
        // unfinished sequence at the end.
        {"/nonexistent/bad\xff\xe0\x80x\xe4\xb8", R"({"file":"/nonexistent/bad)" + kReplacement +
                                                      kReplacement + kReplacement + "x" +
                                                      kReplacement + R"(",)" + kEmptyRest},
    };
    std::string args;
    for (const Case& c : cases) {
        // Quoting is essential here: the paths contain quotes, backslashes, spaces and newlines
        // that the shell would otherwise interpret or split on.
        args += shellQuoted(c.path) + " ";
    }
    const ToolRun r = runInfo(args);
    EXPECT_EQ(r.status, 1);
    // Compares the raw text, since parsed objects would hide differences in key order and
    // escaping. Reading by line works because a newline inside a path is printed as an escape.
    std::istringstream in(r.raw);
    for (const Case& c : cases) {
        std::string line;
        ASSERT_TRUE(std::getline(in, line)) << r.raw;
        EXPECT_EQ(line, c.line);
    }
}

// Every file carries its codec and sample size right after the other
// technical keys; a FLAC and an Opus file, whole lines.
TEST(CadenzoInfo, CodecAndSampleSizeOfEveryFormat) {
    const ToolRun r = runInfo(media("flac-tags.flac") + " " + media("opus-tags.opus") + " " +
                              media("pcm16-stereo-48k.wav") + " " + media("ogg-tags.ogg") + " " +
                              media("cbr128-tags.mp3") + " " + media("wmav2-tags.wma"));
    EXPECT_EQ(r.status, 0);
    // The first two lines are compared whole, which also fixes where the codec and sample size
    // stand among the keys.
    std::istringstream in(r.raw);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, R"({"file":")" + media("flac-tags.flac") +
                        R"(","described":true,"fileSize":22180,"sampleRate":44100,"bitRate":109,)"
                        R"("durationMs":1000,"channels":2,"codec":"FLAC","bitsPerSample":16,)"
                        R"("title":"FLAC Tone","artist":"Tone Maker","album":"Test Sounds",)"
                        R"("year":"2021","genre":"Jazz","genreIndex":0,"track":4,)"
                        R"("comment":"a lossless tone"})");
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, R"({"file":")" + media("opus-tags.opus") +
                        R"(","described":true,"fileSize":16095,"sampleRate":48000,"bitRate":120,)"
                        R"("durationMs":1000,"channels":2,"codec":"Opus","bitsPerSample":0,)"
                        R"("title":"Opus Tone","artist":"Tone Maker","album":"Test Sounds",)"
                        R"("year":"2020","genre":"Electronic","genreIndex":0,"track":2,)"
                        R"("comment":"an opus tone"})");

    ASSERT_EQ(r.lines.size(), 6u) << r.raw;
    struct Expected {
        const char* codec;
        int bits;
    };
    // The expected sample size is 0 for the lossy codecs, and only PCM has a figure here. The
    // order follows the arguments from the third file on.
    const Expected older[] = {{"PCM", 16}, {"Vorbis", 0}, {"MPEG-1 Layer 3", 0}, {"WMA 2", 0}};
    for (size_t i = 0; i < std::size(older); ++i) {
        // Skips the FLAC and Opus lines already compared above.
        EXPECT_EQ(r.lines[i + 2]["codec"], older[i].codec);
        EXPECT_EQ(r.lines[i + 2]["bitsPerSample"], older[i].bits);
    }
}

TEST(CadenzoInfo, DetailOfTheFlacAndOpusReaders) {
    const ToolRun r =
        runInfo("--detail " + media("flac-id3v2.flac") + " " + media("opus-long-comment.opus"));
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.lines.size(), 2u) << r.raw;
    const json& flac = r.lines[0]["reader"];
    EXPECT_EQ(flac["ID3v2Size"], 1575);
    // The audio begins 128 bytes after the end of the ID3v2 tag (1703 - 1575); the FLAC marker and
    // metadata blocks lie between them.
    EXPECT_EQ(flac["AudioOffset"], 1703);
    EXPECT_EQ(flac["SampleCount"], 22050);
    EXPECT_EQ(flac["MetadataBlocks"], 3);
    EXPECT_EQ(flac["Tags"]["Title"], "Behind ID3");
    // An MD5 digest has 16 bytes, written as two hexadecimal digits each.
    EXPECT_EQ(flac["AudioMd5"].get<std::string>().size(), 32u);
    for (const char* key : {"MinBlockSize", "MaxBlockSize", "MinFrameSize", "MaxFrameSize"}) {
        EXPECT_GT(flac[key], 0) << key;
    }
    const json& opus = r.lines[1]["reader"];
    // The input rate only records what the encoder was given; Opus positions count at 48000 Hz
    // whatever that was.
    EXPECT_EQ(opus["InputSampleRate"], 22050);
    EXPECT_EQ(opus["SampleRate"], 48000);
    EXPECT_EQ(opus["PreSkip"], 312);
    EXPECT_EQ(opus["OutputGain"], 0);
    EXPECT_EQ(opus["CommentPages"], 2);
    // The granule position includes the pre-skip, so 48312 - 312 leaves 48000 samples, exactly one
    // second.
    EXPECT_EQ(opus["LastGranule"], 48312);
    EXPECT_EQ(opus["Tags"]["Comment"], "after the lyrics");
}

TEST(CadenzoInfo, NoFilesIsAUsageError) {
    const ToolRun r = runInfo("");
    // Any status but 0 will do; nothing may appear on standard output, where a reader of the lines
    // would take it for a result.
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.lines.empty());
}

// Run as a whole process on each kind of path that is not a regular file:
// refused at once, as a missing file is.
TEST(CadenzoInfo, SpecialPathsAreRefusedAtOnce) {
    testsupport::SpecialPaths paths(".mp3");
    for (const auto& entry : paths.entries()) {
        SCOPED_TRACE(entry.what);
        ToolRun r;
        // The helper joins its thread before it returns, even after a timeout, so the result is no
        // longer being written when the checks below read it.
        EXPECT_TRUE(paths.returnsWithin(std::chrono::seconds(5), [&] { r = runInfo(entry.path); }));
        // The folder and the device do exist, yet they must give the same status as the missing
        // path.
        EXPECT_EQ(r.status, 1);
        ASSERT_EQ(r.lines.size(), 1u) << r.raw;
        EXPECT_EQ(r.lines[0]["described"], false);
    }
}

// The four loudness keys follow the others, each only when its figure was
// found; a file without figures keeps the line it always had.
TEST(CadenzoInfo, LoudnessFiguresOnlyWhereFound) {
    const ToolRun r = runInfo(media("gain-txxx.mp3") + " " + media("gain-lame.mp3") + " " +
                              media("gain-r128.opus") + " " + media("cbr128-tags.mp3") + " " +
                              media("ogg-tags.ogg"));
    EXPECT_EQ(r.status, 0);
    std::istringstream in(r.raw);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    // Compared as text to fix the number forms too: a whole gain keeps its decimal (-6.0), and the
    // peak 1.2 has no trailing zeros.
    EXPECT_EQ(line,
              R"({"file":")" + media("gain-txxx.mp3") +
                  R"(","described":true,"fileSize":1646,"sampleRate":22050,"bitRate":32,)"
                  R"("durationMs":366,"channels":1,"codec":"MPEG-2 Layer 3","bitsPerSample":0,)"
                  R"("title":"","artist":"","album":"","year":"","genre":"","genreIndex":0,)"
                  R"("track":0,"comment":"","replayGainTrackGain":-6.0,)"
                  R"("replayGainTrackPeak":0.988525,"replayGainAlbumGain":1.25,)"
                  R"("replayGainAlbumPeak":1.2})");

    ASSERT_EQ(r.lines.size(), 5u) << r.raw;
    const char* kKeys[] = {"replayGainTrackGain", "replayGainTrackPeak", "replayGainAlbumGain",
                           "replayGainAlbumPeak"};
    const json& lame = r.lines[1];
    EXPECT_EQ(lame["replayGainTrackGain"], -9.2);
    // The peak is a fixed-point number with 23 fraction bits: 3996756 / 8388608 is about 0.47645.
    // The comparison is exact, so the printed digits must read back as the same double.
    EXPECT_EQ(lame["replayGainTrackPeak"], 0x003CFC54 / 8388608.0);
    EXPECT_FALSE(lame.contains("replayGainAlbumGain"));
    EXPECT_FALSE(lame.contains("replayGainAlbumPeak"));
    const json& opus = r.lines[2];
    // This file also carries a ReplayGain track gain of -1.0, as the detail test below shows; the
    // R128 figure is the one that reaches the plain line.
    EXPECT_EQ(opus["replayGainTrackGain"], 3.0);
    EXPECT_EQ(opus["replayGainAlbumGain"], 10.0);
    EXPECT_EQ(opus["replayGainTrackPeak"], 0.5);
    // Starts with the line already taken from the stream, so that the indexes agree with those of
    // the parsed lines.
    std::vector<std::string> raw(1, line);
    while (std::getline(in, line)) {
        raw.push_back(line);
    }
    ASSERT_EQ(raw.size(), 5u);
    // The last two files have no loudness figures.
    for (size_t i : {3u, 4u}) {
        for (const char* key : kKeys) {
            EXPECT_FALSE(r.lines[i].contains(key)) << i << ' ' << key;
        }
        // Dumping the parsed comment restores its quotes and escapes, so this checks that the line
        // ends right after that value, with no further key.
        EXPECT_TRUE(raw[i].ends_with(",\"comment\":" + r.lines[i]["comment"].dump() + "}"))
            << "the comment stays the last key: " << raw[i];
    }
}

// --detail shows every source a reader looked at, found or not.
TEST(CadenzoInfo, DetailShowsEachSourceOfTheFigures) {
    const ToolRun r = runInfo("--detail " + media("gain-lame.mp3") + " " + media("gain-r128.opus") +
                              " " + media("gain-id3v2.flac") + " " + media("gain-freeform.m4a"));
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.lines.size(), 4u) << r.raw;
    const json& mp3 = r.lines[0]["reader"];
    EXPECT_EQ(mp3["LameReplayGain"]["TrackGainDb"], -9.2);
    // A source without a figure shows null here, whereas the plain line leaves the key out.
    EXPECT_TRUE(mp3["LameReplayGain"]["AlbumGainDb"].is_null());
    EXPECT_TRUE(mp3["ID3v2Tag"]["ReplayGain"]["TrackGainDb"].is_null());
    EXPECT_EQ(mp3["APETag"]["Present"], false);
    // The reader's overall figure equals the LAME one, the only source above that has a track
    // gain.
    EXPECT_EQ(mp3["ReplayGain"]["TrackGainDb"], -9.2);
    const json& opus = r.lines[1]["reader"]["Tags"];
    // Both kinds of gain are shown side by side, so the ReplayGain value stays visible although
    // the plain line prefers R128.
    EXPECT_EQ(opus["ReplayGain"]["TrackGainDb"], -1.0);
    EXPECT_EQ(opus["R128TrackGainDb"], 3.0);
    EXPECT_EQ(opus["R128AlbumGainDb"], 10.0);
    EXPECT_EQ(r.lines[2]["reader"]["ID3v2ReplayGain"]["TrackGainDb"], -3.0);
    EXPECT_EQ(r.lines[3]["reader"]["ReplayGain"]["AlbumPeak"], 0.9);
}
