// MPEG-4 audio (AAC-LC and ALAC in .m4a) through the engine's C names,
// against ffmpeg's own decoding of the same files. The files are made here,
// from WAVs this test writes, by ffmpeg's AAC and ALAC encoders: the engine
// must give the source's length (the AAC priming dropped and the padding cut
// by the edit list), ffmpeg's samples, and the same samples after a seek as
// when playing through.
#include "EngineTestSupport.h"
#include "FileTestSupport.h"
#include "mediainfo/Mp4Info.h"
#include "mediainfo/StreamInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <random>

using namespace enginetest;

namespace {

constexpr int64_t kAacFrame = 1024;

struct Mp4Case {
    const char* name;
    bool alac;
    uint32_t rate;
    uint16_t channels;
    int bits; // of the source WAV, and of ALAC's samples
    size_t frames;
    // Extra ffmpeg options for the output file.
    const char* options;
    // False where the AAC encoder used noise substitution: the decoder's
    // noise differs after a seek, so the samples there are compared within
    // a bound instead.
    bool exactSeeks;
};

void PrintTo(const Mp4Case& c, std::ostream* os) {
    *os << c.name;
}

// Two tones per channel, different in every channel, one of them high
// enough that a sample's slip or a channel swapped shows at once.
double sourceSample(const Mp4Case& c, size_t frame, int channel) {
    const double t = static_cast<double>(frame) / c.rate;
    const double low = 220.0 * (channel + 1);
    const double high = 3000.0 + 700.0 * channel;
    return 0.4 * std::sin(2 * M_PI * low * t) + 0.2 * std::sin(2 * M_PI * high * t);
}

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<int16_t> readS16(const std::string& path) {
    std::string bytes = cadenzo::testing::readFile(path);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

const Mp4Case kCases[] = {
    {"aac_stereo_44k", false, 44100, 2, 16, 66150, "-aac_pns 0", true},
    {"aac_mono_48k", false, 48000, 1, 16, 60000, "-aac_pns 0", true},
    {"aac_5_1_48k", false, 48000, 6, 16, 50000, "-aac_pns 0", true},
    {"aac_stereo_96k", false, 96000, 2, 16, 100000, "-aac_pns 0", true},
    {"aac_moov_first", false, 44100, 2, 16, 50000, "-aac_pns 0 -movflags +faststart", true},
    {"aac_noise_substitution", false, 44100, 2, 16, 66150, "", false},
    {"aac_short", false, 44100, 2, 16, 300, "-aac_pns 0", true},
    {"aac_cover_and_large_tags", false, 44100, 2, 16, 40000, "-aac_pns 0", true},
    // No edit list: the priming and padding are decoded as samples.
    {"aac_without_edit_list", false, 44100, 2, 16, 66150,
     "-aac_pns 0 -use_editlist 0 -metadata title=Unedited", true},
    {"alac16_stereo_44k", true, 44100, 2, 16, 66150, "", true},
    {"alac16_mono_48k", true, 48000, 1, 16, 30000, "", true},
    {"alac24_stereo_96k", true, 96000, 2, 24, 100000, "", true},
    {"alac24_5_1_48k", true, 48000, 6, 24, 40000, "", true},
    {"alac24_stereo_192k", true, 192000, 2, 24, 100000, "-movflags +faststart", true},
    {"alac16_short", true, 44100, 2, 16, 300, "", true},
    {"alac16_cover_and_large_tags", true, 44100, 2, 16, 40000, "", true},
};

// The frames the engine gives: the source's, and without an edit list the
// encoder's priming frame before them.
int64_t presentedFrames(const Mp4Case& c) {
    const bool unedited = std::strstr(c.options, "use_editlist 0") != nullptr;
    return static_cast<int64_t>(c.frames) + (unedited ? kAacFrame : 0);
}

// Every case's file and ffmpeg's decoding of it, made on first use.
class Mp4Files {
public:
    static Mp4Files& instance() {
        static Mp4Files files;
        return files;
    }

    // The .m4a's path; empty when ffmpeg could not make it.
    std::string m4a(const Mp4Case& c) {
        return make(c) ? folder_.file(std::string(c.name) + ".m4a") : "";
    }
    std::vector<int16_t> reference(const Mp4Case& c) {
        return readS16(folder_.file(std::string(c.name) + ".s16"));
    }
    static constexpr const char* kTitle = "Tone Study";
    static std::string longComment() { return std::string(70000, 'c'); }

private:
    bool make(const Mp4Case& c) {
        auto known = made_.find(c.name);
        if (known != made_.end())
            return known->second;
        const std::string base = folder_.file(c.name);
        bool ok = cadenzo::testing::writeFile(
            base + ".wav", makeWav(c.rate, c.channels, c.bits, c.frames,
                                   [&](size_t i, int ch) { return sourceSample(c, i, ch); }));
        std::string inputs = "-i " + base + ".wav";
        std::string maps;
        if (std::strstr(c.name, "cover") != nullptr) {
            // A picture stream and a 70 kB comment among the tags.
            ok = ok && run("ffmpeg -v error -y -f lavfi -i color=red:s=300x300 -frames:v 1 " +
                           base + ".png");
            cadenzo::testing::writeFile(base + ".txt",
                                        ";FFMETADATA1\ntitle=" + std::string(kTitle) +
                                            "\ncomment=" + longComment() + "\n");
            inputs += " -i " + base + ".png -i " + base + ".txt";
            maps = " -map 0:a -map 1:v -map_metadata 2 -c:v copy -disposition:v attached_pic";
        }
        const std::string codec =
            c.alac ? "-c:a alac" + std::string(c.bits == 24 ? " -sample_fmt s32p" : "")
                   : "-c:a aac -b:a 128k";
        ok = ok && run("ffmpeg -v error -y " + inputs + maps + " " + codec + " " + c.options + " " +
                       base + ".m4a");
        ok = ok && run("ffmpeg -v error -y -i " + base + ".m4a -map 0:a -f s16le " + base + ".s16");
        made_[c.name] = ok;
        return ok;
    }

    cadenzo::testing::TempFolder folder_;
    std::map<std::string, bool> made_;
};

class Mp4Decoding : public ::testing::TestWithParam<Mp4Case> {
protected:
    void TearDown() override { BASS_Free(); }
};

TEST_P(Mp4Decoding, GivesTheSourceLengthAndFfmpegsSamples) {
    const Mp4Case& c = GetParam();
    const std::string path = Mp4Files::instance().m4a(c);
    ASSERT_FALSE(path.empty()) << "ffmpeg could not make the file";
    const std::vector<int16_t> reference = Mp4Files::instance().reference(c);
    const int64_t referenceFrames = static_cast<int64_t>(reference.size()) / c.channels;
    // ffmpeg keeps AAC's padding to the end of the last frame; ALAC holds
    // exactly the source. Without an edit list the priming frame stays too,
    // and the track's duration is the priming and the source.
    const int64_t frames = presentedFrames(c);
    if (c.alac)
        EXPECT_EQ(referenceFrames, frames);
    else
        EXPECT_TRUE(referenceFrames >= frames && referenceFrames - frames < kAacFrame)
            << referenceFrames;

    HSTREAM h = BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE_ONLY);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    uint32_t rate = 0, volume = 0;
    int pan = 0;
    ASSERT_TRUE(BASS_ChannelGetAttributes(h, &rate, &volume, &pan));
    EXPECT_EQ(rate, c.rate);
    const int64_t frameBytes = 2 * c.channels;
    EXPECT_EQ(BASS_StreamGetLength(h), frames * frameBytes);
    const std::vector<int16_t> pcm = decodeAll(h);
    ASSERT_EQ(static_cast<int64_t>(pcm.size()), frames * c.channels);
    // The same decoder as ffmpeg's and the same rounding to 16 bits: the
    // samples are equal, lossy or not.
    size_t mismatches = 0;
    for (size_t i = 0; i < pcm.size(); ++i) {
        if (pcm[i] != reference[i] && mismatches++ == 0)
            ADD_FAILURE() << "sample " << i << ": " << pcm[i] << " instead of " << reference[i];
    }
    EXPECT_EQ(mismatches, 0u);
    if (c.alac) {
        // Lossless: the source itself, cut to 16 bits as WAV data is.
        const std::vector<uint8_t> wav =
            makeWav(c.rate, c.channels, c.bits, c.frames,
                    [&](size_t i, int ch) { return sourceSample(c, i, ch); });
        HSTREAM source = BASS_StreamCreateFile(
            1, wav.data(), 0, static_cast<BASS_BYTES>(wav.size()), BASS_STREAM_DECODE_ONLY);
        ASSERT_NE(source, 0u);
        EXPECT_TRUE(decodeAll(source) == pcm);
        BASS_StreamFree(source);
    }
    BASS_StreamFree(h);
}

TEST_P(Mp4Decoding, SeeksLandOnTheAskedSample) {
    const Mp4Case& c = GetParam();
    const std::string path = Mp4Files::instance().m4a(c);
    ASSERT_FALSE(path.empty());
    // From memory this time, the other way a stream is opened.
    const std::vector<uint8_t> bytes = readFile(path);
    HSTREAM h = BASS_StreamCreateFile(1, bytes.data(), 0, static_cast<BASS_BYTES>(bytes.size()),
                                      BASS_STREAM_DECODE_ONLY);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    const std::vector<int16_t> all = decodeAll(h);
    const int64_t channels = c.channels;
    const int64_t frames = static_cast<int64_t>(all.size()) / channels;
    const int64_t frameBytes = 2 * channels;
    ASSERT_EQ(frames, presentedFrames(c));
    // Ten targets: inside the first frames (where the priming was), on and
    // beside frame boundaries, the middle, the very end.
    const int64_t targets[] = {
        1,          kAacFrame - 1, kAacFrame,          4095,
        frames / 3, frames / 2,    2 * frames / 3 + 7, frames - kAacFrame - 1,
        frames - 3, frames - 1};
    for (int64_t target : targets) {
        if (target <= 0 || target >= frames)
            continue;
        SCOPED_TRACE("seek to frame " + std::to_string(target));
        ASSERT_TRUE(BASS_ChannelSetPosition(h, target * frameBytes)) << BASS_ErrorGetCode();
        EXPECT_EQ(BASS_ChannelGetPosition(h), target * frameBytes);
        std::vector<int16_t> piece(static_cast<size_t>(3000 * channels));
        int32_t got = BASS_ChannelGetData(h, piece.data(),
                                          static_cast<uint32_t>(piece.size() * sizeof(int16_t)));
        const int64_t expected = std::min<int64_t>(3000, frames - target) * channels;
        ASSERT_EQ(got / 2, expected);
        const int16_t* want = all.data() + target * channels;
        if (c.exactSeeks) {
            EXPECT_TRUE(std::equal(piece.begin(), piece.begin() + expected, want));
        } else {
            // The substituted noise is far below the tones (at most a few
            // hundred steps); a slip of one sample moves the 3 kHz tone's
            // samples by up to about 2800.
            int worst = 0;
            for (int64_t k = 0; k < expected; ++k)
                worst = std::max(worst, std::abs(piece[static_cast<size_t>(k)] - want[k]));
            EXPECT_LE(worst, 500);
        }
    }
    EXPECT_TRUE(BASS_ChannelSetPosition(h, frames * frameBytes)) << "the end itself is a position";
    EXPECT_FALSE(BASS_ChannelSetPosition(h, (frames + 1) * frameBytes));
    BASS_StreamFree(h);
}

INSTANTIATE_TEST_SUITE_P(Files, Mp4Decoding, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

const Mp4Case& caseNamed(const char* name) {
    return *std::find_if(std::begin(kCases), std::end(kCases),
                         [&](const Mp4Case& c) { return std::strcmp(c.name, name) == 0; });
}

class Mp4Input : public ::testing::Test {
protected:
    void TearDown() override { BASS_Free(); }

    static HSTREAM openMemory(const std::vector<uint8_t>& bytes) {
        return BASS_StreamCreateFile(1, bytes.data(), 0, static_cast<BASS_BYTES>(bytes.size()),
                                     BASS_STREAM_DECODE_ONLY);
    }

    // Opens `bytes` or sees it refused with a code for damage; decodes what
    // there is, seeks into the middle and decodes again.
    static void decodesOrIsRefused(const std::vector<uint8_t>& bytes) {
        HSTREAM h = openMemory(bytes);
        if (h == 0) {
            const int code = BASS_ErrorGetCode();
            EXPECT_TRUE(code == BASS_ERROR_FILE_FORMAT || code == BASS_ERROR_FILE_DAMAGED ||
                        code == BASS_ERROR_CODEC || code == BASS_ERROR_FORMAT)
                << code;
            return;
        }
        const BASS_BYTES length = BASS_StreamGetLength(h);
        const std::vector<int16_t> pcm = decodeAll(h);
        EXPECT_LE(static_cast<BASS_BYTES>(pcm.size() * 2), length);
        if (length > 64 && BASS_ChannelSetPosition(h, length / 2 - (length / 2) % 64))
            decodeAll(h);
        EXPECT_TRUE(BASS_StreamFree(h));
    }
};

TEST_F(Mp4Input, TagsListTheMetadata) {
    const Mp4Case& c = caseNamed("aac_cover_and_large_tags");
    const std::string path = Mp4Files::instance().m4a(c);
    ASSERT_FALSE(path.empty());
    HSTREAM h = BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE_ONLY);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    std::vector<std::string> tags;
    for (const char* tag = BASS_StreamGetTags(h, BASS_TAG_META); tag != nullptr && *tag != '\0';
         tag += std::strlen(tag) + 1)
        tags.emplace_back(tag);
    EXPECT_NE(std::find(tags.begin(), tags.end(), "title=" + std::string(Mp4Files::kTitle)),
              tags.end());
    EXPECT_NE(std::find(tags.begin(), tags.end(), "comment=" + Mp4Files::longComment()),
              tags.end());
    BASS_StreamFree(h);
}

// `bytes` with the iTunes encoder's gapless tag added to the metadata list
// (moov/udta/meta/ilst) of a file whose index comes after its data, so no
// chunk moves.
std::vector<uint8_t> withGaplessTag(std::vector<uint8_t> bytes, uint32_t priming, uint32_t padding,
                                    uint64_t samples) {
    auto be32 = [&](size_t at) {
        return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) |
               (uint32_t(bytes[at + 2]) << 8) | bytes[at + 3];
    };
    auto atom = [](const char* type, const std::string& body) {
        const uint32_t size = static_cast<uint32_t>(body.size() + 8);
        std::string out{char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
        return out + std::string(type, 4) + body;
    };
    char value[128];
    std::snprintf(value, sizeof value, " 00000000 %08X %08X %016llX", priming, padding,
                  static_cast<unsigned long long>(samples));
    const std::string zero(4, '\0');
    const std::string tag =
        atom("----", atom("mean", zero + "com.apple.iTunes") + atom("name", zero + "iTunSMPB") +
                         atom("data", std::string("\0\0\0\1", 4) + zero + value));
    // The chain of boxes down to the list; `meta` has four bytes of version
    // and flags before its children.
    std::vector<size_t> chain;
    size_t begin = 0, end = bytes.size();
    for (const char* type : {"moov", "udta", "meta", "ilst"}) {
        size_t at = begin;
        while (at + 8 <= end && std::memcmp(bytes.data() + at + 4, type, 4) != 0)
            at += be32(at);
        if (at + 8 > end)
            return {};
        chain.push_back(at);
        begin = at + 8 + (std::strcmp(type, "meta") == 0 ? 4 : 0);
        end = at + be32(at);
    }
    bytes.insert(bytes.begin() + static_cast<long>(end), tag.begin(), tag.end());
    for (size_t at : chain) {
        const uint32_t size = be32(at) + static_cast<uint32_t>(tag.size());
        for (int k = 0; k < 4; ++k)
            bytes[at + static_cast<size_t>(k)] = static_cast<uint8_t>(size >> (24 - 8 * k));
    }
    return bytes;
}

// Without an edit list, the encoder's tag says what to drop at the start
// (as ffmpeg does) and where the track ends (which ffmpeg leaves).
TEST_F(Mp4Input, TheEncodersGaplessTagTrimsAFileWithoutAnEditList) {
    const Mp4Case& c = caseNamed("aac_without_edit_list");
    const std::string path = Mp4Files::instance().m4a(c);
    ASSERT_FALSE(path.empty());
    const int64_t frames = static_cast<int64_t>(c.frames);
    const int64_t padded = (frames + 2 * kAacFrame - 1) / kAacFrame * kAacFrame;
    const std::vector<uint8_t> tagged = withGaplessTag(
        readFile(path), kAacFrame, static_cast<uint32_t>(padded - frames - kAacFrame),
        static_cast<uint64_t>(frames));
    ASSERT_FALSE(tagged.empty()) << "no metadata list to add the tag to";
    cadenzo::testing::TempFolder folder;
    ASSERT_TRUE(cadenzo::testing::writeFile(folder.file("tagged.m4a"), tagged));
    ASSERT_TRUE(run("ffmpeg -v error -i " + folder.file("tagged.m4a") + " -f s16le " +
                    folder.file("tagged.s16")));
    const std::vector<int16_t> reference = readS16(folder.file("tagged.s16"));
    const int64_t referenceFrames = static_cast<int64_t>(reference.size()) / c.channels;
    EXPECT_TRUE(referenceFrames >= frames && referenceFrames - frames < kAacFrame)
        << referenceFrames;

    HSTREAM h = openMemory(tagged);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_StreamGetLength(h), static_cast<BASS_BYTES>(frames * 2 * c.channels));
    const std::vector<int16_t> pcm = decodeAll(h);
    ASSERT_EQ(static_cast<int64_t>(pcm.size()), frames * c.channels);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), reference.begin()));
    BASS_StreamFree(h);
}

// An edit that starts inside a frame: the frame's samples before it are
// dropped by the frames' times, as ffmpeg drops them by its count.
TEST_F(Mp4Input, AnEditStartingInsideAFrameDropsThatFramesHead) {
    const Mp4Case& c = caseNamed("aac_stereo_44k");
    const std::string path = Mp4Files::instance().m4a(c);
    ASSERT_FALSE(path.empty());
    std::vector<uint8_t> bytes = readFile(path);
    // elst: size, type, version and flags, one entry: its duration, then its
    // media time, from the encoder's 1024 to 1500.
    const auto at =
        std::search(bytes.begin(), bytes.end(), std::begin("elst"), std::begin("elst") + 4);
    ASSERT_NE(at, bytes.end());
    const size_t mediaTime = static_cast<size_t>(at - bytes.begin()) + 16;
    ASSERT_EQ(bytes[mediaTime + 2], 0x04); // 1024
    constexpr int64_t kStart = 1500;
    bytes[mediaTime + 2] = kStart >> 8;
    bytes[mediaTime + 3] = kStart & 0xFF;
    cadenzo::testing::TempFolder folder;
    ASSERT_TRUE(cadenzo::testing::writeFile(folder.file("late.m4a"), bytes));
    ASSERT_TRUE(run("ffmpeg -v error -i " + folder.file("late.m4a") + " -f s16le " +
                    folder.file("late.s16")));
    const std::vector<int16_t> reference = readS16(folder.file("late.s16"));
    const std::vector<int16_t> whole = Mp4Files::instance().reference(c);

    HSTREAM h = openMemory(bytes);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    // The edit plays the media to its end, 476 samples fewer than before.
    const int64_t frames = static_cast<int64_t>(c.frames) - (kStart - kAacFrame);
    EXPECT_EQ(BASS_StreamGetLength(h), static_cast<BASS_BYTES>(frames * 2 * c.channels));
    const std::vector<int16_t> pcm = decodeAll(h);
    BASS_StreamFree(h);
    ASSERT_EQ(static_cast<int64_t>(pcm.size()), frames * c.channels);
    ASSERT_GE(reference.size(), pcm.size());
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), reference.begin()));
    // And they are the unedited decoding's from its sample 476 on.
    EXPECT_TRUE(
        std::equal(pcm.begin(), pcm.end(), whole.begin() + (kStart - kAacFrame) * c.channels));
}

// Cut at many points, with the index before and after the data: each piece
// opens and ends cleanly or is refused with a code.
TEST_F(Mp4Input, TruncatedFilesEndCleanly) {
    for (const char* name :
         {"aac_stereo_44k", "aac_moov_first", "alac16_stereo_44k", "alac24_stereo_192k"}) {
        const std::string path = Mp4Files::instance().m4a(caseNamed(name));
        ASSERT_FALSE(path.empty());
        const std::vector<uint8_t> whole = readFile(path);
        for (size_t cut : {size_t{4}, size_t{8}, size_t{24}, size_t{40}, size_t{100}, size_t{1000},
                           whole.size() / 4, whole.size() / 2, whole.size() - 500,
                           whole.size() - 40, whole.size() - 1}) {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(cut));
            decodesOrIsRefused(std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)));
        }
        // With the index first, a file cut in its data opens and plays up
        // to the cut.
        if (std::strstr(name, "moov_first") != nullptr || std::strstr(name, "192k") != nullptr) {
            std::vector<uint8_t> half(whole.begin(), whole.begin() + long(whole.size() / 2));
            HSTREAM h = openMemory(half);
            ASSERT_NE(h, 0u) << name;
            const size_t decoded = decodeAll(h).size();
            EXPECT_GT(decoded, 0u);
            EXPECT_LT(static_cast<BASS_BYTES>(decoded * 2), BASS_StreamGetLength(h));
            BASS_StreamFree(h);
        }
    }
}

// Bytes overwritten at random (the same every run), in the boxes at the
// start and anywhere.
TEST_F(Mp4Input, CorruptedFilesEndCleanly) {
    std::mt19937 random(4321);
    for (const char* name : {"aac_stereo_44k", "aac_moov_first", "alac16_stereo_44k"}) {
        const std::string path = Mp4Files::instance().m4a(caseNamed(name));
        ASSERT_FALSE(path.empty());
        const std::vector<uint8_t> whole = readFile(path);
        for (int variant = 0; variant < 30; ++variant) {
            SCOPED_TRACE(std::string(name) + " variant " + std::to_string(variant));
            std::vector<uint8_t> bytes = whole;
            const size_t span = variant < 10 ? std::min<size_t>(bytes.size(), 800) : bytes.size();
            for (int n = 0; n < 1 + variant % 8; ++n)
                bytes[random() % span] = static_cast<uint8_t>(random());
            decodesOrIsRefused(bytes);
        }
        // The index's tail overwritten as a whole, wherever it is.
        std::vector<uint8_t> bytes = whole;
        std::fill(bytes.end() - 600, bytes.end(), uint8_t{0xFF});
        decodesOrIsRefused(bytes);
    }
}

// Recognised by content alone; a file with no usable audio track is refused
// as one, not handed to the MPEG audio decoder.
TEST_F(Mp4Input, ContentIsRecognisedByItsBoxes) {
    auto box = [](const char* type, const std::vector<uint8_t>& body) {
        const uint32_t size = static_cast<uint32_t>(body.size() + 8);
        std::vector<uint8_t> out(size);
        for (int k = 0; k < 4; ++k) {
            out[static_cast<size_t>(k)] = static_cast<uint8_t>(size >> (24 - 8 * k));
            out[static_cast<size_t>(4 + k)] = static_cast<uint8_t>(type[k]);
        }
        std::copy(body.begin(), body.end(), out.begin() + 8);
        return out;
    };
    const std::vector<uint8_t> ftypOnly = box("ftyp", {'M', '4', 'A', ' ', 0, 0, 0, 0});
    const std::vector<uint8_t> emptyMoov = box("moov", {});
    std::vector<uint8_t> freeThenMoov = box("free", std::vector<uint8_t>(100, 0));
    freeThenMoov.insert(freeThenMoov.end(), emptyMoov.begin(), emptyMoov.end());
    const std::vector<uint8_t> freeOnly = box("free", std::vector<uint8_t>(100, 0));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int error;
    };
    const Case cases[] = {
        {"ftyp and nothing else", ftypOnly, BASS_ERROR_FILE_DAMAGED},
        {"a moov without tracks", emptyMoov, BASS_ERROR_FILE_DAMAGED},
        {"a moov after another box", freeThenMoov, BASS_ERROR_FILE_DAMAGED},
        {"boxes but no moov", freeOnly, BASS_ERROR_FILE_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(openMemory(c.bytes), 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), c.error);
    }
    // A file whose first box is another kind than `ftyp` still opens.
    const std::string path = Mp4Files::instance().m4a(caseNamed("aac_moov_first"));
    ASSERT_FALSE(path.empty());
    std::vector<uint8_t> noFtyp = readFile(path);
    ASSERT_EQ(std::memcmp(noFtyp.data() + 4, "ftyp", 4), 0);
    std::memcpy(noFtyp.data() + 4, "free", 4);
    HSTREAM h = openMemory(noFtyp);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_StreamGetLength(h), BASS_BYTES{50000 * 4});
    BASS_StreamFree(h);
}

// ------------------------------------------------------------------ HE-AAC
//
// Debian has no HE-AAC encoder, so each file is AAC-LC made by ffmpeg at the
// core's rate, its AudioSpecificConfig rewritten to signal SBR at the doubled
// rate by tests/data/media/signal-he-aac.py, with the sample entry's rate,
// the media time scale, the frame durations and the edit's start made what
// real HE-AAC files carry. The frames hold no SBR data, so the decoder
// outputs the core band upsampled: 2048 samples a frame at the doubled rate,
// after the SBR filter banks' delay; the HE-AAC path from the rate to
// seeking, for real.

struct HeAacCase {
    const char* name;
    uint32_t coreRate;
    uint16_t coreChannels;
    bool explicitSignalling; // object type 5 or 29; else AAC-LC and the 0x2B7 extension
    // The media's times at the core's rate (1024 a frame), as the iTunes
    // family writes them; else at the output rate (2048 a frame), as
    // ffmpeg's own writer does.
    bool coreTimescale;
    bool ps;             // parametric stereo signalled
    const char* options; // ffmpeg's, for the AAC-LC file
};

void PrintTo(const HeAacCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr int64_t kHeAacFrame = 2048;
// Source frames at the core's rate: not a whole number of frames.
constexpr size_t kHeAacCoreFrames = 33075;
// What the SBR filter banks delay the core by, in output samples (481 at
// the core's rate): no encoder's edit includes it.
constexpr int64_t kSbrDelay = 962;

const HeAacCase kHeAacCases[] = {
    {"explicit_core_timescale", 22050, 2, true, true, false, ""},
    {"explicit_output_timescale", 24000, 2, true, false, false, ""},
    {"backward_core_timescale_moov_first", 22050, 2, false, true, false, "-movflags +faststart"},
    {"backward_output_timescale_mono", 24000, 1, false, false, false, ""},
    {"parametric_stereo_core_timescale", 22050, 1, true, true, true, ""},
    {"parametric_stereo_backward_output_timescale", 24000, 1, false, false, true, ""},
};

// What the decoder gives: a mono core always as two channels, as parametric
// stereo may be signalled inside the frames alone.
int decodedChannels(const HeAacCase& c) {
    return c.coreChannels == 1 ? 2 : c.coreChannels;
}

int64_t heAacOutputFrames() {
    return 2 * static_cast<int64_t>(kHeAacCoreFrames);
}

// sourceSample's tones, at any time.
double heAacSource(double seconds, int channel) {
    const double low = 220.0 * (channel + 1);
    const double high = 3000.0 + 700.0 * channel;
    return 0.4 * std::sin(2 * M_PI * low * seconds) + 0.2 * std::sin(2 * M_PI * high * seconds);
}

class HeAacFiles {
public:
    static HeAacFiles& instance() {
        static HeAacFiles files;
        return files;
    }

    // The HE-AAC file; empty when it could not be made.
    std::string m4a(const HeAacCase& c) { return make(c) ? path(c, ".m4a") : ""; }
    // ffmpeg's decoding of the file, and of its twin with the media's times
    // at the core's rate (the same frames, signalling and edit).
    std::vector<int16_t> ffmpegDecoding(const HeAacCase& c) { return readS16(path(c, ".s16")); }
    std::vector<int16_t> twinDecoding(const HeAacCase& c) { return readS16(path(c, "-twin.s16")); }

private:
    std::string path(const HeAacCase& c, const char* suffix) {
        return folder_.file(std::string(c.name) + suffix);
    }

    bool make(const HeAacCase& c) {
        auto known = made_.find(c.name);
        if (known != made_.end())
            return known->second;
        const std::string lc = path(c, "-lc.m4a");
        const std::string signal = "python3 " + std::string(CADENZO_MEDIA_DIR) +
                                   "/signal-he-aac.py --signalling " +
                                   (c.explicitSignalling ? "explicit" : "backward") +
                                   (c.ps ? " --ps" : "") + " --timescale ";
        bool ok = cadenzo::testing::writeFile(
            path(c, ".wav"),
            makeWav(c.coreRate, c.coreChannels, 16, kHeAacCoreFrames, [&](size_t i, int ch) {
                return heAacSource(static_cast<double>(i) / c.coreRate, ch);
            }));
        ok = ok && run("ffmpeg -v error -y -i " + path(c, ".wav") +
                       " -c:a aac -b:a 96k -aac_pns 0 " + c.options + " " + lc);
        ok = ok &&
             run(signal + (c.coreTimescale ? "core " : "output ") + lc + " " + path(c, ".m4a"));
        ok = ok && run(signal + "core " + lc + " " + path(c, "-twin.m4a"));
        ok = ok && run("ffmpeg -v error -y -i " + path(c, ".m4a") + " -f s16le " + path(c, ".s16"));
        ok = ok && run("ffmpeg -v error -y -i " + path(c, "-twin.m4a") + " -f s16le " +
                       path(c, "-twin.s16"));
        made_[c.name] = ok;
        return ok;
    }

    cadenzo::testing::TempFolder folder_;
    std::map<std::string, bool> made_;
};

class HeAacDecoding : public ::testing::TestWithParam<HeAacCase> {
protected:
    void TearDown() override { BASS_Free(); }
};

// Signal to noise of `decoded` against the source's tones `delay` output
// frames later, in dB, from a tenth of a second on.
double snrAgainstSource(const HeAacCase& c, const std::vector<int16_t>& decoded, int64_t delay) {
    const int channels = decodedChannels(c);
    const int64_t frames = static_cast<int64_t>(decoded.size()) / channels;
    const double rate = 2.0 * c.coreRate;
    double signal = 0, noise = 0;
    for (int64_t i = static_cast<int64_t>(rate / 10); i < frames; ++i) {
        for (int ch = 0; ch < channels; ++ch) {
            // A mono core is on both channels.
            const double want = 32767.0 * heAacSource(static_cast<double>(i - delay) / rate,
                                                      c.coreChannels == 1 ? 0 : ch);
            const double got = decoded[static_cast<size_t>(i * channels + ch)];
            signal += want * want;
            noise += (got - want) * (got - want);
        }
    }
    return 10 * std::log10(signal / std::max(noise, 1e-9));
}

TEST_P(HeAacDecoding, DecodesTheSourceAtTheDoubledRate) {
    const HeAacCase& c = GetParam();
    const std::string path = HeAacFiles::instance().m4a(c);
    ASSERT_FALSE(path.empty()) << "ffmpeg or the rewrite could not make the file";
    const int channels = decodedChannels(c);
    const int64_t frames = heAacOutputFrames();

    HSTREAM h = BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE_ONLY);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    uint32_t rate = 0, volume = 0;
    int pan = 0;
    ASSERT_TRUE(BASS_ChannelGetAttributes(h, &rate, &volume, &pan));
    EXPECT_EQ(rate, 2 * c.coreRate);
    // The edit presents the source's length, at the doubled rate.
    EXPECT_EQ(BASS_StreamGetLength(h), frames * 2 * channels);
    const std::vector<int16_t> pcm = decodeAll(h);
    BASS_StreamFree(h);
    ASSERT_EQ(static_cast<int64_t>(pcm.size()), frames * channels);

    // ffmpeg decodes the core-rate twin right: the edit's start doubled.
    // The same samples, and the padding to the end of the last frame after
    // them.
    const std::vector<int16_t> twin = HeAacFiles::instance().twinDecoding(c);
    const int64_t twinFrames = static_cast<int64_t>(twin.size()) / channels;
    ASSERT_TRUE(twinFrames >= frames && twinFrames - frames < kHeAacFrame) << twinFrames;
    size_t mismatches = 0;
    for (size_t i = 0; i < pcm.size(); ++i) {
        if (pcm[i] != twin[i] && mismatches++ == 0)
            ADD_FAILURE() << "sample " << i << ": " << pcm[i] << " instead of " << twin[i];
    }
    EXPECT_EQ(mismatches, 0u);

    // The source, behind the filter banks' delay: a frame too many or too
    // few dropped at the start leaves no likeness (below 0 dB).
    EXPECT_GE(snrAgainstSource(c, pcm, kSbrDelay), 20.0);
    EXPECT_LT(snrAgainstSource(c, pcm, kSbrDelay + kHeAacFrame), 0.0);

    const std::vector<int16_t> own = HeAacFiles::instance().ffmpegDecoding(c);
    if (c.coreTimescale) {
        EXPECT_TRUE(own == twin);
    } else {
        // ffmpeg 5.1 doubles the edit's start under SBR whatever the time
        // scale, so with the media's times at the output rate it drops one
        // frame too many: its decoding is ours from frame 2048 on.
        ASSERT_EQ(static_cast<int64_t>(own.size()), (twinFrames - kHeAacFrame) * channels);
        EXPECT_TRUE(std::equal(own.begin(), own.end(), twin.begin() + kHeAacFrame * channels));
    }
}

TEST_P(HeAacDecoding, SeeksLandOnTheAskedSample) {
    const HeAacCase& c = GetParam();
    const std::string path = HeAacFiles::instance().m4a(c);
    ASSERT_FALSE(path.empty());
    const std::vector<uint8_t> bytes = readFile(path);
    HSTREAM h = BASS_StreamCreateFile(1, bytes.data(), 0, static_cast<BASS_BYTES>(bytes.size()),
                                      BASS_STREAM_DECODE_ONLY);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    const std::vector<int16_t> all = decodeAll(h);
    const int64_t channels = decodedChannels(c);
    const int64_t frames = static_cast<int64_t>(all.size()) / channels;
    const int64_t frameBytes = 2 * channels;
    ASSERT_EQ(frames, heAacOutputFrames());
    // Inside the first frames (where the priming was), on and beside frame
    // boundaries, past the seek's preroll, the middle, the very end.
    const int64_t targets[] = {
        1,          kHeAacFrame - 1, kHeAacFrame,        4 * kHeAacFrame + 1,
        frames / 3, frames / 2,      2 * frames / 3 + 7, frames - kHeAacFrame - 1,
        frames - 3, frames - 1};
    for (int64_t target : targets) {
        SCOPED_TRACE("seek to frame " + std::to_string(target));
        ASSERT_TRUE(BASS_ChannelSetPosition(h, target * frameBytes)) << BASS_ErrorGetCode();
        EXPECT_EQ(BASS_ChannelGetPosition(h), target * frameBytes);
        std::vector<int16_t> piece(static_cast<size_t>(5000 * channels));
        const int32_t got = BASS_ChannelGetData(
            h, piece.data(), static_cast<uint32_t>(piece.size() * sizeof(int16_t)));
        const int64_t expected = std::min<int64_t>(5000, frames - target) * channels;
        ASSERT_EQ(got / 2, expected);
        EXPECT_TRUE(
            std::equal(piece.begin(), piece.begin() + expected, all.data() + target * channels));
    }
    BASS_StreamFree(h);
}

// The program's reader on the same file: what the config signals.
TEST_P(HeAacDecoding, TheReaderDescribesTheSameFile) {
    const HeAacCase& c = GetParam();
    const std::string path = HeAacFiles::instance().m4a(c);
    ASSERT_FALSE(path.empty());
    cadenzo::mediainfo::TMp4Info info;
    ASSERT_TRUE(info.Read(path));
    EXPECT_EQ(info.Codec(), "AAC");
    EXPECT_EQ(info.SampleRate(), 2 * c.coreRate);
    // A mono core without parametric stereo signalled is described as mono,
    // though the decoder gives it on two channels.
    EXPECT_EQ(info.Channels(), c.ps ? 2 : c.coreChannels);
    EXPECT_TRUE(info.Sbr());
    EXPECT_EQ(info.ParametricStereo(), c.ps);
    EXPECT_EQ(info.AudioObjectType(), c.explicitSignalling ? (c.ps ? 29 : 5) : 2);
    const double seconds = static_cast<double>(kHeAacCoreFrames) / c.coreRate;
    EXPECT_NEAR(info.Duration(), seconds, 1e-9);

    cadenzo::mediainfo::TFileDescriber describer;
    cadenzo::mediainfo::TStreamInfo described;
    ASSERT_TRUE(describer.Describe(path, described));
    EXPECT_EQ(described.Codec, "AAC");
    EXPECT_EQ(described.SampleRate, 2 * c.coreRate);
    EXPECT_EQ(described.Channels, info.Channels());
    EXPECT_EQ(described.Duration, static_cast<uint32_t>(seconds * 1000));
}

INSTANTIATE_TEST_SUITE_P(Files, HeAacDecoding, ::testing::ValuesIn(kHeAacCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
