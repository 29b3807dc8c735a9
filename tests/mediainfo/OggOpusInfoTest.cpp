/*
 * Checks how TOggOpusInfo reads the headers, comments and length of an Ogg Opus stream. Most tests
 * fill in an OpusFile, change the fields under test and call build(), which lays them out as pages
 * through putPage and lacingOf; the bytes are then parsed from memory, mostly through readBytes.
 * Bad input comes either from odd field values before build() or from changing, cutting or
 * extending its result. Expected lengths follow from the fields: the last granule position less
 * the pre-skip, at 48000 samples a second. The last two tests use encoded files from the media
 * directory.
 */
#include "mediainfo/OggOpusInfo.h"

#include "MediaBytes.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

using namespace cadenzo::mediainfo;
using namespace cadenzo::mediainfo::testbytes;

namespace {

constexpr uint8_t kContinued = 0x01;
constexpr uint8_t kFirstPage = 0x02;
// Ogg gives a page on which no packet ends the granule position -1, all 64 bits set.
constexpr int64_t kNoGranule = -1;

// Appends one page: a header of 27 bytes, the lacing table, then the body. The lacing values must
// add up to bodyBytes, since a reader finds the next page from their sum. Tests patch bytes by
// their place in this layout: version at 4, flags at 5, serial at 14, first lacing value at 27.
void putPage(Bytes& out, uint8_t flags, int64_t granule, uint32_t serial, uint32_t sequence,
             const std::vector<uint8_t>& lacing, const uint8_t* body, size_t bodyBytes) {
    putText(out, "OggS");
    out.push_back(0);
    out.push_back(flags);
    // The cast to unsigned comes before the shift, so -1 goes out as eight 0xFF bytes, low half
    // first.
    putU32LE(out, uint32_t(uint64_t(granule)));
    putU32LE(out, uint32_t(uint64_t(granule) >> 32));
    putU32LE(out, serial);
    putU32LE(out, sequence);
    putU32LE(out, 0); // checksum: never looked at
    // The count is a single byte, so a page holds at most 255 lacing values and 255 * 255 = 65025
    // bytes of body.
    out.push_back(uint8_t(lacing.size()));
    out.insert(out.end(), lacing.begin(), lacing.end());
    out.insert(out.end(), body, body + bodyBytes);
}

// Splits a packet into 255-byte segments and a shorter last one. A value below 255 is what ends a
// packet, so a size that divides evenly still gets a closing 0: 510 bytes give 255, 255, 0.
std::vector<uint8_t> lacingOf(size_t packetBytes) {
    std::vector<uint8_t> lacing(packetBytes / 255, 255);
    lacing.push_back(uint8_t(packetBytes % 255));
    return lacing;
}

// An Ogg Opus stream: OpusHead alone on the first page, OpusTags laid over as
// many pages as `tagSegmentsPerPage` makes it need, then one packet of
// filler per audio page.
struct OpusFile {
    uint32_t serial = 7;
    std::string magic = "OpusHead";
    uint8_t version = 1;
    uint8_t channels = 2;
    uint16_t preSkip = 312;
    // Does not enter into the length: granule positions count at 48 kHz whatever the input rate
    // says.
    uint32_t inputRate = 44100;
    int16_t gain = 0;
    uint8_t family = 0;
    // The stream counts and the mapping are written only when family is not 0. The size of the
    // mapping is not tied to channels here, which lets a test write a table that is too short.
    uint8_t streams = 1;
    uint8_t coupled = 1;
    Bytes mapping;
    std::string tagsMagic = "OpusTags";
    std::vector<std::string> comments = {"TITLE=Song", "ARTIST=Band"};
    // Must be 1 to 255: with 0 the loop in build() would not advance, and a larger count does not
    // fit the page header.
    size_t tagSegmentsPerPage = 255;
    // A page of another stream after each page of the comment packet.
    bool foreignPages = false;
    // One audio page for each entry. With the pre-skip of 312 the last one gives 48312 - 312 =
    // 48000 samples, one second.
    std::vector<int64_t> granules = {24312, 48312};
    size_t audioPacketBytes = 4000;
    Bytes trailing;

    Bytes headPacket() const {
        Bytes p;
        putText(p, magic);
        p.push_back(version);
        p.push_back(channels);
        putU16LE(p, preSkip);
        putU32LE(p, inputRate);
        putU16LE(p, uint16_t(gain));
        p.push_back(family);
        // In family 0 the packet stops here at 8 + 1 + 1 + 2 + 4 + 2 + 1 = 19 bytes. Tests that
        // patch or cut the file count on that size.
        if (family != 0) {
            p.push_back(streams);
            p.push_back(coupled);
            p.insert(p.end(), mapping.begin(), mapping.end());
        }
        return p;
    }

    Bytes tagsPacket() const {
        Bytes p;
        putText(p, tagsMagic);
        const Bytes list = commentList("Cadenzo test encoder", comments);
        p.insert(p.end(), list.begin(), list.end());
        return p;
    }

    // `pageEnds` receives the offset after each page.
    Bytes build(std::vector<size_t>* pageEnds = nullptr) const {
        Bytes out;
        uint32_t sequence = 0;
        // Runs after each page, including those of the other stream, so the audio pages are the
        // last granules.size() entries of pageEnds. Trailing bytes get no entry.
        auto ended = [&] {
            if (pageEnds) {
                pageEnds->push_back(out.size());
            }
        };
        const Bytes head = headPacket();
        putPage(out, kFirstPage, 0, serial, sequence++, lacingOf(head.size()), head.data(),
                head.size());
        ended();

        const Bytes tags = tagsPacket();
        const std::vector<uint8_t> lacing = lacingOf(tags.size());
        size_t segment = 0;
        size_t at = 0;
        while (segment < lacing.size()) {
            const size_t count = std::min(tagSegmentsPerPage, lacing.size() - segment);
            const std::vector<uint8_t> part(lacing.begin() + long(segment),
                                            lacing.begin() + long(segment + count));
            // The body size of this page is the sum of its own lacing values; it also moves `at`
            // on to where the next page's share of the packet starts.
            size_t bytes = 0;
            for (uint8_t l : part) {
                bytes += l;
            }
            // Only the page where the packet ends has a granule position, 0 because no audio came
            // before it. The earlier ones carry kNoGranule, and all but the first are flagged as
            // continuing a packet.
            const bool last = segment + count == lacing.size();
            putPage(out, segment == 0 ? 0 : kContinued, last ? 0 : kNoGranule, serial, sequence++,
                    part, tags.data() + at, bytes);
            ended();
            // The neighbouring serial is all that tells these pages apart for a reader, which has
            // to step over them in the middle of the packet.
            if (foreignPages) {
                const Bytes other(300, 'f');
                putPage(out, 0, 1234, serial + 1, 0, lacingOf(other.size()), other.data(),
                        other.size());
                ended();
            }
            segment += count;
            at += bytes;
        }

        const Bytes audio(audioPacketBytes, 0xAA);
        for (int64_t granule : granules) {
            putPage(out, 0, granule, serial, sequence++, lacingOf(audio.size()), audio.data(),
                    audio.size());
            ended();
        }
        out.insert(out.end(), trailing.begin(), trailing.end());
        return out;
    }
};

// Parses from memory and checks on the way that the result of Read agrees with Valid(). Some
// callers pass a temporary that is gone when they look at the info, so the info must not point
// into the bytes.
TOggOpusInfo readBytes(std::span<const uint8_t> bytes) {
    TOggOpusInfo info;
    MemorySource source(bytes);
    const bool read = info.Read(source);
    EXPECT_EQ(read, info.Valid());
    return info;
}

// What a failed Read must leave behind, also when the same object held a good file before.
void expectReset(const TOggOpusInfo& info) {
    EXPECT_FALSE(info.Valid());
    EXPECT_EQ(info.FileSize(), 0);
    EXPECT_EQ(info.Channels(), 0);
    EXPECT_EQ(info.PreSkip(), 0);
    EXPECT_EQ(info.InputSampleRate(), 0u);
    EXPECT_EQ(info.SampleRate(), 0u);
    EXPECT_EQ(info.SampleCount(), 0);
    EXPECT_EQ(info.Duration(), 0.0);
    EXPECT_EQ(info.BitRate(), 0u);
    EXPECT_EQ(info.Tags().Title(), "");
}

// 4000 bytes of packet: 15 lacing values of 255 and one of 175, so a page of
// 27 + 16 + 4000 bytes.
constexpr size_t kAudioPageBytes = 4043;

TEST(OggOpusInfo, ReadsTheHeadAndTheLengthAt48kHz) {
    struct Case {
        uint8_t channels;
        uint8_t family;
        Bytes mapping;
        uint16_t preSkip;
        uint32_t inputRate;
        int16_t gain;
        std::vector<int64_t> granules;
        int64_t samples;
        uint32_t kbps;
    };
    const Case cases[] = {
        // Two pages over 1 s: 8086 bytes = 64.7 kbit/s.
        {2, 0, {}, 312, 44100, 0, {24312, 48312}, 48000, 65},
        // 480 samples = 10 ms: 4043 bytes = 3234.4 kbit/s.
        {1, 0, {}, 0, 8000, -256, {480}, 480, 3234},
        // Six channels in four streams, two coupled; 2 s of samples.
        {6, 1, {0, 4, 1, 2, 3, 5}, 3840, 48000, 1280, {3840 + 96000}, 96000, 16},
        // The largest granule position there is.
        {2, 0, {}, 312, 0, 0, {INT64_MAX}, INT64_MAX - 312, 0},
    };
    for (const Case& c : cases) {
        OpusFile f;
        f.channels = c.channels;
        f.family = c.family;
        // Four streams, two of them coupled, carry 4 + 2 = 6 channels. In the family 0 cases these
        // values are not written at all.
        f.streams = 4;
        f.coupled = 2;
        f.mapping = c.mapping;
        f.preSkip = c.preSkip;
        f.inputRate = c.inputRate;
        f.gain = c.gain;
        f.granules = c.granules;
        const Bytes bytes = f.build();
        const TOggOpusInfo info = readBytes(bytes);
        SCOPED_TRACE(c.samples);
        ASSERT_TRUE(info.Valid());
        EXPECT_EQ(info.FileSize(), int64_t(bytes.size()));
        EXPECT_EQ(info.Version(), 1);
        EXPECT_EQ(info.Channels(), c.channels);
        EXPECT_EQ(info.MappingFamily(), c.family);
        EXPECT_EQ(info.PreSkip(), c.preSkip);
        EXPECT_EQ(info.InputSampleRate(), c.inputRate);
        EXPECT_EQ(info.OutputGain(), c.gain);
        EXPECT_EQ(info.Serial(), 7u);
        EXPECT_EQ(info.SampleRate(), 48000u);
        EXPECT_EQ(info.LastGranule(), c.granules.back());
        EXPECT_EQ(info.SampleCount(), c.samples);
        EXPECT_DOUBLE_EQ(info.Duration(), double(c.samples) / 48000);
        EXPECT_EQ(info.BitRate(), c.kbps);
        // Audio starts where the comment pages end, so it is the file size less the audio pages.
        // The expected bit rates count those pages whole, headers included: 2 * 4043 * 8 = 64688
        // bits in one second, rounded to 65.
        EXPECT_EQ(info.AudioOffset(), int64_t(bytes.size() - c.granules.size() * kAudioPageBytes));
    }
}

TEST(OggOpusInfo, ACommentPacketSpanningPagesIsPutBackTogether) {
    // Page breaks fall inside lengths, names and values alike.
    const std::vector<std::string> comments = {
        "LYRICS=" + std::string(1000, 'l'),
        "TITLE=Song",
        "ARTIST=Band",
        "ALBUM=Record",
        "TRACKNUMBER=7/10",
        "DATE=2001",
        "GENRE=Pop",
        "COMMENT=" + std::string(10, 'c'),
    };
    struct Case {
        size_t segmentsPerPage;
        bool foreignPages;
        int pages;
    };
    // The packet: magic, vendor and count (8 + 4 + 20 + 4) and the comments
    // with their lengths (1124) make 1160 bytes: 5 lacing values.
    const Case cases[] = {{255, false, 1}, {4, false, 2}, {2, false, 3},
                          {1, false, 5},   {1, true, 5},  {3, true, 2}};
    for (const Case& c : cases) {
        OpusFile f;
        f.comments = comments;
        f.tagSegmentsPerPage = c.segmentsPerPage;
        f.foreignPages = c.foreignPages;
        const TOggOpusInfo info = readBytes(f.build());
        SCOPED_TRACE(testing::Message() << c.segmentsPerPage << " " << c.foreignPages);
        ASSERT_TRUE(info.Valid());
        // Pages of the other stream do not count: one segment per page gives 5 with or without
        // them.
        EXPECT_EQ(info.CommentPages(), c.pages);
        EXPECT_EQ(info.CommentPacketBytes(), 1160);
        EXPECT_EQ(info.Tags().Title(), "Song");
        EXPECT_EQ(info.Tags().Artist(), "Band");
        EXPECT_EQ(info.Tags().Album(), "Record");
        // The total after the slash in "7/10" is dropped.
        EXPECT_EQ(info.Tags().Track(), 7);
        EXPECT_EQ(info.Tags().Date(), "2001");
        EXPECT_EQ(info.Tags().Genre(), "Pop");
        EXPECT_EQ(info.Tags().Comment(), "cccccccccc");
        EXPECT_EQ(info.Tags().Vendor(), "Cadenzo test encoder");
        EXPECT_EQ(info.SampleCount(), 48000);
    }
}

TEST(OggOpusInfo, ALargeCommentCostsOnlyItsPageHeaders) {
    OpusFile f;
    // The picture stands between the two tags that are checked, so the reader must skip its value
    // and still find the next comment at the right place.
    f.comments = {"TITLE=Song", "METADATA_BLOCK_PICTURE=" + std::string(2 << 20, 'p'),
                  "ARTIST=after the picture"};
    const Bytes bytes = f.build();
    CountingSource source(bytes);
    TOggOpusInfo info;
    ASSERT_TRUE(info.Read(source));
    EXPECT_EQ(info.CommentPages(), 33); // 2 MiB in pages of 65025 bytes
    EXPECT_EQ(info.Tags().Title(), "Song");
    EXPECT_EQ(info.Tags().Artist(), "after the picture");
    // The 33 page headers with their lacing tables come to about 9 KB. Reading even one full page
    // body of 65025 bytes on top of them would break this limit.
    EXPECT_LT(source.bytesAsked, 64u * 1024);
}

TEST(OggOpusInfo, ACommentPacketIsFollowedOverAtMost1024Pages) {
    // One segment per page: a packet of 1023 * 255 + 100 bytes needs 1024.
    const size_t fixedBytes = 8 + 4 + 20 + 4 + 4 + 2; // magic, vendor, count, "X="
    for (size_t pages : {1024u, 1025u}) {
        OpusFile f;
        f.tagSegmentsPerPage = 1;
        // Sized so that the last segment holds 100 bytes: for 1024 pages the packet has 1023 * 255
        // + 100 = 260965 bytes, which gives 1024 lacing values, one to a page.
        f.comments = {"X=" + std::string((pages - 1) * 255 + 100 - fixedBytes, 'x')};
        const TOggOpusInfo info = readBytes(f.build());
        EXPECT_EQ(info.Valid(), pages == 1024) << pages;
    }
}

// Each case spoils one rule and keeps the rest in order; the mapping has its full size, for
// instance, where the stream counts are wrong.
TEST(OggOpusInfo, HeadersThatAreNotOpusAreInvalid) {
    struct Case {
        const char* what;
        OpusFile file;
    };
    auto with = [](auto change) {
        OpusFile f;
        change(f);
        return f;
    };
    const Case cases[] = {
        {"another magic", with([](OpusFile& f) { f.magic = "OpusHeat"; })},
        {"version 1.0", with([](OpusFile& f) { f.version = 0x10; })},
        {"no channels", with([](OpusFile& f) { f.channels = 0; })},
        {"three channels without a mapping", with([](OpusFile& f) { f.channels = 3; })},
        {"nine channels in family 1", with([](OpusFile& f) {
             f.family = 1;
             f.channels = 9;
             f.mapping = Bytes(9, 0);
         })},
        {"a mapping table cut short", with([](OpusFile& f) {
             f.family = 1;
             f.channels = 6;
             f.mapping = Bytes(5, 0);
         })},
        {"no streams", with([](OpusFile& f) {
             f.family = 1;
             f.streams = 0;
             f.coupled = 0;
             f.mapping = Bytes(2, 0);
         })},
        {"more coupled streams than streams", with([](OpusFile& f) {
             f.family = 1;
             f.streams = 1;
             f.coupled = 2;
             f.mapping = Bytes(2, 0);
         })},
        {"no comment packet", with([](OpusFile& f) { f.tagsMagic = "OpusTagz"; })},
        {"no audio page", with([](OpusFile& f) { f.granules = {}; })},
        {"a length within the pre-skip", with([](OpusFile& f) { f.granules = {312}; })},
        {"a negative length", with([](OpusFile& f) { f.granules = {-5}; })},
    };
    // One object serves all cases. The good read before each bad one fills its fields, so
    // expectReset would notice values left over from it. Reading goodSource again and again also
    // needs Read to start from the beginning each time.
    TOggOpusInfo info;
    const Bytes good = OpusFile{}.build();
    MemorySource goodSource(good);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(info.Read(goodSource));
        const Bytes bytes = c.file.build();
        MemorySource source(bytes);
        EXPECT_FALSE(info.Read(source));
        expectReset(info);
    }

    // Version 0.15 and a length one sample past the pre-skip are fine.
    OpusFile f;
    // The upper four bits hold the major version, which must be 0: 0x0F passes where 0x10 above
    // fails.
    f.version = 0x0F;
    f.granules = {313};
    EXPECT_EQ(readBytes(f.build()).SampleCount(), 1);
}

TEST(OggOpusInfo, DamagedPagesAreInvalid) {
    const Bytes good = OpusFile{}.build();
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    };
    // The head page is 27 header bytes, one lacing value and the 19-byte packet, so the comment
    // page starts at 47.
    const size_t secondPage = 27 + 1 + 19;
    const Case cases[] = {
        {"first page version", 4, 1},
        {"first page capture", 0, 'o'},
        {"comment page continues a packet", secondPage + 5, kContinued},
        {"comment page of another stream", secondPage + 14, 99},
        {"comment page capture", secondPage, 'o'},
        {"head lacing past the end of the page", 27, 255},
    };
    for (const Case& c : cases) {
        Bytes bytes = good;
        bytes[c.at] = c.value;
        EXPECT_FALSE(readBytes(bytes).Valid()) << c.what;
    }
}

// Tries every length from nothing to the whole file. The 648-byte comment packet takes three pages
// here, so cuts also fall between and inside its pages.
TEST(OggOpusInfo, EveryCutIsInvalidUntilAnAudioPageIsWhole) {
    // A cut file has the length of its last whole page.
    OpusFile f;
    f.comments = {"COMMENT=" + std::string(600, 'c')};
    f.tagSegmentsPerPage = 1;
    f.granules = {1312, 2312, 48312};
    std::vector<size_t> ends;
    const Bytes bytes = f.build(&ends);
    const size_t audioPages = f.granules.size();
    const size_t firstAudioEnd = ends[ends.size() - audioPages];
    for (size_t len = 0; len <= bytes.size(); ++len) {
        const TOggOpusInfo info = readBytes(std::span(bytes.data(), len));
        int64_t expected = 0;
        for (size_t p = 0; p < audioPages; ++p) {
            if (ends[ends.size() - audioPages + p] <= len) {
                // Later pages overwrite earlier ones, which leaves the last page that fits whole.
                // The three give 1000, 2000 and 48000 samples; one byte short of a page's end, the
                // previous value still holds.
                expected = f.granules[p] - 312;
            }
        }
        ASSERT_EQ(info.Valid(), len >= firstAudioEnd) << len;
        ASSERT_EQ(info.SampleCount(), expected) << len;
    }
}

// Puts something after the last audio page that a search from the end of the file meets first. The
// tempting pages carry larger granule positions, so taking one by mistake would change the sample
// count.
TEST(OggOpusInfo, TheLastPageOfTheStreamIsFound) {
    struct Case {
        const char* what;
        Bytes trailing;
        int64_t samples;
    };
    Bytes otherStream;
    const Bytes body(100, 'o');
    putPage(otherStream, 0, 999999, 8, 5, lacingOf(body.size()), body.data(), body.size());
    Bytes openPage; // a packet begun and not ended there
    const Bytes part(255, 'o');
    // A lone lacing value of 255 leaves the packet open, so this page has the right serial but no
    // position to offer.
    putPage(openPage, 0, kNoGranule, 7, 9, {255}, part.data(), part.size());
    Bytes halfPage;
    putPage(halfPage, 0, 960000, 7, 9, lacingOf(body.size()), body.data(), body.size());
    // One missing byte is enough to rule the page out; whole, it would give 960000 - 312 samples.
    halfPage.resize(halfPage.size() - 1);
    const Case cases[] = {
        {"junk after the stream", Bytes(5000, 0x55), 48000},
        {"a page of another stream", otherStream, 48000},
        {"a page where no packet ends", openPage, 48000},
        {"a page cut short", halfPage, 48000},
        {"a capture pattern alone", {'O', 'g', 'g', 'S'}, 48000},
        {"more than 256 KiB after it", Bytes(256 * 1024, 0x55), 0},
    };
    for (const Case& c : cases) {
        OpusFile f;
        f.trailing = c.trailing;
        const TOggOpusInfo info = readBytes(f.build());
        EXPECT_EQ(info.SampleCount(), c.samples) << c.what;
        // A count of 0 stands for an invalid file. In the last case the final audio page lies
        // wholly before the last 256 KiB, out of reach of the search, and the file counts as
        // having no length.
        EXPECT_EQ(info.Valid(), c.samples > 0) << c.what;
    }
}

std::string media(const char* name) {
    return std::string(CADENZO_MEDIA_DIR) + "/" + name;
}

// Files made by opusenc (tests/data/media/make-fixtures.sh); the sample counts
// are those opusdec decodes from them.
TEST(OggOpusInfo, ReadsRealEncodedFiles) {
    TOggOpusInfo info;
    ASSERT_TRUE(info.Read(media("opus-tags.opus")));
    EXPECT_EQ(info.Channels(), 2);
    EXPECT_EQ(info.InputSampleRate(), 44100u);
    EXPECT_EQ(info.SampleRate(), 48000u);
    EXPECT_EQ(info.PreSkip(), 312);
    EXPECT_EQ(info.SampleCount(), 48000);
    EXPECT_DOUBLE_EQ(info.Duration(), 1.0);
    EXPECT_EQ(info.Serial(), 11u);
    EXPECT_EQ(info.Tags().Title(), "Opus Tone");
    EXPECT_EQ(info.Tags().Artist(), "Tone Maker");
    EXPECT_EQ(info.Tags().Album(), "Test Sounds");
    EXPECT_EQ(info.Tags().Date(), "2020");
    EXPECT_EQ(info.Tags().Genre(), "Electronic");
    EXPECT_EQ(info.Tags().Track(), 2);
    EXPECT_EQ(info.Tags().Comment(), "an opus tone");
    EXPECT_EQ(info.Tags().Vendor(), "libopus 1.3.1, libopusenc 0.2.1");

    // The description comes after the page break in the comment packet.
    ASSERT_TRUE(info.Read(media("opus-long-comment.opus")));
    EXPECT_EQ(info.CommentPages(), 2);
    EXPECT_EQ(info.Channels(), 1);
    EXPECT_EQ(info.InputSampleRate(), 22050u);
    EXPECT_EQ(info.SampleCount(), 48000);
    EXPECT_EQ(info.Tags().Title(), "Long Comment");
    EXPECT_EQ(info.Tags().Comment(), "after the lyrics");

    ASSERT_TRUE(info.Read(media("opus-51.opus")));
    EXPECT_EQ(info.Channels(), 6);
    EXPECT_EQ(info.MappingFamily(), 1);
    EXPECT_EQ(info.SampleCount(), 4800);

    // A file that cannot be opened must also clear what the previous read left in the object.
    EXPECT_FALSE(info.Read(media("missing.opus")));
    expectReset(info);
}

TEST(OggOpusInfo, RealFileCutAtItsHeaderPagesIsInvalid) {
    std::ifstream in(media("opus-long-comment.opus"), std::ios::binary);
    const Bytes bytes(std::istreambuf_iterator<char>(in), {});
    // The head page ends at 47, the comment pages at 65354 and 71268.
    for (size_t len : {0, 46, 47, 48, 65353, 65354, 65355, 71267, 71268, 71269}) {
        // One byte before, at and after the end of each header page. Even the longest cut holds
        // just one byte of audio page, so none has a length to report.
        EXPECT_FALSE(readBytes(std::span(bytes.data(), len)).Valid()) << len;
    }
    // The uncut bytes do parse, so the failures above come from the cuts alone.
    EXPECT_TRUE(readBytes(bytes).Valid());
}

} // namespace
