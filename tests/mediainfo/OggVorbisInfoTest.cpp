#include "mediainfo/OggVorbisInfo.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace cadenzo::mediainfo;

namespace {

using Bytes = std::vector<uint8_t>;

void putU32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
}

void putText(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

// One Ogg page holding one packet (at most 65024 bytes), with the lacing
// table the packet needs.
// Serial number, sequence number and checksum stay zero: the reader never
// looks at them.
void putPage(Bytes& out, int64_t granule, const Bytes& packet) {
    putText(out, "OggS");
    out.push_back(0); // version
    out.push_back(0); // header type
    for (int i = 0; i < 8; ++i) {
        out.push_back(uint8_t(uint64_t(granule) >> (8 * i)));
    }
    out.resize(out.size() + 12, 0); // serial, sequence, checksum
    Bytes lacing;
    size_t left = packet.size();
    for (;;) {
        const size_t n = std::min<size_t>(left, 255);
        lacing.push_back(uint8_t(n));
        left -= n;
        if (n < 255) {
            break;
        }
    }
    out.push_back(uint8_t(lacing.size()));
    out.insert(out.end(), lacing.begin(), lacing.end());
    out.insert(out.end(), packet.begin(), packet.end());
}

// Bytes that can never be taken for a capture pattern, standing in for audio.
void putFiller(Bytes& out, size_t count) {
    out.insert(out.end(), count, 0xAA);
}

struct OggFile {
    uint8_t channels = 2;
    uint32_t sampleRate = 44100;
    int32_t nominalBitRate = 128000;
    std::string vendor = "Cadenzo test encoder";
    std::vector<std::string> comments;
    std::optional<uint32_t> storedCount; // overrides the comment count
    bool commentHeader = true;
    size_t audioBytes = 4000;                    // before the last page
    std::optional<int64_t> lastGranule = 441000; // no last page when empty
    size_t trailingBytes = 0;                    // after the last page
    Bytes leadingTag;

    Bytes idPacket() const {
        Bytes p{1};
        putText(p, "vorbis");
        putU32(p, 0); // version
        p.push_back(channels);
        putU32(p, sampleRate);
        putU32(p, 0); // maximum
        putU32(p, uint32_t(nominalBitRate));
        putU32(p, 0);      // minimum
        p.push_back(0xB8); // block sizes
        p.push_back(1);    // framing
        return p;
    }

    Bytes commentPacket() const {
        Bytes p{3};
        putText(p, "vorbis");
        putU32(p, uint32_t(vendor.size()));
        putText(p, vendor);
        putU32(p, storedCount.value_or(uint32_t(comments.size())));
        for (const std::string& c : comments) {
            putU32(p, uint32_t(c.size()));
            putText(p, c);
        }
        p.push_back(1); // framing
        return p;
    }

    Bytes build() const {
        Bytes out = leadingTag;
        putPage(out, 0, idPacket());
        if (commentHeader) {
            putPage(out, 0, commentPacket());
        } else {
            putPage(out, 0, Bytes(40, 0x11));
        }
        putFiller(out, audioBytes);
        if (lastGranule) {
            putPage(out, *lastGranule, Bytes(100, 0x22));
        }
        putFiller(out, trailingBytes);
        return out;
    }
};

// An ID3v2 header with the given 7-bit size bytes and flags, and a body of
// zeros as long as those bytes say.
Bytes id3v2Tag(uint32_t bodySize, uint8_t flags = 0) {
    Bytes t;
    putText(t, "ID3");
    t.push_back(4);
    t.push_back(0);
    t.push_back(flags);
    t.push_back(uint8_t((bodySize >> 21) & 0x7F));
    t.push_back(uint8_t((bodySize >> 14) & 0x7F));
    t.push_back(uint8_t((bodySize >> 7) & 0x7F));
    t.push_back(uint8_t(bodySize & 0x7F));
    t.resize(t.size() + bodySize + ((flags & 0x10) ? 10 : 0), 0);
    return t;
}

TOggVorbisInfo readBytes(const Bytes& bytes, bool expectRead = true) {
    TOggVorbisInfo info;
    MemorySource source(bytes);
    EXPECT_EQ(info.Read(source), expectRead);
    return info;
}

OggFile withComments(std::vector<std::string> comments) {
    OggFile f;
    f.comments = std::move(comments);
    return f;
}

void expectReset(const TOggVorbisInfo& info) {
    EXPECT_EQ(info.FileSize(), 0);
    EXPECT_EQ(info.Channels(), 0);
    EXPECT_EQ(info.SampleRate(), 0);
    EXPECT_EQ(info.NominalBitRate(), 0);
    EXPECT_EQ(info.SampleCount(), 0);
    EXPECT_EQ(info.ID3v2Size(), 0);
    EXPECT_EQ(info.Title(), "");
    EXPECT_EQ(info.Artist(), "");
    EXPECT_EQ(info.Vendor(), "");
    EXPECT_EQ(info.Track(), 0);
    EXPECT_EQ(info.Duration(), 0.0);
    EXPECT_FALSE(info.Valid());
}

TEST(OggVorbisInfo, ReadsStreamFiguresAndComments) {
    const OggFile f = withComments({"TITLE=Song", "ARTIST=Band", "ALBUM=Record", "TRACKNUMBER=3/12",
                                    "DATE=2004", "GENRE=Rock", "COMMENT=Nice"});
    const Bytes bytes = f.build();
    const TOggVorbisInfo info = readBytes(bytes);

    EXPECT_EQ(info.FileSize(), int64_t(bytes.size()));
    EXPECT_EQ(info.Channels(), 2);
    EXPECT_EQ(info.SampleRate(), 44100);
    EXPECT_EQ(info.NominalBitRate(), 128);
    EXPECT_EQ(info.SampleCount(), 441000);
    EXPECT_EQ(info.ID3v2Size(), 0);
    EXPECT_DOUBLE_EQ(info.Duration(), 10.0);
    EXPECT_EQ(info.BitRate(), uint16_t(std::nearbyint(bytes.size() / 10.0 / 125.0)));
    EXPECT_TRUE(info.Valid());

    EXPECT_EQ(info.Title(), "Song");
    EXPECT_EQ(info.Artist(), "Band");
    EXPECT_EQ(info.Album(), "Record");
    EXPECT_EQ(info.Track(), 3);
    EXPECT_EQ(info.Date(), "2004");
    EXPECT_EQ(info.Genre(), "Rock");
    EXPECT_EQ(info.Comment(), "Nice");
    EXPECT_EQ(info.Vendor(), "Cadenzo test encoder");
}

TEST(OggVorbisInfo, LeadingId3v2TagIsSteppedOver) {
    OggFile f = withComments({"TITLE=Song"});
    f.audioBytes = 20000; // a bit rate well above what the tag could shift
    const Bytes plainBytes = f.build();
    const TOggVorbisInfo plain = readBytes(plainBytes);

    struct Case {
        uint32_t body;
        uint8_t flags;
        int32_t tagSize;
    };
    const Case cases[] = {
        {1000, 0, 1010},
        {200, 0x10, 220}, // a footer adds 10 more
        {5000, 0x40, 5010},
    };
    for (const Case& c : cases) {
        f.leadingTag = id3v2Tag(c.body, c.flags);
        const TOggVorbisInfo info = readBytes(f.build());
        SCOPED_TRACE(c.tagSize);
        EXPECT_EQ(info.ID3v2Size(), c.tagSize);
        EXPECT_EQ(info.FileSize(), plain.FileSize() + c.tagSize);
        EXPECT_EQ(info.SampleCount(), plain.SampleCount());
        EXPECT_EQ(info.Duration(), plain.Duration());
        EXPECT_EQ(info.BitRate(), plain.BitRate());
        EXPECT_EQ(info.Title(), "Song");
        EXPECT_TRUE(info.Valid());
    }

    // Without a last page the duration comes from the file size, and the tag
    // is left out of it as well.
    f.lastGranule.reset();
    f.trailingBytes = 13000;
    f.leadingTag.clear();
    const TOggVorbisInfo plainFallback = readBytes(f.build());
    f.leadingTag = id3v2Tag(3000);
    const TOggVorbisInfo taggedFallback = readBytes(f.build());
    EXPECT_EQ(taggedFallback.SampleCount(), 0);
    EXPECT_EQ(taggedFallback.Duration(), plainFallback.Duration());
    EXPECT_EQ(taggedFallback.BitRate(), plainFallback.BitRate());
}

TEST(OggVorbisInfo, Id3v2TagLargerThanTheFileIsNotSteppedOver) {
    // The tag claims more than the file holds, so the Ogg data is looked for
    // at offset 0, where the tag is.
    OggFile f;
    f.leadingTag = id3v2Tag(10);
    f.leadingTag[6] = 0x7F;
    const TOggVorbisInfo info = readBytes(f.build(), false);
    expectReset(info);
}

TEST(OggVorbisInfo, CommentFieldsFallbacksAndTrackNumbers) {
    struct Case {
        std::vector<std::string> comments;
        std::string title, artist, album, comment;
        uint16_t track;
    };
    const Case cases[] = {
        {{"PERFORMER=Singer"}, "", "Singer", "", "", 0},
        {{"ARTIST=", "PERFORMER=Singer"}, "", "Singer", "", "", 0},
        {{"PERFORMER=Singer", "ARTIST=Band"}, "", "Band", "", "", 0},
        {{"DESCRIPTION=About"}, "", "", "", "About", 0},
        {{"COMMENT=Note", "DESCRIPTION=About"}, "", "", "", "Note", 0},
        {{"title=a", "Artist=b", "aLbUm=c", "comment=d"}, "a", "b", "c", "d", 0},
        {{"TITLE=first", "TITLE=second"}, "second", "", "", "", 0},
        {{"TITLE=  padded \t"}, "padded", "", "", "", 0},
        {{"TITLE=a=b"}, "a=b", "", "", "", 0},
        {{"TITLE =x", "XTITLE=y"}, "", "", "", "", 0},
        {{"TRACKNUMBER=3/12"}, "", "", "", "", 3},
        {{"TRACKNUMBER=300"}, "", "", "", "", 44},
        {{"TRACKNUMBER=abc"}, "", "", "", "", 0},
        {{"TRACKNUMBER=7 of 9"}, "", "", "", "", 0},
        {{"TRACKNUMBER= 12"}, "", "", "", "", 12},
        {{"TRACKNUMBER=$1F"}, "", "", "", "", 31},
        {{"TRACKNUMBER=-1"}, "", "", "", "", 255},
        {{"TRACKNUMBER="}, "", "", "", "", 0},
    };
    for (const Case& c : cases) {
        const TOggVorbisInfo info = readBytes(withComments(c.comments).build());
        SCOPED_TRACE(c.comments.front());
        EXPECT_EQ(info.Title(), c.title);
        EXPECT_EQ(info.Artist(), c.artist);
        EXPECT_EQ(info.Album(), c.album);
        EXPECT_EQ(info.Comment(), c.comment);
        EXPECT_EQ(info.Track(), c.track);
    }
}

TEST(OggVorbisInfo, LongCommentIsCutAndTheNextIsStillFound) {
    const std::string longComment = "COMMENT=" + std::string(300, 'x');
    const TOggVorbisInfo info = readBytes(withComments({longComment, "TITLE=after"}).build());
    EXPECT_EQ(info.Comment(), std::string(250 - 8, 'x')); // name and "=" count too
    EXPECT_EQ(info.Title(), "after");
}

TEST(OggVorbisInfo, LargeCommentHeadersAreReadToTheLastComment) {
    // Comments well beyond the first few KiB (long lyrics, many small fields,
    // a picture), all on one page. Each is found at its place however far the
    // walk goes.
    std::vector<std::string> comments = {"LYRICS=" + std::string(5000, 'l'), "TITLE=after lyrics"};
    for (int i = 0; i < 200; ++i) {
        // Appended, not "X" + ...: GCC 12 at -O3 takes the prepend for an
        // overlapping copy (-Wrestrict).
        std::string comment = "X";
        comment.append(std::to_string(i)).append("=").append(size_t(i), 'v');
        comments.push_back(std::move(comment));
    }
    comments.push_back("METADATA_BLOCK_PICTURE=" + std::string(30000, 'p'));
    comments.push_back("ARTIST=after the picture");
    comments.push_back("COMMENT=last");
    const TOggVorbisInfo info = readBytes(withComments(comments).build());
    EXPECT_EQ(info.Title(), "after lyrics");
    EXPECT_EQ(info.Artist(), "after the picture");
    EXPECT_EQ(info.Comment(), "last");

    // Comments that start at every offset around the first few KiB boundaries.
    for (size_t pad = 1900; pad < 2200; ++pad) {
        const std::string title = "t" + std::to_string(pad);
        const TOggVorbisInfo shifted =
            readBytes(withComments({"PAD=" + std::string(pad, 'x'), "TITLE=" + title,
                                    "PAD=" + std::string(pad * 2, 'y'), "ARTIST=" + title})
                          .build());
        ASSERT_EQ(shifted.Title(), title);
        ASSERT_EQ(shifted.Artist(), title);
    }
}

TEST(OggVorbisInfo, Utf8ValuesAreDecodedAndCutWhereASequenceBreaks) {
    struct Case {
        std::string value;
        std::string title;
    };
    const Case cases[] = {
        {"\xE4\xBD\xA0\xE5\xA5\xBD", "\xE4\xBD\xA0\xE5\xA5\xBD"},
        // Hangul, which the Chinese legacy code page cannot show, comes through.
        {"\xED\x95\x9C\xEA\xB8\x80 \xE9\x9F\xB3", "\xED\x95\x9C\xEA\xB8\x80 \xE9\x9F\xB3"},
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},
        {"a\xC1\x81"
         "b",
         "aAb"},             // an overlong form is taken for what it encodes
        {"ab\xC3(cd", "ab"}, // second byte is not a continuation
        {"ab\xE4\xBD"
         "x",
         "ab"},                // third byte is not a continuation
        {"ab\xE4(\xA0", "ab"}, // second byte of three is not a continuation
        {"ab\xE4\xBD", "ab"},  // cut short at the end
        {"ab\xC3", "ab"},
    };
    for (const Case& c : cases) {
        const TOggVorbisInfo info = readBytes(withComments({"TITLE=" + c.value}).build());
        EXPECT_EQ(info.Title(), c.title) << c.value;
    }
}

TEST(OggVorbisInfo, VendorIsTakenAsItStandsAndAlwaysComesOutAsUtf8) {
    OggFile f = withComments({"no equals sign here", "TITLE=t"});
    f.vendor = "libVorbis \xC4\xE3"; // not UTF-8: legacy bytes decoded from GBK
    EXPECT_EQ(readBytes(f.build()).Vendor(), "libVorbis \xE4\xBD\xA0");

    // With an empty vendor string the first text without "=" takes its place.
    f.vendor = "";
    const TOggVorbisInfo info = readBytes(f.build());
    EXPECT_EQ(info.Vendor(), "no equals sign here");
    EXPECT_EQ(info.Title(), "t");
}

TEST(OggVorbisInfo, ChannelCountDecidesValidity) {
    for (uint8_t channels = 0; channels <= 8; ++channels) {
        OggFile f;
        f.channels = channels;
        const TOggVorbisInfo info = readBytes(f.build());
        EXPECT_EQ(info.Channels(), channels);
        EXPECT_EQ(info.Valid(), channels >= 1 && channels <= 6) << int(channels);
    }
}

TEST(OggVorbisInfo, DurationMustExceedATenthOfASecond) {
    struct Case {
        int64_t granule;
        bool valid;
    };
    const Case cases[] = {{4410, false}, {4411, true}, {1, false}, {0, true} /* falls back */};
    for (const Case& c : cases) {
        OggFile f;
        f.lastGranule = c.granule;
        const TOggVorbisInfo info = readBytes(f.build());
        EXPECT_EQ(info.Valid(), c.valid) << c.granule;
    }
    OggFile f;
    f.lastGranule = 4410;
    EXPECT_EQ(readBytes(f.build()).Duration(), 0.1);
}

TEST(OggVorbisInfo, SampleRateAndNominalBitRateAsStored) {
    struct Case {
        uint32_t sampleRate;
        int32_t nominal;
        uint32_t keptRate;
        uint16_t nominalKbps;
    };
    const Case cases[] = {
        {44100, 128000, 44100, 128}, {96000, 128000, 96000, 128}, {48000, 128500, 48000, 128},
        {48000, 129500, 48000, 130}, {48000, 127499, 48000, 127}, {48000, 0, 48000, 0},
        {48000, -1, 48000, 0},
    };
    for (const Case& c : cases) {
        OggFile f;
        f.sampleRate = c.sampleRate;
        f.nominalBitRate = c.nominal;
        const TOggVorbisInfo info = readBytes(f.build());
        SCOPED_TRACE(c.nominal);
        EXPECT_EQ(info.SampleRate(), c.keptRate);
        EXPECT_EQ(info.NominalBitRate(), c.nominalKbps);
        EXPECT_DOUBLE_EQ(info.Duration(), 441000.0 / c.keptRate);
    }

    OggFile zeroRate;
    zeroRate.sampleRate = 0;
    const TOggVorbisInfo info = readBytes(zeroRate.build());
    EXPECT_EQ(info.Duration(), 0.0);
    EXPECT_EQ(info.BitRate(), 0);
    EXPECT_FALSE(info.Valid());
}

TEST(OggVorbisInfo, WithoutALastPageTheNominalBitRateGivesTheDuration) {
    struct Case {
        uint8_t channels;
        std::optional<int64_t> lastGranule;
        size_t trailingBytes;
    };
    const Case cases[] = {
        {2, std::nullopt, 13000},
        {1, std::nullopt, 13000},
        {2, 441000, 12100}, // a last page more than 12060 bytes from the end is not seen
        {2, -1, 0},         // a granule position of -1 is no sample count
    };
    for (const Case& c : cases) {
        OggFile f;
        f.channels = c.channels;
        f.lastGranule = c.lastGranule;
        f.trailingBytes = c.trailingBytes;
        const Bytes bytes = f.build();
        const TOggVorbisInfo info = readBytes(bytes);
        SCOPED_TRACE(c.trailingBytes);
        EXPECT_LE(info.SampleCount(), 0);
        // Bytes at the nominal rate, taken as if the stream were stereo.
        const double expected = double(bytes.size()) / 128 / c.channels / 125.0 * 2.0;
        EXPECT_DOUBLE_EQ(info.Duration(), expected);
        EXPECT_EQ(info.BitRate(), c.channels == 2 ? 128 : 64);
        EXPECT_TRUE(info.Valid());
    }

    OggFile silent;
    silent.lastGranule.reset();
    silent.trailingBytes = 13000;
    silent.nominalBitRate = 0;
    const TOggVorbisInfo info = readBytes(silent.build());
    EXPECT_EQ(info.Duration(), 0.0);
    EXPECT_FALSE(info.Valid());
}

TEST(OggVorbisInfo, LastPageJustInsideTheSearchedRangeIsFound) {
    // The farthest capture pattern the search sees starts 12060 bytes before
    // the end; the last page (28 header bytes and 100 of data) is put there.
    OggFile f;
    f.lastGranule = 88200;
    f.trailingBytes = 12060 - 128;
    const Bytes bytes = f.build();
    ASSERT_EQ(bytes[bytes.size() - 12060], 'O');
    EXPECT_EQ(readBytes(bytes).SampleCount(), 88200);

    f.trailingBytes += 1;
    EXPECT_EQ(readBytes(f.build()).SampleCount(), 0);
}

TEST(OggVorbisInfo, FilesShorterThanTheSearchedRangeAreScannedToTheStart) {
    // The last page sits in the first 250 bytes, which only a block clamped
    // to the start of the file covers.
    for (size_t trailing : {0u, 100u, 500u, 3000u}) {
        OggFile f;
        // A whole string, not a literal: GCC 12 at -O3 takes the copy of a short
        // literal over the longer default for an overlap (-Wrestrict).
        f.vendor = std::string(1, 'v');
        f.audioBytes = 0;
        f.lastGranule = 22050;
        f.trailingBytes = trailing;
        const TOggVorbisInfo info = readBytes(f.build());
        EXPECT_EQ(info.SampleCount(), 22050) << trailing;
        EXPECT_DOUBLE_EQ(info.Duration(), 0.5);
    }

    // Only the two header pages: the comment page's granule position (0) is
    // found, and the duration falls back on the nominal bit rate.
    OggFile headersOnly;
    headersOnly.audioBytes = 0;
    headersOnly.lastGranule.reset();
    const TOggVorbisInfo info = readBytes(headersOnly.build());
    EXPECT_EQ(info.SampleCount(), 0);
    EXPECT_GT(info.Duration(), 0.0);
}

TEST(OggVorbisInfo, CommentCountBeyondTheCommentsPresentStopsAtTheEnd) {
    for (uint32_t count : {0x7FFFFFFFu, 1000u, 3u}) {
        OggFile f = withComments({"TITLE=t", "ARTIST=a"});
        f.storedCount = count;
        f.audioBytes = 0;
        f.lastGranule.reset();
        const TOggVorbisInfo info = readBytes(f.build());
        EXPECT_EQ(info.Title(), "t");
        EXPECT_EQ(info.Artist(), "a");
    }

    // A count of 0 or a negative count reads the vendor string only.
    for (uint32_t count : {0u, 0x80000000u, 0xFFFFFFFFu}) {
        OggFile f = withComments({"TITLE=t"});
        f.storedCount = count;
        const TOggVorbisInfo info = readBytes(f.build());
        EXPECT_EQ(info.Vendor(), "Cadenzo test encoder");
        EXPECT_EQ(info.Title(), "");
    }
}

TEST(OggVorbisInfo, MissingHeadersAndDamage) {
    // No capture pattern, or no identification header: not read, all reset,
    // even after a good read on the same instance.
    TOggVorbisInfo info;
    const Bytes good = withComments({"TITLE=t"}).build();
    MemorySource goodSource(good);
    ASSERT_TRUE(info.Read(goodSource));

    Bytes noCapture = good;
    noCapture[0] = 'o';
    MemorySource noCaptureSource(noCapture);
    EXPECT_FALSE(info.Read(noCaptureSource));
    expectReset(info);

    ASSERT_TRUE(info.Read(goodSource));
    Bytes noVorbis = good;
    noVorbis[28] = 2; // packet type of the identification header
    MemorySource noVorbisSource(noVorbis);
    EXPECT_FALSE(info.Read(noVorbisSource));
    expectReset(info);

    // No comment header where it should be: read, texts empty.
    OggFile noComments = withComments({"TITLE=t"});
    noComments.commentHeader = false;
    const TOggVorbisInfo plain = readBytes(noComments.build());
    EXPECT_EQ(plain.Title(), "");
    EXPECT_EQ(plain.Vendor(), "");
    EXPECT_TRUE(plain.Valid());

    // Every cut of a file reads without trouble; it is read as soon as the
    // identification header's packet type and "vorbis" are there.
    for (size_t len = 0; len <= good.size(); ++len) {
        const Bytes cut(good.begin(), good.begin() + len);
        TOggVorbisInfo c;
        MemorySource source(cut);
        EXPECT_EQ(c.Read(source), len >= 28 + 7) << len;
    }
}

class TempFile {
public:
    explicit TempFile(const Bytes& bytes) {
        path_ =
            std::filesystem::temp_directory_path() / ("cadenzo-ogg-" + std::to_string(::getpid()) +
                                                      "-" + std::to_string(counter_++) + ".ogg");
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    ~TempFile() { std::filesystem::remove(path_); }
    std::string path() const { return path_.string(); }

private:
    static inline int counter_ = 0;
    std::filesystem::path path_;
};

TEST(OggVorbisInfo, ReadsFilesAndThrowsWhenOneCannotBeOpened) {
    const Bytes bytes = withComments({"TITLE=from a file"}).build();
    const TempFile file(bytes);
    TOggVorbisInfo info;
    EXPECT_TRUE(info.Read(file.path()));
    EXPECT_EQ(info.Title(), "from a file");
    EXPECT_EQ(info.FileSize(), int64_t(bytes.size()));

    const std::string missing = file.path() + ".missing";
    try {
        info.Read(missing);
        FAIL() << "no error for a missing file";
    } catch (const FileOpenError& e) {
        EXPECT_EQ(e.path(), missing);
    }
    expectReset(info);
}

TEST(OggVorbisInfo, ReadsARealEncodedFile) {
    TOggVorbisInfo info;
    ASSERT_TRUE(info.Read(std::string(CADENZO_MEDIA_DIR) + "/ogg-tags.ogg"));
    EXPECT_TRUE(info.Valid());
    EXPECT_EQ(info.Channels(), 2);
    EXPECT_EQ(info.SampleRate(), 44100);
    EXPECT_EQ(info.SampleCount(), 44100);
    EXPECT_DOUBLE_EQ(info.Duration(), 1.0);
    EXPECT_EQ(info.Title(), "Ogg Tone");
    EXPECT_EQ(info.Artist(), "Tone Maker"); // ARTIST is present, PERFORMER is not used
    EXPECT_EQ(info.Album(), "Test Sounds");
    EXPECT_EQ(info.Track(), 7);
    EXPECT_EQ(info.Date(), "2023");
    EXPECT_EQ(info.Genre(), "Ambient");
    EXPECT_EQ(info.Comment(), "a quiet tone");
    EXPECT_NE(info.Vendor(), "");

    ASSERT_TRUE(info.Read(std::string(CADENZO_MEDIA_DIR) + "/utf8-title.ogg"));
    EXPECT_EQ(info.Title(), "\xE4\xBD\xA0\xE5\xA5\xBD");
    EXPECT_EQ(info.Channels(), 1);
    EXPECT_EQ(info.SampleRate(), 22050);
}

} // namespace
