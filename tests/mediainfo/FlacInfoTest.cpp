#include "mediainfo/FlacInfo.h"

#include "MediaBytes.h"

#include <cmath>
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

constexpr uint8_t kPadding = 1;
constexpr uint8_t kApplication = 2;
constexpr uint8_t kSeekTable = 3;
constexpr uint8_t kVorbisComment = 4;
constexpr uint8_t kPicture = 6;

// One metadata block to write. A set `length` goes into the header in place of the body's size
// while the body is still written whole, so header and body can disagree on purpose.
struct Block {
    uint8_t type;
    Bytes body;
    std::optional<uint32_t> length = std::nullopt; // overrides the body's size
};

// A native FLAC file: STREAMINFO, the given blocks (the last one marked), and
// audio bytes that begin with a frame sync code.
struct FlacFile {
    Bytes leading;
    uint32_t sampleRate = 44100;
    uint8_t channels = 2;
    uint8_t bits = 16;
    uint64_t samples = 441000;
    uint8_t firstType = 0; // STREAMINFO
    // Replaces the 34 in STREAMINFO's header; the body keeps its 34 bytes either way.
    std::optional<uint32_t> streamInfoLength;
    std::vector<Block> blocks;
    // When false, no header carries the last-block bit, so the audio bytes stand where a reader
    // must expect another block header.
    bool markLast = true;
    // Counts the two sync bytes, so build() appends two fewer filler bytes than this.
    size_t audioBytes = 20000;

    // Returns the 34-byte STREAMINFO body: 10 bytes of block and frame sizes, 8 bytes of packed
    // figures and 16 signature bytes. Rate and sample count must fit 20 and 36 bits. Channels and
    // bits are stored less one in 3 and 5 bits, so they must lie in 1..8 and 1..32 or they spoil
    // their neighbours.
    Bytes streamInfo() const {
        // Big-endian block sizes of 0x1000 = 4096 twice, then 24-bit frame sizes 0x00000E = 14 and
        // 0x001388 = 5000. ReadsTheStreamInfoFigures expects these same numbers.
        Bytes s = {0x10, 0x00, 0x10, 0x00, 0x00, 0x00, 0x0E, 0x00, 0x13, 0x88};
        // The rate takes two whole bytes and the top half of a third. The defaults give 0A C4 42
        // F0: 44100 is 0x0AC44, the 2 is (2 - 1) << 1 for the channels, and F is the low half of
        // 16 - 1.
        s.push_back(uint8_t(sampleRate >> 12));
        s.push_back(uint8_t(sampleRate >> 4));
        s.push_back(
            uint8_t(((sampleRate & 0x0F) << 4) | ((channels - 1) << 1) | ((bits - 1) >> 4)));
        // The low half of this byte carries bits 32 to 35 of the sample count; the loop below adds
        // the other 32 bits, high byte first.
        s.push_back(uint8_t((((bits - 1) & 0x0F) << 4) | ((samples >> 32) & 0x0F)));
        for (int shift : {24, 16, 8, 0}) {
            s.push_back(uint8_t(samples >> shift));
        }
        for (uint8_t i = 0; i < 16; ++i) {
            s.push_back(i); // the MD5 signature
        }
        return s;
    }

    // `starts` receives where each block begins and where the audio begins.
    Bytes build(std::vector<size_t>* starts = nullptr) const {
        Bytes out = leading;
        putText(out, "fLaC");
        // STREAMINFO joins the list as its first block so that its type and length can be
        // falsified like those of the others.
        std::vector<Block> all = {{firstType, streamInfo(), streamInfoLength}};
        all.insert(all.end(), blocks.begin(), blocks.end());
        for (size_t i = 0; i < all.size(); ++i) {
            if (starts) {
                starts->push_back(out.size());
            }
            const uint32_t length = all[i].length.value_or(uint32_t(all[i].body.size()));
            const bool last = markLast && i + 1 == all.size();
            // A block header is the last-block bit and the type in one byte, then a 24-bit
            // big-endian length. A picture of 1 << 20 bytes that is not last starts with 06 10 00
            // 00.
            out.push_back(uint8_t((last ? 0x80 : 0) | all[i].type));
            out.push_back(uint8_t(length >> 16));
            out.push_back(uint8_t(length >> 8));
            out.push_back(uint8_t(length));
            out.insert(out.end(), all[i].body.begin(), all[i].body.end());
        }
        // The list ends up one entry longer than the number of blocks; starts.back() is the offset
        // of the first frame.
        if (starts) {
            starts->push_back(out.size());
        }
        out.push_back(0xFF);
        out.push_back(0xF8);
        out.resize(out.size() + audioBytes - 2, 0xAA);
        return out;
    }
};

Block comments(const std::vector<std::string>& texts) {
    return {kVorbisComment, commentList("Cadenzo test encoder", texts)};
}

// Parses bytes and checks on the way that Read's result agrees with Valid(). Callers often pass a
// temporary, which is gone by the time they look at the returned info, so the info must not depend
// on the source. EXPECT is used because ASSERT needs a function returning void.
TFlacInfo readBytes(std::span<const uint8_t> bytes) {
    TFlacInfo info;
    MemorySource source(bytes);
    const bool read = info.Read(source);
    EXPECT_EQ(read, info.Valid());
    return info;
}

// Checks that a failed read leaves no figures behind. It tells something only when the same object
// has read a good file before, which is how its callers use it.
void expectReset(const TFlacInfo& info) {
    EXPECT_FALSE(info.Valid());
    EXPECT_EQ(info.FileSize(), 0);
    EXPECT_EQ(info.SampleRate(), 0u);
    EXPECT_EQ(info.Channels(), 0);
    EXPECT_EQ(info.BitsPerSample(), 0);
    EXPECT_EQ(info.SampleCount(), 0u);
    EXPECT_EQ(info.AudioOffset(), 0);
    EXPECT_EQ(info.AudioMd5(), "");
    EXPECT_EQ(info.Tags().Title(), "");
    EXPECT_EQ(info.Duration(), 0.0);
    EXPECT_EQ(info.BitRate(), 0u);
}

TEST(FlacInfo, ReadsTheStreamInfoFigures) {
    struct Case {
        uint32_t rate;
        uint8_t channels;
        uint8_t bits;
        uint64_t samples;
        size_t audioBytes;
        double seconds;
        uint32_t kbps;
    };
    // The fourth row holds the limits of the packed fields: 2^36 - 1 samples last about 104859 s,
    // so 1000 audio bytes come to less than 0.1 kbit/s and are reported as 0.
    const Case cases[] = {
        // 20000 bytes over 10 s = 16 kbit/s.
        {44100, 2, 16, 441000, 20000, 10.0, 16},
        // 300 samples; 1000 bytes over 1/160 s = 1280 kbit/s.
        {48000, 1, 16, 300, 1000, 0.00625, 1280},
        // Rates above 16 bits, eight channels, 32 bits, the largest count.
        {96000, 6, 24, 96000 * 3, 36000, 3.0, 96},
        {655350, 8, 32, (uint64_t(1) << 36) - 1, 1000, double((uint64_t(1) << 36) - 1) / 655350, 0},
        {8000, 1, 4, 8000, 125, 1.0, 1},
    };
    for (const Case& c : cases) {
        FlacFile f;
        f.sampleRate = c.rate;
        f.channels = c.channels;
        f.bits = c.bits;
        f.samples = c.samples;
        f.audioBytes = c.audioBytes;
        const Bytes bytes = f.build();
        const TFlacInfo info = readBytes(bytes);
        SCOPED_TRACE(c.rate);
        ASSERT_TRUE(info.Valid());
        EXPECT_EQ(info.FileSize(), int64_t(bytes.size()));
        EXPECT_EQ(info.SampleRate(), c.rate);
        EXPECT_EQ(info.Channels(), c.channels);
        EXPECT_EQ(info.BitsPerSample(), c.bits);
        EXPECT_EQ(info.SampleCount(), c.samples);
        EXPECT_DOUBLE_EQ(info.Duration(), c.seconds);
        // The rate counts audio bytes alone and is rounded to the nearest kbit/s: 36000 bytes over
        // 3 s give 96, and the real file further down turns 108.5 into 109.
        EXPECT_EQ(info.BitRate(), c.kbps);
        EXPECT_EQ(info.MinBlockSize(), 4096);
        EXPECT_EQ(info.MaxBlockSize(), 4096);
        EXPECT_EQ(info.MinFrameSize(), 14u);
        EXPECT_EQ(info.MaxFrameSize(), 5000u);
        // The signature bytes 0 to 15 in file order, as lower-case hex with leading zeros.
        EXPECT_EQ(info.AudioMd5(), "000102030405060708090a0b0c0d0e0f");
        EXPECT_EQ(info.MetadataBlocks(), 1);
        // Marker, block header and STREAMINFO body.
        EXPECT_EQ(info.AudioOffset(), 4 + 4 + 34);
        EXPECT_FALSE(info.HasVorbisComment());
    }
}

TEST(FlacInfo, AnUnknownSampleCountGivesNoDurationButAFile) {
    FlacFile f;
    // A count of 0 means "unknown" in FLAC. It would also make the duration a zero divisor for the
    // bit rate, so both figures must come out as 0 while the file stays valid.
    f.samples = 0;
    const TFlacInfo info = readBytes(f.build());
    EXPECT_TRUE(info.Valid());
    EXPECT_EQ(info.Duration(), 0.0);
    EXPECT_EQ(info.BitRate(), 0u);
}

TEST(FlacInfo, CommentsAreReadAndOtherBlocksSkippedUnread) {
    // A megabyte picture before the comments: stepping over it costs nothing,
    // and a second comment block is ignored.
    FlacFile f;
    f.blocks = {
        {kSeekTable, Bytes(18, 0x11)},
        {kApplication, Bytes(40, 'a')},
        {kPicture, Bytes(1 << 20, 'p')},
        comments({"TITLE=Song", "artist=Band", "ALBUM=Record", "TRACKNUMBER=5/12", "DATE=1999",
                  "GENRE=Folk", "DESCRIPTION=About"}),
        comments({"TITLE=Second block"}),
        {kPadding, Bytes(8192, 0)},
    };
    std::vector<size_t> starts;
    const Bytes bytes = f.build(&starts);
    CountingSource source(bytes);
    TFlacInfo info;
    ASSERT_TRUE(info.Read(source));
    // The limit is below the 8192 bytes of padding as well as the picture's megabyte, so reading
    // the body of either would fail here.
    EXPECT_LT(source.bytesAsked, 4096u);
    // The six blocks above and STREAMINFO; the ignored second comment block is counted too.
    EXPECT_EQ(info.MetadataBlocks(), 7);
    EXPECT_EQ(info.AudioOffset(), int64_t(starts.back()));
    EXPECT_TRUE(info.HasVorbisComment());
    const TVorbisComment& t = info.Tags();
    EXPECT_EQ(t.Title(), "Song");
    EXPECT_EQ(t.Artist(), "Band");
    EXPECT_EQ(t.Album(), "Record");
    EXPECT_EQ(t.Track(), 5);
    EXPECT_EQ(t.Date(), "1999");
    EXPECT_EQ(t.Genre(), "Folk");
    // DESCRIPTION is the field that fills Comment(). The lower-case "artist" key above shows that
    // field names match in either case.
    EXPECT_EQ(t.Comment(), "About");
    EXPECT_EQ(t.Vendor(), "Cadenzo test encoder");
}

TEST(FlacInfo, CommentsEndWithTheirBlock) {
    // A count larger than the comments present stops at the end of the block:
    // the padding after it, which holds text like a comment, is not read as one.
    Block block = {kVorbisComment, commentList("v", {"TITLE=inside"}, 1000)};
    Bytes lookalike;
    // 14 is the length of "ARTIST=outside"; a little-endian length before the text is the form of
    // a stored comment.
    putU32LE(lookalike, 14);
    putText(lookalike, "ARTIST=outside");
    FlacFile f;
    f.blocks = {block, {kPadding, lookalike}};
    const TFlacInfo info = readBytes(f.build());
    ASSERT_TRUE(info.Valid());
    EXPECT_EQ(info.Tags().Title(), "inside");
    EXPECT_EQ(info.Tags().Artist(), "");

    // A comment whose length runs past the block keeps only what the block holds.
    Bytes cut = commentList("v", {"TITLE=abcdef"});
    // Cuts "def" off the body while the entry still claims 12 bytes. The block header takes the
    // shortened size, so the block itself is sound and only the entry overruns it.
    cut.resize(cut.size() - 3);
    f.blocks = {{kVorbisComment, cut}, {kPadding, Bytes(64, 'x')}};
    EXPECT_EQ(readBytes(f.build()).Tags().Title(), "abc");
}

TEST(FlacInfo, LeadingId3v2TagIsSteppedOver) {
    FlacFile f;
    f.blocks = {comments({"TITLE=Song"})};
    // The same file without a tag is the baseline: a tag may shift offsets and file size, but must
    // leave the bit rate alone.
    const TFlacInfo plain = readBytes(f.build());
    struct Case {
        uint32_t body;
        uint8_t flags;
        int64_t size;
    };
    // The tag size is the body plus a 10-byte header, and flag 0x10 adds a 10-byte footer: 200 +
    // 20 = 220. 0x3FFF fills two 7-bit size bytes completely.
    const Case cases[] = {{1000, 0, 1010}, {200, 0x10, 220}, {0x3FFF, 0, 0x3FFF + 10}};
    for (const Case& c : cases) {
        f.leading = id3v2Tag(c.body, c.flags);
        const TFlacInfo info = readBytes(f.build());
        SCOPED_TRACE(c.size);
        ASSERT_TRUE(info.Valid());
        EXPECT_EQ(info.ID3v2Size(), c.size);
        EXPECT_EQ(info.AudioOffset(), plain.AudioOffset() + c.size);
        EXPECT_EQ(info.FileSize(), plain.FileSize() + c.size);
        EXPECT_EQ(info.BitRate(), plain.BitRate()); // the tag is not audio
        EXPECT_EQ(info.Tags().Title(), "Song");
    }

    // A size byte with its top bit set is no tag size; a size past the end of
    // the file leaves no stream to find.
    f.leading = id3v2Tag(100);
    // Bytes 6 to 9 of the tag are its size, seven bits in each.
    f.leading[8] |= 0x80;
    EXPECT_FALSE(readBytes(f.build()).Valid());
    f.leading = id3v2Tag(100);
    // 0x7F in the highest size byte states 127 << 21, over 266 million bytes, far more than the
    // file has.
    f.leading[6] = 0x7F;
    EXPECT_FALSE(readBytes(f.build()).Valid());
}

TEST(FlacInfo, EveryCutBeforeTheFirstFrameIsInvalid) {
    FlacFile f;
    f.leading = id3v2Tag(50);
    f.blocks = {{kSeekTable, Bytes(36, 0)}, comments({"TITLE=t"}), {kPadding, Bytes(100, 0)}};
    std::vector<size_t> starts;
    const Bytes bytes = f.build(&starts);
    const size_t audio = starts.back();
    // Every cut through the tag, the marker, each block header and body, and
    // the sync code; the first two bytes of the first frame make the file.
    for (size_t len = 0; len <= audio + 2; ++len) {
        const TFlacInfo info = readBytes(std::span(bytes.data(), len));
        // Valid at exactly one length: with one sync byte missing the file must still be refused.
        ASSERT_EQ(info.Valid(), len == audio + 2) << len;
    }
}

TEST(FlacInfo, DamagedStructuresAreInvalid) {
    struct Case {
        const char* what;
        FlacFile file;
    };
    // Starts from a sound file each time and applies one change, so a refusal can be put down to
    // that change alone.
    auto with = [](auto change) {
        FlacFile f;
        f.blocks = {comments({"TITLE=t"}), {kPadding, Bytes(100, 0)}};
        change(f);
        return f;
    };
    // In the first row 100 + 20000 is all that follows the last block header, padding and audio
    // together, so one more byte is the smallest overrun.
    const Case cases[] = {
        {"a block length past the end",
         with([](FlacFile& f) { f.blocks.back().length = 100 + 20000 + 1; })},
        {"the largest block length", with([](FlacFile& f) { f.blocks.back().length = 0xFFFFFF; })},
        {"a comment block longer than the file",
         with([](FlacFile& f) { f.blocks.front().length = 0xFFFFFF; })},
        {"a short stream info", with([](FlacFile& f) { f.streamInfoLength = 33; })},
        {"a long stream info", with([](FlacFile& f) { f.streamInfoLength = 35; })},
        {"stream info not first", with([](FlacFile& f) { f.firstType = kPadding; })},
        {"a second stream info", with([](FlacFile& f) {
             // Its size is right, so it can be refused only for being a second one.
             f.blocks.push_back({0, Bytes(34, 0)});
         })},
        {"the forbidden block type", with([](FlacFile& f) { f.blocks.back().type = 127; })},
        {"no block marked last", with([](FlacFile& f) { f.markLast = false; })},
        {"no frame after the blocks", with([](FlacFile& f) {
             // The body is two bytes longer than its header says, so two zero bytes stand where
             // the sync code is looked for.
             f.blocks.back().length = 100;
             f.blocks.back().body.resize(102);
         })},
        {"a rate of 0", with([](FlacFile& f) { f.sampleRate = 0; })},
        {"3 bits per sample", with([](FlacFile& f) { f.bits = 3; })},
        {"no marker", with([](FlacFile& f) {
             f.leading = {'I', 'D', '4'};
         })},
    };
    // One object serves all cases and reads a good file before each damaged one, so figures left
    // over from the good file would show up in expectReset().
    TFlacInfo info;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes good = with([](FlacFile&) {}).build();
        MemorySource goodSource(good);
        ASSERT_TRUE(info.Read(goodSource));
        const Bytes bytes = c.file.build();
        MemorySource source(bytes);
        EXPECT_FALSE(info.Read(source));
        expectReset(info);
    }
}

TEST(FlacInfo, LongChainsOfEmptyBlocksAreRefused) {
    struct Case {
        size_t blocks;
        bool valid;
    };
    for (const Case& c : {Case{4096, true}, Case{4097, false}, Case{100000, false}}) {
        FlacFile f;
        // The count includes STREAMINFO, hence one block less here. 4096 blocks is the most that
        // is accepted.
        f.blocks.assign(c.blocks - 1, Block{kPadding, {}});
        EXPECT_EQ(readBytes(f.build()).Valid(), c.valid) << c.blocks;
    }
}

Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty result; the caller's size check catches that.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string media(const char* name) {
    return std::string(CADENZO_MEDIA_DIR) + "/" + name;
}

// Files made by flac (tests/data/media/make-fixtures.sh); the figures are
// those metaflac --list shows for them.
TEST(FlacInfo, ReadsRealEncodedFiles) {
    TFlacInfo info;
    ASSERT_TRUE(info.Read(media("flac-tags.flac")));
    EXPECT_EQ(info.SampleRate(), 44100u);
    EXPECT_EQ(info.Channels(), 2);
    EXPECT_EQ(info.BitsPerSample(), 16);
    EXPECT_EQ(info.SampleCount(), 44100u);
    EXPECT_DOUBLE_EQ(info.Duration(), 1.0);
    // STREAMINFO, SEEKTABLE, VORBIS_COMMENT, PICTURE and PADDING of 34, 18,
    // 204, 142 and 8192 bytes: 4 + 38 + 22 + 208 + 146 + 8196.
    EXPECT_EQ(info.MetadataBlocks(), 5);
    EXPECT_EQ(info.AudioOffset(), 8614);
    // (22180 - 8614) bytes over 1 s = 108.5 kbit/s.
    EXPECT_EQ(info.BitRate(), 109u);
    EXPECT_EQ(info.Tags().Title(), "FLAC Tone");
    EXPECT_EQ(info.Tags().Artist(), "Tone Maker");
    EXPECT_EQ(info.Tags().Album(), "Test Sounds");
    EXPECT_EQ(info.Tags().Date(), "2021");
    EXPECT_EQ(info.Tags().Genre(), "Jazz");
    EXPECT_EQ(info.Tags().Track(), 4);
    EXPECT_EQ(info.Tags().Comment(), "a lossless tone");
    EXPECT_EQ(info.Tags().Vendor(), "reference libFLAC 1.4.2 20221022");

    ASSERT_TRUE(info.Read(media("flac-24bit-96k-6ch.flac")));
    EXPECT_EQ(info.SampleRate(), 96000u);
    EXPECT_EQ(info.Channels(), 6);
    EXPECT_EQ(info.BitsPerSample(), 24);
    EXPECT_EQ(info.SampleCount(), 1920u);
    EXPECT_DOUBLE_EQ(info.Duration(), 0.02);
    // A comment block may be present, as long as it gives no title.
    EXPECT_FALSE(info.HasVorbisComment() && !info.Tags().Title().empty());

    // The ID3v2 tag's texts are not the file's: the comment block's are.
    ASSERT_TRUE(info.Read(media("flac-id3v2.flac")));
    EXPECT_EQ(info.ID3v2Size(), 1575);
    EXPECT_EQ(info.SampleRate(), 22050u);
    EXPECT_EQ(info.Channels(), 1);
    EXPECT_EQ(info.SampleCount(), 22050u);
    EXPECT_EQ(info.Tags().Title(), "Behind ID3");
    EXPECT_EQ(info.Tags().Artist(), "");

    // The object still holds the previous file's figures, so this also checks that a failed open
    // clears them.
    EXPECT_FALSE(info.Read(media("missing.flac")));
    expectReset(info);
}

TEST(FlacInfo, RealFileCutAtEveryBlockBoundaryIsInvalid) {
    const Bytes bytes = fileBytes(media("flac-tags.flac"));
    ASSERT_EQ(bytes.size(), 22180u);
    // Running sums of the block sizes listed in the test above: 4, + 38 = 42, + 22 = 64, + 208 =
    // 272, + 146 = 418, + 8196 = 8614. One byte past each is tried too, which at 8614 leaves half
    // a sync code.
    for (size_t boundary : {0, 4, 42, 64, 272, 418, 8614}) {
        for (size_t len : {boundary, boundary + 1}) {
            EXPECT_FALSE(readBytes(std::span(bytes.data(), len)).Valid()) << len;
        }
    }
    EXPECT_TRUE(readBytes(std::span(bytes.data(), 8616)).Valid());
}

// Ogg FLAC made by flac --ogg from the tone flac-id3v2.flac holds: pages of
// 51 (the mapping's packet with STREAMINFO), 167 (VORBIS_COMMENT), 50
// (SEEKTABLE) and 8256 bytes (PADDING, last), then the audio pages from
// byte 8552, the first of them ending at 16342.
constexpr size_t kOggFlacAudio = 8552;
constexpr size_t kOggFlacFirstAudioPageEnd = 16342;

TEST(FlacInfo, ReadsOggFlac) {
    TFlacInfo info;
    ASSERT_TRUE(info.Read(media("flac-id3v2.flac")));
    EXPECT_FALSE(info.InOgg());
    const std::string nativeMd5 = info.AudioMd5();

    ASSERT_TRUE(info.Read(media("flac-in-ogg.ogg")));
    EXPECT_TRUE(info.InOgg());
    EXPECT_EQ(info.FileSize(), 19235);
    EXPECT_EQ(info.SampleRate(), 22050u);
    EXPECT_EQ(info.Channels(), 1);
    EXPECT_EQ(info.BitsPerSample(), 16);
    EXPECT_EQ(info.SampleCount(), 22050u);
    EXPECT_DOUBLE_EQ(info.Duration(), 1.0);
    // The same audio as the native file's.
    EXPECT_EQ(info.AudioMd5(), nativeMd5);
    EXPECT_EQ(info.MetadataBlocks(), 4);
    EXPECT_EQ(info.AudioOffset(), int64_t(kOggFlacAudio));
    // (19235 - 8552) bytes over 1 s = 85.5 kbit/s.
    EXPECT_EQ(info.BitRate(), 85u);
    EXPECT_TRUE(info.HasVorbisComment());
    EXPECT_EQ(info.Tags().Title(), "Ogg FLAC Tone");
    EXPECT_EQ(info.Tags().Artist(), "Tone Maker");
    EXPECT_EQ(info.Tags().Album(), "Test Sounds");
    EXPECT_EQ(info.Tags().Date(), "2019");
    EXPECT_EQ(info.Tags().Track(), 6);

    ASSERT_TRUE(info.Read(media("flac-tags.flac")));
    EXPECT_FALSE(info.InOgg()); // nothing of the Ogg file stays
}

// Valid only once the headers, the first audio packet's sync code and a
// whole page that counts samples are there.
TEST(FlacInfo, OggFlacCutBeforeItsFirstWholeAudioPageIsInvalid) {
    const Bytes bytes = fileBytes(media("flac-in-ogg.ogg"));
    ASSERT_EQ(bytes.size(), 19235u);
    for (size_t boundary :
         {size_t{0}, size_t{4}, size_t{28}, size_t{79}, size_t{107}, size_t{246}, size_t{296},
          kOggFlacAudio, kOggFlacAudio + 60, kOggFlacFirstAudioPageEnd - 2}) {
        for (size_t len : {boundary, boundary + 1}) {
            const TFlacInfo info = readBytes(std::span(bytes.data(), len));
            EXPECT_FALSE(info.Valid()) << len;
            expectReset(info);
        }
    }
    const TFlacInfo cut = readBytes(std::span(bytes.data(), kOggFlacFirstAudioPageEnd));
    ASSERT_TRUE(cut.Valid());
    EXPECT_EQ(cut.SampleCount(), 22050u); // STREAMINFO's, not the page's 16384
}

TEST(FlacInfo, OggFlacHeadersAreChecked) {
    const Bytes good = fileBytes(media("flac-in-ogg.ogg"));
    ASSERT_EQ(good.size(), 19235u);
    // Offsets in the file: the first page's body from 28 (0x7F, "FLAC", the
    // version 1.0, the header count, "fLaC", the STREAMINFO header and
    // body), the comment page's from 107, the first audio page's from 8611.
    struct Patch {
        const char* name;
        size_t at;
        Bytes bytes;
    };
    const Patch patches[] = {
        {"not the mapping's packet type", 28, {0x7E}},
        {"not FLAC", 32, {'X'}},
        {"mapping version 2", 33, {2}},
        {"no fLaC marker", 37, {'f', 'L', 'a', 'X'}},
        {"STREAMINFO not first", 41, {0x04}},
        {"STREAMINFO of 33 bytes", 44, {33}},
        {"a second STREAMINFO", 107, {0x00}},
        {"a block longer than its packet", 108, {0x00, 0x00, 0xA4}},
        {"a forbidden block type", 107, {0x7F}},
        {"no frame after the headers", 8611, {0x00, 0x00}},
    };
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.name);
        Bytes bad = good;
        std::copy(p.bytes.begin(), p.bytes.end(), bad.begin() + long(p.at));
        const TFlacInfo info = readBytes(bad);
        EXPECT_FALSE(info.Valid());
        expectReset(info);
    }

    // STREAMINFO without a sample count (bytes 58 to 62, the low half of 58):
    // the last page's granule position counts them.
    Bytes unknown = good;
    unknown[58] &= 0xF0;
    std::fill(unknown.begin() + 59, unknown.begin() + 63, uint8_t{0});
    const TFlacInfo info = readBytes(unknown);
    ASSERT_TRUE(info.Valid());
    EXPECT_EQ(info.SampleCount(), 22050u);
    EXPECT_DOUBLE_EQ(info.Duration(), 1.0);
}

} // namespace
