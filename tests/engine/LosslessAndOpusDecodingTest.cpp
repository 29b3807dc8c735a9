// FLAC, Ogg FLAC and Ogg Opus through decode-only channels. The reference
// encoders make the files from WAVs written here, the reference decoders
// decode them again, and the engine must give the same samples (FLAC) or the
// same samples within a stated signal-to-noise ratio (Opus, whose decoder
// here is FFmpeg's rather than the reference one), the same count, exact
// seeks, and a clean end on damaged copies.
#include "EngineTestSupport.h"
#include "FileTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <random>
#include <strings.h>

using namespace enginetest;
using cadenzo::testing::TempFolder;

namespace {

bool haveTool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

// The samples of a WAV file brought to 16 bits the way the engine brings
// WAV data: wider samples lose their low bits.
struct Pcm {
    uint32_t rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;
    int64_t frames() const {
        return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0;
    }
};

uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

Pcm wavAs16Bits(const std::vector<uint8_t>& bytes) {
    Pcm pcm;
    int bits = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = le(bytes, at + 4, 4);
        const size_t body = at + 8;
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && body + 16 <= bytes.size()) {
            pcm.channels = static_cast<int>(le(bytes, body + 2, 2));
            pcm.rate = le(bytes, body + 4, 4);
            bits = static_cast<int>(le(bytes, body + 14, 2));
        } else if (std::memcmp(&bytes[at], "data", 4) == 0 && bits >= 16) {
            const int width = bits / 8;
            const size_t end = std::min<size_t>(bytes.size(), body + size);
            for (size_t s = body; s + static_cast<size_t>(width) <= end;
                 s += static_cast<size_t>(width)) {
                const auto raw = static_cast<int32_t>(le(bytes, s, width) << (32 - bits));
                pcm.samples.push_back(static_cast<int16_t>(raw >> 16));
            }
            break;
        }
        at = body + size + (size & 1);
    }
    return pcm;
}

enum class Kind { Flac, OggFlac, Opus };
// Opus: Speech is coded in the SILK mode; CeltThenSilk switches from the
// CELT mode to the SILK mode half-way (see spliceOpusModes).
enum class Extra {
    None,
    LargeTagAndPicture,
    Id3InFront,
    OutputGain,
    ShortPages,
    Speech,
    CeltThenSilk
};

struct Case {
    const char* name;
    Kind kind;
    uint16_t channels;
    int bits;
    uint32_t rate;
    size_t frames;
    Extra extra;
    const char* fileName;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// A tone of its own in each channel with a little noise, so that the low
// bits of wide samples and every channel's place are all checked.
double sourceSample(size_t frame, int channel, uint32_t rate) {
    const double t = static_cast<double>(frame) / rate;
    const auto hash =
        static_cast<uint32_t>(frame * 2654435761u + static_cast<uint32_t>(channel) * 40503u);
    const double noise = static_cast<double>(hash >> 8) / (1 << 24) - 0.5;
    return 0.4 * std::sin(2 * M_PI * (330.0 + 110.0 * channel) * t) + 0.02 * noise;
}

// An ID3v2.4 tag with a title and some padding, as taggers put in front.
std::vector<uint8_t> id3Tag() {
    const std::string title = "Cadenzo ID3 title";
    std::vector<uint8_t> frame = {
        'T', 'I', 'T', '2', 0, 0, 0, static_cast<uint8_t>(title.size() + 1), 0, 0, 3};
    frame.insert(frame.end(), title.begin(), title.end());
    const size_t body = frame.size() + 3000; // padding
    std::vector<uint8_t> tag = {'I', 'D', '3', 4, 0, 0};
    for (int shift : {21, 14, 7, 0})
        tag.push_back(static_cast<uint8_t>((body >> shift) & 0x7F));
    tag.insert(tag.end(), frame.begin(), frame.end());
    tag.resize(10 + body, 0);
    return tag;
}

// The tag every file carries (the Opus encoder writes its keys in lower case).
// A 16 x 16 JPEG's headers (no image data: the encoders read only the
// headers) behind 120 KB of comment segments, as cover art of a real size.
std::vector<uint8_t> coverJpeg() {
    std::vector<uint8_t> jpeg = {0xFF, 0xD8};
    constexpr size_t kCommentBytes = 60000;
    for (int i = 0; i < 2; ++i) {
        jpeg.insert(jpeg.end(), {0xFF, 0xFE, (kCommentBytes + 2) >> 8, (kCommentBytes + 2) & 0xFF});
        jpeg.insert(jpeg.end(), kCommentBytes, 'c');
    }
    jpeg.insert(jpeg.end(), {0xFF, 0xC0, 0, 17,   8, 0, 16,   0, 16,   3,   1,
                             0x11, 0,    2, 0x11, 1, 3, 0x11, 1, 0xFF, 0xD9});
    return jpeg;
}

const char* const kArtist = "ARTIST=Cadenzo test";

// The output gain written into the Opus identification header of the
// OutputGain case, in 1/256 dB: -6 dB.
constexpr int16_t kHeaderGain = -6 * 256;

// The CRC of an Ogg page (polynomial 0x04C11DB7, not reflected, from 0),
// computed with its own checksum field zeroed.
uint32_t oggCrc(const uint8_t* data, size_t size) {
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= uint32_t(data[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// Sets the output gain of the identification header, which the encoder
// leaves at 0, on the first page (which holds only that header) and mends
// the page's checksum.
bool setOpusHeaderGain(std::vector<uint8_t>& file, int16_t gain) {
    if (file.size() < 28 || std::memcmp(file.data(), "OggS", 4) != 0)
        return false;
    const size_t body = 27 + file[26];
    size_t bodySize = 0;
    for (size_t i = 27; i < body; ++i)
        bodySize += file[i];
    if (body + bodySize > file.size() || bodySize < 19 ||
        std::memcmp(&file[body], "OpusHead", 8) != 0)
        return false;
    file[body + 16] = static_cast<uint8_t>(gain & 0xFF);
    file[body + 17] = static_cast<uint8_t>((gain >> 8) & 0xFF);
    std::fill(file.begin() + 22, file.begin() + 26, uint8_t{0});
    const uint32_t crc = oggCrc(file.data(), body + bodySize);
    for (int i = 0; i < 4; ++i)
        file[22 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
    return true;
}

// Where each page of an Ogg file starts and the granule it tells.
struct OggPageAt {
    size_t offset = 0;
    size_t size = 0;
    int64_t granule = 0;
};

std::vector<OggPageAt> oggPages(const std::vector<uint8_t>& file) {
    std::vector<OggPageAt> pages;
    for (size_t at = 0; at + 27 <= file.size() && std::memcmp(&file[at], "OggS", 4) == 0;) {
        const size_t segments = file[at + 26];
        if (at + 27 + segments > file.size())
            break;
        size_t size = 27 + segments;
        for (size_t i = 0; i < segments; ++i)
            size += file[at + 27 + i];
        int64_t granule = 0;
        for (int i = 7; i >= 0; --i)
            granule = (granule << 8) | file[at + 6 + static_cast<size_t>(i)];
        pages.push_back({at, size, granule});
        at += size;
    }
    return pages;
}

// The pages of `celt` from the first one that ends past half its length
// replaced by those of `silk`, the same signal at the same serial number and
// page layout coded in the other mode: a stream that goes from one mode to
// the other at a page boundary, as an encoder may at any packet.
bool spliceOpusModes(std::vector<uint8_t>& celt, const std::vector<uint8_t>& silk) {
    const std::vector<OggPageAt> a = oggPages(celt);
    const std::vector<OggPageAt> b = oggPages(silk);
    if (a.size() != b.size() || a.size() < 5)
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].granule != b[i].granule)
            return false;
    size_t from = 2;
    while (from < a.size() && a[from].granule < a.back().granule / 2)
        ++from;
    if (from + 1 >= a.size())
        return false;
    celt.resize(a[from].offset);
    celt.insert(celt.end(), silk.begin() + static_cast<long>(b[from].offset), silk.end());
    return true;
}

// A case's encoded file and what the reference decoder and the source hold.
struct Encoded {
    std::string error; // why the file could not be made
    std::string skip;  // a reference tool that is missing
    std::vector<uint8_t> bytes;
    Pcm reference;
    Pcm source;
};

const Encoded& encoded(const Case& c) {
    static std::map<std::string, std::unique_ptr<Encoded>> made;
    std::unique_ptr<Encoded>& slot = made[c.name];
    if (slot != nullptr)
        return *slot;
    slot = std::make_unique<Encoded>();
    Encoded& e = *slot;
    const bool opus = c.kind == Kind::Opus;
    for (const char* tool :
         opus ? std::vector<const char*>{"opusenc", "opusdec"} : std::vector<const char*>{"flac"})
        if (!haveTool(tool))
            e.skip = std::string(tool) + " is not installed";
    if (!e.skip.empty())
        return e;
    TempFolder dir;
    const std::string wav = dir.file("source.wav");
    const std::string out = dir.file(c.fileName);
    const std::string ref = dir.file("reference.wav");
    const std::vector<uint8_t> source =
        makeWav(c.rate, c.channels, c.bits, c.frames,
                [&](size_t i, int ch) { return sourceSample(i, ch, c.rate); });
    cadenzo::testing::writeFile(wav, source);
    e.source = wavAs16Bits(source);

    std::string tagOptions = opus ? " --artist 'Cadenzo test'" : " -T 'ARTIST=Cadenzo test'";
    if (c.extra == Extra::ShortPages)
        tagOptions += " --max-delay 60"; // a page every three packets
    // The encoder takes the SILK mode for speech at a low rate, the CELT
    // mode for a high rate.
    const std::string speech = " --serial 5 --speech --bitrate 12";
    if (c.extra == Extra::Speech)
        tagOptions += speech;
    if (c.extra == Extra::CeltThenSilk)
        tagOptions += " --serial 5 --bitrate 96";
    if (c.extra == Extra::LargeTagAndPicture) {
        const std::string comment = dir.file("comment.txt");
        const std::string picture = dir.file("cover.jpg");
        cadenzo::testing::writeFile(comment, std::string(150000, 'c'));
        cadenzo::testing::writeFile(picture, coverJpeg());
        tagOptions += opus ? " --comment COMMENT=" + std::string(20000, 'c') +
                                 " --picture '3|image/jpeg|cover||" + picture + "'"
                           : " --tag-from-file=COMMENT=" + quoted(comment) +
                                 " --picture='3|image/jpeg|cover||" + picture + "'";
    }
    const std::string encode =
        opus ? "opusenc --quiet" + tagOptions + " " + quoted(wav) + " " + quoted(out)
             : "flac --silent -f --channel-map=none" +
                   std::string(c.kind == Kind::OggFlac ? " --ogg" : "") + tagOptions + " -o " +
                   quoted(out) + " " + quoted(wav);
    const std::string decode =
        opus ? "opusdec --quiet --rate 48000 --no-dither " + quoted(out) + " " + quoted(ref)
             : "flac -d --silent -f -o " + quoted(ref) + " " + quoted(out);
    if (!run(encode)) {
        e.error = "could not encode " + std::string(c.fileName);
        return e;
    }
    if (c.extra == Extra::CeltThenSilk) {
        const std::string silk = dir.file("silk.opus");
        std::vector<uint8_t> file = readFile(out);
        if (!run("opusenc --quiet --artist 'Cadenzo test'" + speech + " " + quoted(wav) + " " +
                 quoted(silk)) ||
            !spliceOpusModes(file, readFile(silk)) || !cadenzo::testing::writeFile(out, file)) {
            e.error = "could not make the stream that changes its mode";
            return e;
        }
    }
    if (c.extra == Extra::OutputGain) {
        std::vector<uint8_t> file = readFile(out);
        if (!setOpusHeaderGain(file, kHeaderGain) || !cadenzo::testing::writeFile(out, file)) {
            e.error = "could not set the header gain of " + std::string(c.fileName);
            return e;
        }
    }
    if (!run(decode)) {
        e.error = "could not decode " + std::string(c.fileName);
        return e;
    }
    e.bytes = readFile(out);
    if (c.extra == Extra::Id3InFront) {
        std::vector<uint8_t> tagged = id3Tag();
        tagged.insert(tagged.end(), e.bytes.begin(), e.bytes.end());
        e.bytes = std::move(tagged);
    }
    e.reference = wavAs16Bits(readFile(ref));
    return e;
}

class LosslessAndOpus : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const Encoded& e = encoded(GetParam());
        if (!e.skip.empty())
            GTEST_SKIP() << e.skip;
        ASSERT_TRUE(e.error.empty()) << e.error;
        ASSERT_GT(e.reference.frames(), 0);
        encoded_ = &e;
    }
    void TearDown() override { BASS_Free(); }

    HSTREAM open(const std::vector<uint8_t>& bytes) {
        return BASS_StreamCreateFile(1, bytes.data(), 0, static_cast<BASS_BYTES>(bytes.size()),
                                     BASS_STREAM_DECODE_ONLY);
    }

    const Encoded* encoded_ = nullptr;
};

// Signal to noise ratio of `got` against `want`, in dB.
double snrDb(const std::vector<int16_t>& want, const std::vector<int16_t>& got) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i < want.size() && i < got.size(); ++i) {
        signal += double(want[i]) * want[i];
        noise += (double(got[i]) - want[i]) * (double(got[i]) - want[i]);
    }
    return noise == 0 ? INFINITY : 10 * std::log10(signal / noise);
}

// FFmpeg's Opus decoder against the reference decoder's: about 107 to 111 dB
// on these files (the float decodings differ in their last bits and in
// rounding where the reference clips softly). A sample of slip, a header gain
// left out or applied twice, or two channels swapped bring it under 40 dB
// (OpusBoundCatchesFaults).
constexpr double kOpusSnrDb = 90;

// A seek against decoding through from the start, by the same decoder, the
// error measured against the signal's level over the 512 frames up to the
// end of what is compared: the same samples in the CELT mode (the pre-roll
// brings the decoder's state to the same point); 47 to 68 dB in the SILK
// mode, whose fixed-point filters never quite settle to the state decoding
// through gives. A sample of slip gives about 25 dB.
constexpr double kOpusSeekSnrDb = 90;
constexpr double kOpusSilkSeekSnrDb = 40;

double seekSnrDb(const std::vector<int16_t>& all, size_t at, const std::vector<int16_t>& piece,
                 size_t channels) {
    const size_t end = at + piece.size();
    const size_t from = end > 512 * channels ? end - 512 * channels : 0;
    double signal = 0, noise = 0;
    for (size_t i = from; i < end; ++i)
        signal += double(all[i]) * all[i];
    for (size_t i = 0; i < piece.size(); ++i)
        noise += (double(piece[i]) - all[at + i]) * (double(piece[i]) - all[at + i]);
    if (noise == 0)
        return INFINITY;
    return 10 * std::log10((signal / static_cast<double>(end - from)) /
                           (noise / static_cast<double>(piece.size())));
}

TEST_P(LosslessAndOpus, DecodesAsTheReferenceDecoderDoes) {
    const Case& c = GetParam();
    const Encoded& e = *encoded_;
    const HSTREAM h = open(e.bytes);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    const int channels = e.reference.channels;
    ASSERT_EQ(channels, c.channels);
    uint32_t rate = 0, volume = 0;
    int pan = 0;
    ASSERT_TRUE(BASS_ChannelGetAttributes(h, &rate, &volume, &pan));
    EXPECT_EQ(rate, c.kind == Kind::Opus ? 48000u : c.rate);
    EXPECT_EQ(BASS_StreamGetLength(h), e.reference.frames() * channels * 2);

    const std::vector<int16_t> got = decodeAll(h);
    ASSERT_EQ(got.size(), e.reference.samples.size());
    if (c.kind == Kind::Opus) {
        const double snr = snrDb(e.reference.samples, got);
        RecordProperty("snr_db", std::to_string(snr));
        EXPECT_GE(snr, kOpusSnrDb);
    } else {
        EXPECT_TRUE(got == e.reference.samples);
        EXPECT_TRUE(got == e.source.samples) << "lossless";
    }
    const char* tags = BASS_StreamGetTags(h, BASS_TAG_META);
    ASSERT_NE(tags, nullptr);
    bool artist = false;
    for (const char* t = tags; *t != '\0'; t += std::strlen(t) + 1)
        artist = artist || strcasecmp(t, kArtist) == 0;
    EXPECT_TRUE(artist);
    EXPECT_TRUE(BASS_StreamFree(h));
}

TEST_P(LosslessAndOpus, SeeksLandOnTheAskedSample) {
    const Encoded& e = *encoded_;
    const HSTREAM h = open(e.bytes);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    const int64_t channels = e.reference.channels;
    const int64_t frames = e.reference.frames();
    const std::vector<int16_t> all = decodeAll(h);
    ASSERT_EQ(static_cast<int64_t>(all.size()), frames * channels);
    std::mt19937 random(5);
    std::vector<int64_t> targets = {frames - 1, 0, 1, frames / 2, frames - 1000 / channels};
    while (targets.size() < 10)
        targets.push_back(static_cast<int64_t>(random() % static_cast<uint32_t>(frames)));
    for (int64_t target : targets) {
        target = std::clamp<int64_t>(target, 0, frames - 1);
        SCOPED_TRACE("frame " + std::to_string(target));
        ASSERT_TRUE(BASS_ChannelSetPosition(h, target * channels * 2)) << BASS_ErrorGetCode();
        EXPECT_EQ(BASS_ChannelGetPosition(h), target * channels * 2);
        std::vector<int16_t> piece(static_cast<size_t>(512 * channels));
        const int32_t got =
            BASS_ChannelGetData(h, piece.data(), static_cast<uint32_t>(piece.size() * 2));
        const int64_t expected = std::min<int64_t>(512, frames - target) * channels;
        ASSERT_EQ(got / 2, expected);
        piece.resize(static_cast<size_t>(expected));
        if (GetParam().kind == Kind::Opus) {
            // The decoder starts early enough before the target for its
            // state to match a decoding from the start.
            const bool silk =
                GetParam().extra == Extra::Speech || GetParam().extra == Extra::CeltThenSilk;
            EXPECT_GE(seekSnrDb(all, static_cast<size_t>(target * channels), piece,
                                static_cast<size_t>(channels)),
                      silk ? kOpusSilkSeekSnrDb : kOpusSeekSnrDb);
        } else {
            EXPECT_TRUE(std::equal(piece.begin(), piece.end(), all.begin() + target * channels));
        }
    }
    EXPECT_TRUE(BASS_ChannelSetPosition(h, frames * channels * 2)) << "the end is a position";
    int16_t after[8];
    EXPECT_LE(BASS_ChannelGetData(h, after, sizeof after), 0);
    EXPECT_FALSE(BASS_ChannelSetPosition(h, (frames + 1) * channels * 2));
    EXPECT_TRUE(BASS_StreamFree(h));
}

// Cut and overwritten copies open or are refused with a code, decode to
// their end in bounded time and never give more than their length.
TEST_P(LosslessAndOpus, DamagedCopiesEndCleanly) {
    const std::vector<uint8_t>& whole = encoded_->bytes;
    std::vector<std::vector<uint8_t>> copies;
    for (size_t cut : {size_t{4}, size_t{42}, size_t{300}, whole.size() / 3, whole.size() / 2,
                       whole.size() - 200, whole.size() - 1})
        copies.emplace_back(whole.begin(),
                            whole.begin() + static_cast<long>(std::min(cut, whole.size())));
    std::mt19937 random(99);
    for (int variant = 0; variant < 12; ++variant) {
        std::vector<uint8_t> bytes = whole;
        // Early variants hit the headers, later ones anywhere.
        const size_t span = variant < 4 ? std::min<size_t>(bytes.size(), 400) : bytes.size();
        for (int n = 0; n < 1 + variant % 6; ++n)
            bytes[random() % span] = static_cast<uint8_t>(random());
        copies.push_back(std::move(bytes));
    }
    for (size_t i = 0; i < copies.size(); ++i) {
        SCOPED_TRACE("copy " + std::to_string(i) + " of " + std::to_string(copies[i].size()) +
                     " bytes");
        const HSTREAM h = open(copies[i]);
        if (h == 0) {
            const int code = BASS_ErrorGetCode();
            EXPECT_TRUE(code == BASS_ERROR_FILE_FORMAT || code == BASS_ERROR_FILE_DAMAGED ||
                        code == BASS_ERROR_CODEC || code == BASS_ERROR_FORMAT)
                << code;
            continue;
        }
        const BASS_BYTES length = BASS_StreamGetLength(h);
        std::vector<int16_t> pcm;
        ASSERT_TRUE(cadenzo::testing::returnsWithin([&] { pcm = decodeAll(h); }));
        if (length >= 0) {
            EXPECT_LE(static_cast<BASS_BYTES>(pcm.size() * 2), length);
        }
        if (length > 64 && BASS_ChannelSetPosition(h, length / 3 - (length / 3) % 64)) {
            ASSERT_TRUE(cadenzo::testing::returnsWithin([&] { decodeAll(h); }));
        }
        EXPECT_TRUE(BASS_StreamFree(h));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, LosslessAndOpus,
    ::testing::Values(
        Case{"flac_stereo_16_44k", Kind::Flac, 2, 16, 44100, 70000, Extra::None, "a.flac"},
        Case{"flac_mono_16_48k", Kind::Flac, 1, 16, 48000, 50000, Extra::None, "a.flac"},
        Case{"flac_5_1_24_96k", Kind::Flac, 6, 24, 96000, 60000, Extra::None, "a.flac"},
        Case{"flac_stereo_24_192k", Kind::Flac, 2, 24, 192000, 40000, Extra::None, "a.flac"},
        Case{"flac_short", Kind::Flac, 2, 16, 44100, 300, Extra::None, "a.flac"},
        Case{"flac_large_tag_and_picture", Kind::Flac, 2, 16, 44100, 30000,
             Extra::LargeTagAndPicture, "a.flac"},
        Case{"flac_id3v2_in_front", Kind::Flac, 2, 16, 44100, 30000, Extra::Id3InFront, "a.flac"},
        Case{"ogg_flac_named_oga", Kind::OggFlac, 2, 24, 48000, 50000, Extra::None, "a.oga"},
        Case{"opus_stereo_48k", Kind::Opus, 2, 16, 48000, 70000, Extra::None, "a.opus"},
        Case{"opus_mono_from_44k", Kind::Opus, 1, 16, 44100, 50000, Extra::None, "a.opus"},
        Case{"opus_5_1_from_24_96k", Kind::Opus, 6, 24, 96000, 60000, Extra::None, "a.opus"},
        Case{"opus_short", Kind::Opus, 2, 16, 48000, 300, Extra::None, "a.opus"},
        Case{"opus_large_tag_and_picture", Kind::Opus, 2, 16, 48000, 30000,
             Extra::LargeTagAndPicture, "a.opus"},
        Case{"opus_output_gain", Kind::Opus, 2, 16, 48000, 30000, Extra::OutputGain, "a.opus"},
        Case{"opus_speech", Kind::Opus, 1, 16, 16000, 40000, Extra::Speech, "a.opus"},
        Case{"opus_celt_then_silk", Kind::Opus, 2, 16, 48000, 192000, Extra::CeltThenSilk,
             "a.opus"}),
    [](const auto& info) { return std::string(info.param.name); });

const Case kStereoFlac{"flac_stereo_16_44k", Kind::Flac, 2, 16, 44100, 70000,
                       Extra::None,          "a.flac"};

class LosslessAndOpusFiles : public ::testing::Test {
protected:
    void TearDown() override { BASS_Free(); }

    static HSTREAM open(const std::vector<uint8_t>& bytes) {
        return BASS_StreamCreateFile(1, bytes.data(), 0, static_cast<BASS_BYTES>(bytes.size()),
                                     BASS_STREAM_DECODE_ONLY);
    }
};

// A stream whose STREAMINFO leaves the sample count out (as an encoder
// writing to a pipe does) is counted from its last frame, found from the end
// and trusted only when its checksum covers the rest of the file; with bytes
// after it that no frame explains, the length is unknown and the stream
// still plays to its end.
TEST_F(LosslessAndOpusFiles, FlacWithoutASampleCount) {
    const Encoded& e = encoded(kStereoFlac);
    if (!e.skip.empty())
        GTEST_SKIP() << e.skip;
    ASSERT_TRUE(e.error.empty()) << e.error;
    // STREAMINFO starts at byte 8; its 36-bit sample count takes the low
    // four bits of byte 21 and bytes 22 to 25.
    std::vector<uint8_t> uncounted = e.bytes;
    uncounted[21] &= 0xF0;
    std::fill(uncounted.begin() + 22, uncounted.begin() + 26, 0);
    std::vector<uint8_t> withJunk = uncounted;
    withJunk.insert(withJunk.end(), 300, 0x78);
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        bool lengthKnown;
    };
    const Row rows[] = {{"counted from the last frame", uncounted, true},
                        {"bytes after the last frame", withJunk, false}};
    const int64_t frames = e.reference.frames();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const HSTREAM h = open(row.bytes);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        EXPECT_EQ(BASS_StreamGetLength(h), row.lengthKnown ? frames * 4 : -1);
        EXPECT_TRUE(decodeAll(h) == e.reference.samples);
        const int64_t target = frames / 3;
        ASSERT_TRUE(BASS_ChannelSetPosition(h, target * 4)) << BASS_ErrorGetCode();
        std::vector<int16_t> piece(1000);
        ASSERT_EQ(BASS_ChannelGetData(h, piece.data(), 2000), 2000);
        EXPECT_TRUE(
            std::equal(piece.begin(), piece.end(), e.reference.samples.begin() + target * 2));
        EXPECT_TRUE(BASS_StreamFree(h));
    }
}

// Files are told by their content: Ogg FLAC and Opus under the Ogg Vorbis
// names, FLAC under an MP3 name, each through a path.
TEST_F(LosslessAndOpusFiles, NamesDoNotDecide) {
    const Case oggFlac{"ogg_flac_named_oga", Kind::OggFlac, 2, 24, 48000, 50000,
                       Extra::None,          "a.oga"};
    const Case opus{"opus_stereo_48k", Kind::Opus, 2, 16, 48000, 70000, Extra::None, "a.opus"};
    TempFolder dir;
    struct Row {
        const Case& kind;
        const char* name;
    };
    for (const Row& row : {Row{oggFlac, "flac.ogg"}, Row{opus, "opus.ogg"}, Row{opus, "opus.oga"},
                           Row{kStereoFlac, "flac.mp3"}}) {
        SCOPED_TRACE(row.name);
        const Encoded& e = encoded(row.kind);
        if (!e.skip.empty())
            GTEST_SKIP() << e.skip;
        ASSERT_TRUE(e.error.empty()) << e.error;
        const std::string path = dir.file(row.name);
        ASSERT_TRUE(cadenzo::testing::writeFile(path, e.bytes));
        const HSTREAM h = BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE_ONLY);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        EXPECT_EQ(BASS_StreamGetLength(h), e.reference.frames() * 4);
        const std::vector<int16_t> got = decodeAll(h);
        EXPECT_EQ(got.size(), e.reference.samples.size());
        if (row.kind.kind == Kind::Opus)
            EXPECT_GE(snrDb(e.reference.samples, got), kOpusSnrDb);
        else
            EXPECT_TRUE(got == e.reference.samples);
        EXPECT_TRUE(BASS_StreamFree(h));
    }
}

// A page lost from the middle of a stream leaves a gap of its length: the
// samples after it keep their places (numbered from the granules of the
// pages that follow, not counted on from those before), and once the decoder
// has settled they are the reference decoder's again.
TEST_F(LosslessAndOpusFiles, OpusAfterALostPageKeepsItsPlace) {
    const Case c{"opus_short_pages", Kind::Opus, 2, 16, 48000, 96000, Extra::ShortPages, "a.opus"};
    const Encoded& e = encoded(c);
    if (!e.skip.empty())
        GTEST_SKIP() << e.skip;
    ASSERT_TRUE(e.error.empty()) << e.error;
    const std::vector<OggPageAt> pages = oggPages(e.bytes);
    ASSERT_GT(pages.size(), 10u);
    // The page a third of the way in, and the pre-skip of the stream.
    const size_t lost = pages.size() / 3;
    const int64_t preSkip =
        e.bytes[pages[0].offset + 28 + 10] | (e.bytes[pages[0].offset + 28 + 11] << 8);
    ASSERT_LT(pages[lost - 1].granule, pages[lost].granule);
    std::vector<uint8_t> bytes = e.bytes;
    bytes.erase(bytes.begin() + static_cast<long>(pages[lost].offset),
                bytes.begin() + static_cast<long>(pages[lost].offset + pages[lost].size));
    const HSTREAM h = open(bytes);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_StreamGetLength(h), e.reference.frames() * 4);
    const std::vector<int16_t> got = decodeAll(h);
    EXPECT_TRUE(BASS_StreamFree(h));
    ASSERT_EQ(got.size(), e.reference.samples.size());
    // Half a second after the gap, to the end.
    const size_t from = static_cast<size_t>(pages[lost].granule - preSkip + 24000) * 2;
    ASSERT_LT(from, got.size());
    const std::vector<int16_t> want(e.reference.samples.begin() + static_cast<long>(from),
                                    e.reference.samples.end());
    const std::vector<int16_t> after(got.begin() + static_cast<long>(from), got.end());
    EXPECT_GE(snrDb(want, after), kOpusSnrDb);
}

// In a stream that goes from the CELT mode to the SILK mode, FFmpeg's decoder
// hands over to libopusfile at the first SILK packet, also when that packet
// lies in a seek's pre-roll: a read across the change and a seek past it
// give the reference decoder's samples in their places.
TEST_F(LosslessAndOpusFiles, OpusHandsTheSilkModeOver) {
    const Case c{"opus_celt_then_silk", Kind::Opus, 2, 16, 48000, 192000,
                 Extra::CeltThenSilk,   "a.opus"};
    const Encoded& e = encoded(c);
    if (!e.skip.empty())
        GTEST_SKIP() << e.skip;
    ASSERT_TRUE(e.error.empty()) << e.error;
    const std::vector<OggPageAt> pages = oggPages(e.bytes);
    // The first SILK page starts where the page before it ends.
    size_t change = 2;
    while (change < pages.size() && pages[change].granule < pages.back().granule / 2)
        ++change;
    ASSERT_LT(change, pages.size());
    const int64_t preSkip =
        e.bytes[pages[0].offset + 28 + 10] | (e.bytes[pages[0].offset + 28 + 11] << 8);
    const int64_t changeFrame = pages[change - 1].granule - preSkip;
    struct Row {
        const char* name;
        int64_t target;
        int64_t frames;
    };
    const Row rows[] = {{"a read across the change", changeFrame - 3000, 8000},
                        {"a seek whose pre-roll holds the change", changeFrame + 6000, 4000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const HSTREAM h = open(e.bytes);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        ASSERT_TRUE(BASS_ChannelSetPosition(h, row.target * 4)) << BASS_ErrorGetCode();
        std::vector<int16_t> piece(static_cast<size_t>(row.frames * 2));
        ASSERT_EQ(BASS_ChannelGetData(h, piece.data(), static_cast<uint32_t>(piece.size() * 2)),
                  static_cast<int32_t>(piece.size() * 2));
        EXPECT_EQ(BASS_ChannelGetPosition(h), (row.target + row.frames) * 4);
        EXPECT_GE(seekSnrDb(e.reference.samples, static_cast<size_t>(row.target * 2), piece, 2),
                  kOpusSilkSeekSnrDb);
        // The rest to the end, in its count.
        EXPECT_EQ(static_cast<int64_t>(decodeAll(h).size()),
                  (e.reference.frames() - row.target - row.frames) * 2);
        EXPECT_TRUE(BASS_StreamFree(h));
    }
}

// A chained stream (two links, one after the other) is left to
// libopusfile, which plays the links in turn: the reference decoder's
// samples exactly, in its count.
TEST_F(LosslessAndOpusFiles, OpusChainedLinksPlayInTurn) {
    for (const char* tool : {"opusenc", "opusdec"})
        if (!haveTool(tool))
            GTEST_SKIP() << tool << " is not installed";
    TempFolder dir;
    std::vector<uint8_t> chained;
    for (int link = 0; link < 2; ++link) {
        const std::string wav = dir.file("link.wav");
        const std::string opus = dir.file("link.opus");
        ASSERT_TRUE(cadenzo::testing::writeFile(
            wav, makeWav(48000, 2, 16, 30000 + 10000 * static_cast<size_t>(link),
                         [&](size_t i, int ch) { return sourceSample(i, ch + 2 * link, 48000); })));
        ASSERT_TRUE(run("opusenc --quiet --serial " + std::to_string(21 + link) + " " +
                        quoted(wav) + " " + quoted(opus)));
        const std::vector<uint8_t> bytes = readFile(opus);
        chained.insert(chained.end(), bytes.begin(), bytes.end());
    }
    const std::string path = dir.file("chained.opus");
    const std::string reference = dir.file("reference.wav");
    ASSERT_TRUE(cadenzo::testing::writeFile(path, chained));
    ASSERT_TRUE(
        run("opusdec --quiet --rate 48000 --no-dither " + quoted(path) + " " + quoted(reference)));
    const Pcm want = wavAs16Bits(readFile(reference));
    ASSERT_EQ(want.channels, 2);
    const HSTREAM h = open(chained);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_StreamGetLength(h), want.frames() * 4);
    EXPECT_TRUE(decodeAll(h) == want.samples);
    EXPECT_TRUE(BASS_StreamFree(h));
}

// The bound above is tight enough to see the faults a decoder of Opus could
// make: the engine's own decoding, spoilt each way, falls far below it.
TEST_F(LosslessAndOpusFiles, OpusBoundCatchesFaults) {
    const Case stereo{"opus_stereo_48k", Kind::Opus, 2, 16, 48000, 70000, Extra::None, "a.opus"};
    const Case surround{
        "opus_5_1_from_24_96k", Kind::Opus, 6, 24, 96000, 60000, Extra::None, "a.opus"};
    const Case gained{"opus_output_gain", Kind::Opus, 2, 16, 48000, 30000,
                      Extra::OutputGain,  "a.opus"};
    const double gain = std::pow(10.0, kHeaderGain / 256.0 / 20);
    struct Row {
        const char* name;
        const Case& file;
        // Spoils the decoded samples of `channels` interleaved channels.
        void (*spoil)(std::vector<int16_t>&, int channels, double gain);
    };
    const Row rows[] = {
        {"a sample late", stereo,
         [](std::vector<int16_t>& s, int channels, double) {
             s.insert(s.begin(), static_cast<size_t>(channels), int16_t{0});
             s.resize(s.size() - static_cast<size_t>(channels));
         }},
        {"a sample early", stereo,
         [](std::vector<int16_t>& s, int channels, double) {
             s.erase(s.begin(), s.begin() + channels);
             s.resize(s.size() + static_cast<size_t>(channels), 0);
         }},
        {"the header gain left out", gained,
         [](std::vector<int16_t>& s, int, double g) {
             for (int16_t& v : s)
                 v = static_cast<int16_t>(std::lrint(std::clamp(v / g, -32768.0, 32767.0)));
         }},
        {"the header gain applied twice", gained,
         [](std::vector<int16_t>& s, int, double g) {
             for (int16_t& v : s)
                 v = static_cast<int16_t>(std::lrint(v * g));
         }},
        {"front left and right swapped", stereo,
         [](std::vector<int16_t>& s, int channels, double) {
             for (size_t f = 0; f + 1 < s.size(); f += static_cast<size_t>(channels))
                 std::swap(s[f], s[f + 1]);
         }},
        {"centre and LFE in the Vorbis order", surround,
         [](std::vector<int16_t>& s, int channels, double) {
             for (size_t f = 0; f + 3 < s.size(); f += static_cast<size_t>(channels))
                 std::swap(s[f + 2], s[f + 3]);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Encoded& e = encoded(row.file);
        if (!e.skip.empty())
            GTEST_SKIP() << e.skip;
        ASSERT_TRUE(e.error.empty()) << e.error;
        const HSTREAM h = open(e.bytes);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        std::vector<int16_t> got = decodeAll(h);
        EXPECT_TRUE(BASS_StreamFree(h));
        ASSERT_GE(snrDb(e.reference.samples, got), kOpusSnrDb) << "the engine itself";
        row.spoil(got, e.reference.channels, gain);
        EXPECT_LT(snrDb(e.reference.samples, got), 40.0);
    }
}

// A rate above what the engine's channels take is refused with the format
// error rather than played at a wrong speed.
TEST_F(LosslessAndOpusFiles, FlacAboveTheChannelRateIsRefused) {
    const Case fast{"flac_384k", Kind::Flac, 2, 16, 384000, 4000, Extra::None, "a.flac"};
    const Encoded& e = encoded(fast);
    if (!e.skip.empty())
        GTEST_SKIP() << e.skip;
    ASSERT_TRUE(e.error.empty()) << e.error;
    EXPECT_EQ(open(e.bytes), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FORMAT);
}

} // namespace
