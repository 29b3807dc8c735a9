// Describing real files made by Debian's encoders (tests/data/media, see
// make-fixtures.sh there). The expected figures are worked out by hand from the
// readers' rules and the bytes of each file, noted beside each row.

#include "mediainfo/StreamInfo.h"

#include "FileTestSupport.h"
#include "NonRegularPaths.h"

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace cadenzo::mediainfo;
namespace fs = std::filesystem;

namespace {

std::string media(const char* name) {
    return std::string(CADENZO_MEDIA_DIR) + "/" + name;
}

struct Expected {
    const char* file;
    bool described;
    int64_t fileSize;
    uint32_t sampleRate;
    uint32_t bitRate;
    uint32_t durationMs;
    uint16_t channels;
    const char* codec;
    uint16_t bitsPerSample;
    const char* title;
    const char* artist;
    const char* album;
    const char* year;
    const char* genre;
    uint8_t genreIndex;
    uint8_t track;
    const char* comment;
};

const Expected kFixtures[] = {
    // CBR 128: (17549 - 286 ID3v2 - 128 ID3v1 - 0) / 128 / 1000 * 8 = 1.0709375 s.
    // Both tags present: every text comes from ID3v1 (artist "V1 Artist").
    {"cbr128-tags.mp3", true, 17549, 44100, 128, 1071, 2, "MPEG-1 Layer 3", 0, "Cadenzo Tone",
     "V1 Artist", "Test Sounds", "2024", "Rock", 17, 3, "made by lame"},
    // Xing: 40 frames * 1152 / 44100 = 1.04490 s; (8249 / 40) * 44100 / 144 / 1000 = 63.16.
    // ID3v2 only: texts from it, genre index stays 0.
    {"vbr-xing.mp3", true, 8393, 44100, 63, 1045, 2, "MPEG-1 Layer 3", 0, "VBR Tone", "Tone Maker",
     "", "", "", 0, 0, ""},
    // MPEG 2 Layer III mono, 32 kbit/s, no tags: 4284 / 32 / 1000 * 8 = 1.071 s.
    {"mpeg2-mono.mp3", true, 4284, 22050, 32, 1071, 1, "MPEG-2 Layer 3", 0, "", "", "", "", "", 0,
     0, ""},
    // GBK bytes in ID3v1 decode to UTF-8; genre byte 255 names no genre.
    // (8904 - 128) / 64 / 1000 * 8 = 1.097 s.
    {"gbk-id3v1.mp3", true, 8904, 22050, 64, 1097, 1, "MPEG-2 Layer 3", 0,
     "\xE4\xBD\xA0\xE5\xA5\xBD", "\xE6\xAD\x8C\xE6\x89\x8B", "", "", "", 255, 0, ""},
    // 44100 samples at 44100 Hz; 6504 / 1.0 / 125 = 52.03. PERFORMER does not
    // replace a present ARTIST; COMMENT is there.
    {"ogg-tags.ogg", true, 6504, 44100, 52, 1000, 2, "Vorbis", 0, "Ogg Tone", "Tone Maker",
     "Test Sounds", "2023", "Ambient", 0, 7, "a quiet tone"},
    {"utf8-title.ogg", true, 4524, 22050, 36, 1000, 1, "Vorbis", 0, "\xE4\xBD\xA0\xE5\xA5\xBD", "",
     "", "", "", 0, 0, ""},
    // (48044 - 44) * 8 / 48000 / 16 / 2 = 0.25 s; no bit rate and no texts for WAV.
    {"pcm16-stereo-48k.wav", true, 48044, 48000, 0, 250, 2, "PCM", 16, "", "", "", "", "", 0, 0,
     ""},
    {"pcm8-mono-8k.wav", true, 4044, 8000, 0, 500, 1, "PCM", 8, "", "", "", "", "", 0, 0, ""},
    // 10444 * 8 / 64000 = 1.3055 s: 1305.5 ms goes to the even 1306. 8000 bytes/s
    // = 64 kbit/s. The content description's empty description leaves WM/Description.
    {"wmav2-tags.wma", true, 10444, 44100, 64, 1306, 2, "WMA 2", 0, "WMA Tone", "Tone Maker",
     "Test Sounds", "2022", "Classical", 0, 5, "wma comment"},
    // 44100 samples at 44100 Hz; audio from byte 8614 (after STREAMINFO,
    // SEEKTABLE, VORBIS_COMMENT, PICTURE and PADDING): 13566 * 8 / 1000 =
    // 108.5. DESCRIPTION stands in for the missing COMMENT, and a present
    // ARTIST wins over PERFORMER.
    {"flac-tags.flac", true, 22180, 44100, 109, 1000, 2, "FLAC", 16, "FLAC Tone", "Tone Maker",
     "Test Sounds", "2021", "Jazz", 0, 4, "a lossless tone"},
    // 1920 samples at 96000 Hz = 20 ms; audio from byte 108: 9709 * 8 / 0.02 / 1000 = 3883.6.
    {"flac-24bit-96k-6ch.flac", true, 9817, 96000, 3884, 20, 6, "FLAC", 24, "", "", "", "", "", 0,
     0, ""},
    // The ID3v2 tag in front (1575 bytes) is stepped over and its texts are not
    // used; audio from byte 1703: 10585 * 8 / 1000 = 84.7.
    {"flac-id3v2.flac", true, 12288, 22050, 85, 1000, 1, "FLAC", 16, "Behind ID3", "", "", "", "",
     0, 0, ""},
    // 48312 - 312 pre-skip = 48000 samples at 48 kHz; pages after the headers
    // from byte 1097: 14998 * 8 / 1000 = 120.0.
    {"opus-tags.opus", true, 16095, 48000, 120, 1000, 2, "Opus", 0, "Opus Tone", "Tone Maker",
     "Test Sounds", "2020", "Electronic", 0, 2, "an opus tone"},
    // The comment packet over two pages; audio from byte 71268: 6363 * 8 / 1000 = 50.9.
    {"opus-long-comment.opus", true, 77631, 48000, 51, 1000, 1, "Opus", 0, "Long Comment", "", "",
     "", "", 0, 0, "after the lyrics"},
    // 4800 samples = 100 ms; audio from byte 849: 7735 * 8 / 0.1 / 1000 = 618.8.
    {"opus-51.opus", true, 8584, 48000, 619, 100, 6, "Opus", 0, "", "", "", "", "", 0, 0, ""},
    // Ogg FLAC named .ogg: the Vorbis reader refuses it, the Opus reader too,
    // the FLAC reader describes it. 22050 samples at 22050 Hz; audio pages
    // from byte 8552: 10683 * 8 / 1000 = 85.5.
    {"flac-in-ogg.ogg", true, 19235, 22050, 85, 1000, 1, "FLAC", 16, "Ogg FLAC Tone", "Tone Maker",
     "Test Sounds", "2019", "", 0, 6, ""},
    {"not-audio.mp3", false, 0, 0, 0, 0, 0, "", 0, "", "", "", "", "", 0, 0, ""},
    {"make-fixtures.sh", false, 0, 0, 0, 0, 0, "", 0, "", "", "", "", "", 0, 0, ""},
};

} // namespace

TEST(StreamInfo, DescribesTheMediaFixtures) {
    TFileDescriber describer;
    for (const Expected& e : kFixtures) {
        SCOPED_TRACE(e.file);
        TStreamInfo info;
        EXPECT_EQ(describer.Describe(media(e.file), info), e.described);
        EXPECT_EQ(info.FileName, media(e.file));
        EXPECT_EQ(info.FileSize, e.fileSize);
        EXPECT_EQ(info.SampleRate, e.sampleRate);
        EXPECT_EQ(info.BitRate, e.bitRate);
        EXPECT_EQ(info.Duration, e.durationMs);
        EXPECT_EQ(info.Channels, e.channels);
        EXPECT_EQ(info.Codec, e.codec);
        EXPECT_EQ(info.BitsPerSample, e.bitsPerSample);
        EXPECT_EQ(info.Title, e.title);
        EXPECT_EQ(info.Artist, e.artist);
        EXPECT_EQ(info.Album, e.album);
        EXPECT_EQ(info.Year, e.year);
        EXPECT_EQ(info.Genre, e.genre);
        EXPECT_EQ(info.GenreIndex, e.genreIndex);
        EXPECT_EQ(info.Track, e.track);
        EXPECT_EQ(info.Comment, e.comment);
    }
}

TEST(StreamInfo, ReaderDetailsOfTheFixtures) {
    TFileDescriber d;
    TStreamInfo info;

    ASSERT_TRUE(d.Describe(media("vbr-xing.mp3"), info));
    EXPECT_TRUE(d.Mpeg().VBRHeader().Present);
    EXPECT_EQ(d.Mpeg().VBRHeader().Marker, "Xing");
    EXPECT_EQ(d.Mpeg().VBRHeader().FrameCount, 40);
    EXPECT_EQ(d.Mpeg().VBRHeader().ByteCount, 8249);
    EXPECT_EQ(d.Mpeg().VBRHeader().EncoderTag, "LAME3.10");
    EXPECT_EQ(d.Mpeg().EncoderMark(), ""); // only looked for without a VBR header
    EXPECT_EQ(d.Mpeg().ID3v2Tag().TagSize(), 144);

    // lame's "Info" frame is no Xing header: CBR figures, and the encoder mark
    // is found in the last frames before the ID3v1 tag.
    ASSERT_TRUE(d.Describe(media("cbr128-tags.mp3"), info));
    EXPECT_FALSE(d.Mpeg().VBRHeader().Present);
    EXPECT_EQ(d.Mpeg().EncoderMark(), "LAME3.10");
    EXPECT_EQ(d.Mpeg().FirstFrame().BlockOffset, 0);
    EXPECT_EQ(d.Mpeg().FirstFrame().FrameLength, 417);
    EXPECT_EQ(d.Mpeg().ChannelMode(), "Joint Stereo");
    EXPECT_TRUE(d.Mpeg().ID3v2Tag().Present());
    EXPECT_EQ(d.Mpeg().ID3v2Tag().Artist(), "Tone Maker");
    EXPECT_EQ(d.Mpeg().ID3v2Tag().TrackText(), "3/12");
    EXPECT_EQ(d.Mpeg().ID3v1Tag().Revision(), 2);

    ASSERT_TRUE(d.Describe(media("ogg-tags.ogg"), info));
    EXPECT_EQ(d.Ogg().NominalBitRate(), 64);
    EXPECT_EQ(d.Ogg().SampleCount(), 44100);
    EXPECT_NE(d.Ogg().Vendor().find("Xiph.Org"), std::string::npos);

    ASSERT_TRUE(d.Describe(media("pcm8-mono-8k.wav"), info));
    EXPECT_EQ(d.Wav().BitsPerSample(), 8);
    EXPECT_EQ(d.Wav().FormatTag(), 1);

    ASSERT_TRUE(d.Describe(media("wmav2-tags.wma"), info));
    EXPECT_EQ(d.Wma().FormatTag(), 0x0161);

    ASSERT_TRUE(d.Describe(media("flac-tags.flac"), info));
    EXPECT_EQ(d.LastKind(), TFileKind::Flac);
    EXPECT_EQ(d.Flac().MetadataBlocks(), 5);
    EXPECT_EQ(d.Flac().Tags().Vendor(), "reference libFLAC 1.4.2 20221022");

    ASSERT_TRUE(d.Describe(media("opus-long-comment.opus"), info));
    EXPECT_EQ(d.LastKind(), TFileKind::Opus);
    EXPECT_EQ(d.Opus().CommentPages(), 2);
    EXPECT_EQ(d.Opus().InputSampleRate(), 22050u);
}

TEST(StreamInfo, ExtensionChoosesTheReader) {
    struct Case {
        const char* name;
        TFileKind kind;
    };
    const Case cases[] = {
        {"song.Mp3", TFileKind::Mp3},       {"/a.b/song.WAV", TFileKind::Wav},
        {"x.ogg", TFileKind::Ogg},          {"x.wma", TFileKind::Wma},
        {"song.mp2", TFileKind::Other},     {"song.mp1", TFileKind::Other},
        {"song", TFileKind::Other},         {"/dir.mp3/song", TFileKind::Other},
        {"song.mp3.txt", TFileKind::Other}, {"a.flac", TFileKind::Flac},
        {"/x/B.OPUS", TFileKind::Opus},     {"a.oga", TFileKind::Ogg},
        {"B.OGA", TFileKind::Ogg},          {"a.ogx", TFileKind::Other},
        {"a.fla", TFileKind::Other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileKindByExtension(c.name), c.kind) << c.name;
    }
}

// An .ogg or .oga file the Vorbis reader opens and refuses goes to the Opus
// reader, then to the FLAC reader; the first that accepts it describes it,
// and LastKind names it.
TEST(StreamInfo, AnOggFileTheVorbisReaderRefusesGoesToOpusThenFlac) {
    const cadenzo::testing::TempFolder folder;
    ASSERT_TRUE(folder.valid());
    const auto copy = [&](const char* from, const std::string& name, size_t cut = 0) {
        std::string bytes = cadenzo::testing::readFile(media(from));
        if (cut != 0) {
            bytes.resize(cut);
        }
        EXPECT_TRUE(cadenzo::testing::writeFile(folder.file(name), bytes));
        return folder.file(name);
    };
    struct Case {
        std::string path;
        bool described;
        TFileKind kind;
        const char* codec;
        uint32_t sampleRate;
        uint16_t channels;
        uint32_t durationMs;
        const char* title;
    };
    const Case cases[] = {
        {copy("opus-tags.opus", "opus.ogg"), true, TFileKind::Opus, "Opus", 48000, 2, 1000,
         "Opus Tone"},
        {copy("opus-51.opus", "six.OGA"), true, TFileKind::Opus, "Opus", 48000, 6, 100, ""},
        {copy("flac-in-ogg.ogg", "flac.oga"), true, TFileKind::Flac, "FLAC", 22050, 1, 1000,
         "Ogg FLAC Tone"},
        // The engine plays FLAC by its content, native too.
        {copy("flac-tags.flac", "native.ogg"), true, TFileKind::Flac, "FLAC", 44100, 2, 1000,
         "FLAC Tone"},
        // Vorbis under the other name: the Vorbis reader, as for .ogg.
        {copy("ogg-tags.ogg", "vorbis.oga"), true, TFileKind::Ogg, "Vorbis", 44100, 2, 1000,
         "Ogg Tone"},
        // Nothing accepts these.
        {copy("not-audio.mp3", "text.ogg"), false, TFileKind::Ogg, "", 0, 0, 0, ""},
        {copy("cbr128-tags.mp3", "mp3.ogg"), false, TFileKind::Ogg, "", 0, 0, 0, ""},
        // Ogg FLAC cut inside its padding block, Opus inside its comment
        // packet (which ends at byte 1097).
        {copy("flac-in-ogg.ogg", "cut-flac.ogg", 4000), false, TFileKind::Ogg, "", 0, 0, 0, ""},
        {copy("opus-tags.opus", "cut-opus.ogg", 1000), false, TFileKind::Ogg, "", 0, 0, 0, ""},
    };
    TFileDescriber d;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TStreamInfo info;
        EXPECT_EQ(d.Describe(c.path, info), c.described);
        EXPECT_EQ(d.LastKind(), c.kind);
        EXPECT_EQ(info.FileName, c.path);
        EXPECT_EQ(info.Codec, c.codec);
        EXPECT_EQ(info.SampleRate, c.sampleRate);
        EXPECT_EQ(info.Channels, c.channels);
        EXPECT_EQ(info.Duration, c.durationMs);
        EXPECT_EQ(info.Title, c.title);
        EXPECT_FALSE(d.Ogg().Valid() && c.kind != TFileKind::Ogg);
    }

    // The loudness figures come along, as under the files' own names.
    for (const char* from : {"gain-r128.opus", "gain-tags.flac", "gain-id3v2.flac"}) {
        SCOPED_TRACE(from);
        TStreamInfo own, asOgg;
        ASSERT_TRUE(d.Describe(media(from), own));
        ASSERT_FALSE(own.Gain.Empty());
        ASSERT_TRUE(d.Describe(copy(from, std::string(from) + ".ogg"), asOgg));
        EXPECT_EQ(asOgg.Gain, own.Gain);
    }
}

TEST(StreamInfo, MillisecondsRoundHalfToEven) {
    EXPECT_EQ(SecondsToMilliseconds(1.0005), 1000u); // 1000.5 goes down to the even 1000
    EXPECT_EQ(SecondsToMilliseconds(0.0005), 0u);
    EXPECT_EQ(SecondsToMilliseconds(0.0025), 2u);
    EXPECT_EQ(SecondsToMilliseconds(0.0035), 4u);
    EXPECT_EQ(SecondsToMilliseconds(-1.0), 0u);
    EXPECT_EQ(SecondsToMilliseconds(std::nan("")), 0u);
    EXPECT_EQ(SecondsToMilliseconds(1e12), UINT32_MAX);
}

TEST(StreamInfo, UnopenableFiles) {
    TFileDescriber d;
    TStreamInfo info;
    // Only the Ogg reader passes a failure to open on to its caller.
    EXPECT_THROW(d.Describe("/nonexistent/song.ogg", info), FileOpenError);
    EXPECT_THROW(d.Describe("/nonexistent/song.oga", info), FileOpenError); // the same path
    EXPECT_FALSE(d.Describe("/nonexistent/song.mp3", info));
    EXPECT_FALSE(d.Describe("/nonexistent/song.wav", info));
    EXPECT_FALSE(d.Describe("/nonexistent/song.flac", info));
    EXPECT_FALSE(d.Describe("/nonexistent/song.opus", info));
    EXPECT_FALSE(d.Describe("/nonexistent/song.wma", info));
    EXPECT_EQ(info.FileName, "/nonexistent/song.wma");
    EXPECT_EQ(info.Duration, 0u);
}

// Every reader refuses what is not a regular file at once, as it refuses a
// file it cannot open; the shared check says the same without opening.
TEST(StreamInfo, SpecialPathsAreRefusedAtOnce) {
    for (const char* extension : {".mp3", ".ogg", ".wav", ".wma", ".flac", ".opus"}) {
        testsupport::SpecialPaths paths(extension);
        for (const auto& entry : paths.entries()) {
            SCOPED_TRACE(entry.what + extension);
            EXPECT_FALSE(isRegularFile(entry.path));
            EXPECT_EQ(openRegularFile(entry.path), -1);
            EXPECT_EQ(openRegularFileNonBlocking(entry.path), -1);
            bool described = true;
            bool openFailed = false;
            EXPECT_TRUE(paths.returnsWithin(std::chrono::seconds(1), [&] {
                TFileDescriber d;
                TStreamInfo info;
                try {
                    described = d.Describe(entry.path, info);
                } catch (const FileOpenError&) {
                    described = false;
                    openFailed = true;
                }
            }));
            EXPECT_FALSE(described);
            EXPECT_EQ(openFailed, std::string(extension) == ".ogg") << "as for a missing file";
        }
    }
    EXPECT_TRUE(isRegularFile(media("ogg-tags.ogg")));
    int64_t size = 0;
    const int fd = openRegularFile(media("ogg-tags.ogg"), &size);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(size, static_cast<int64_t>(fs::file_size(media("ogg-tags.ogg"))));
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "back in blocking mode";
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(fd);
    // The readers' own open keeps the flag: reading a regular file ignores it.
    int64_t readerSize = 0;
    const int readerFd = openRegularFileNonBlocking(media("ogg-tags.ogg"), &readerSize);
    ASSERT_GE(readerFd, 0);
    EXPECT_EQ(readerSize, size);
    EXPECT_NE(::fcntl(readerFd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(readerFd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(readerFd);
}

// Files beyond 2 GiB (sparse here, so they cost no disk) keep positive sizes
// and durations.
TEST(StreamInfo, FilesBeyondTwoGigabytes) {
    const fs::path dir =
        fs::temp_directory_path() / ("cadenzo-large-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const int64_t size = int64_t(3) << 30;

    auto makeSparse = [&](const char* name, const char* src) {
        const fs::path p = dir / name;
        fs::copy_file(media(src), p, fs::copy_options::overwrite_existing);
        fs::resize_file(p, static_cast<uintmax_t>(size));
        return p.string();
    };

    TFileDescriber d;
    TStreamInfo info;
    // MPEG 2 mono 32 kbit/s, no tags: 3 GiB / 4000 bytes/s.
    ASSERT_TRUE(d.Describe(makeSparse("big.mp3", "mpeg2-mono.mp3"), info));
    EXPECT_EQ(info.FileSize, size);
    EXPECT_EQ(info.Duration, SecondsToMilliseconds(double(size) / 4000.0));

    // The Ogg reader finds no last page in the zero tail and falls back to the
    // nominal bit rate; whatever it gives must not be negative or wrap.
    EXPECT_NO_THROW(d.Describe(makeSparse("big.ogg", "ogg-tags.ogg"), info));
    EXPECT_GE(d.Ogg().Duration(), 0.0);
    EXPECT_EQ(d.Ogg().FileSize(), size);

    ASSERT_TRUE(d.Describe(makeSparse("big.wma", "wmav2-tags.wma"), info));
    EXPECT_EQ(info.FileSize, size);
    EXPECT_EQ(info.Duration, SecondsToMilliseconds(double(size) * 8.0 / 64000.0));

    // FLAC takes its length from STREAMINFO, and its bit rate from the whole
    // rest of the file: 1 s of 3 GiB less the metadata.
    ASSERT_TRUE(d.Describe(makeSparse("big.flac", "flac-id3v2.flac"), info));
    EXPECT_EQ(info.FileSize, size);
    EXPECT_EQ(info.Duration, 1000u);
    EXPECT_EQ(info.BitRate, uint32_t(std::nearbyint(double(size - 1703) * 8 / 1000)));

    fs::remove_all(dir);
}
