// The MPEG-4 audio reader: real files made by ffmpeg's AAC and ALAC encoders
// (tests/data/media, see make-mp4-fixtures.sh there), damaged copies of them,
// and files built box by box in memory for what the encoders do not write.

#include "mediainfo/Mp4Info.h"

#include "FileTestSupport.h"
#include "MediaBytes.h"
#include "mediainfo/StreamInfo.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

using namespace cadenzo::mediainfo;
using cadenzo::testing::readFile;
using cadenzo::testing::returnsWithin;

namespace {

using Bytes = std::vector<uint8_t>;

std::string media(const std::string& name) {
    return std::string(CADENZO_MEDIA_DIR) + "/" + name;
}

Bytes fileBytes(const std::string& name) {
    const std::string text = readFile(media(name));
    return Bytes(text.begin(), text.end());
}

void put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void put32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        b.push_back(uint8_t(v >> shift));
    }
}
void put64(Bytes& b, uint64_t v) {
    put32(b, uint32_t(v >> 32));
    put32(b, uint32_t(v));
}
void append(Bytes& b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) {
        append(b, p);
    }
    return b;
}
Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A box: 32-bit size (header included), four-character type, payload.
Bytes box(const std::string& type, const Bytes& payload) {
    Bytes b;
    put32(b, uint32_t(8 + payload.size()));
    append(b, text(type));
    append(b, payload);
    return b;
}
Bytes fullBox(const std::string& type, uint8_t version, const Bytes& payload) {
    Bytes body = {version, 0, 0, 0};
    append(body, payload);
    return box(type, body);
}
// The same box with a 64-bit size.
Bytes largeBox(const std::string& type, const Bytes& payload) {
    Bytes b;
    put32(b, 1);
    append(b, text(type));
    put64(b, 16 + payload.size());
    append(b, payload);
    return b;
}

// An esds box: ES descriptor around a decoder config descriptor around the
// AudioSpecificConfig (left out when empty).
Bytes esds(const Bytes& asc, uint32_t avgBitRate = 128000, uint8_t objectType = 0x40) {
    Bytes config = {objectType, 0x15, 0, 0, 0};
    put32(config, avgBitRate + 1000); // maximum
    put32(config, avgBitRate);
    if (!asc.empty()) {
        config.push_back(0x05);
        config.push_back(uint8_t(asc.size()));
        append(config, asc);
    }
    Bytes es = {0, 1, 0, 0x04, uint8_t(config.size())};
    append(es, config);
    Bytes body = {0x03, uint8_t(es.size())};
    append(body, es);
    return fullBox("esds", 0, body);
}

// ALAC's configuration: frame length 4096, compatible version 0, sample size,
// three tuning parameters, channels, maximum run, two zero sizes, the rate.
Bytes alacCookie(uint8_t bits, uint8_t channels, uint32_t rate) {
    Bytes c = {0, 0, 0x10, 0, 0, bits, 40, 10, 14, channels, 0, 255};
    c.resize(20, 0);
    put32(c, rate);
    return fullBox("alac", 0, c);
}

Bytes soundEntry(const std::string& type, uint16_t channels, uint32_t rate, const Bytes& children) {
    Bytes e(6, 0);
    put16(e, 1); // data reference
    put32(e, 0); // version, revision
    put32(e, 0); // vendor
    put16(e, channels);
    put16(e, 16); // sample size
    put32(e, 0);  // compression id, packet size
    put32(e, rate << 16);
    append(e, children);
    return box(type, e);
}

Bytes timeHeader(const std::string& type, uint32_t timescale, uint64_t duration, bool wide) {
    Bytes p;
    if (wide) {
        put64(p, 0);
        put64(p, 0);
        put32(p, timescale);
        put64(p, duration);
    } else {
        put32(p, 0);
        put32(p, 0);
        put32(p, timescale);
        put32(p, uint32_t(duration));
    }
    put32(p, 0);
    return fullBox(type, wide ? 1 : 0, p);
}

struct Edit {
    uint64_t duration;
    int64_t mediaTime;
    uint32_t rate = 0x00010000;
};

Bytes editList(const std::vector<Edit>& edits, bool wide = false) {
    Bytes p;
    put32(p, uint32_t(edits.size()));
    for (const Edit& e : edits) {
        if (wide) {
            put64(p, e.duration);
            put64(p, uint64_t(e.mediaTime));
        } else {
            put32(p, uint32_t(e.duration));
            put32(p, uint32_t(e.mediaTime));
        }
        put32(p, e.rate);
    }
    return box("edts", fullBox("elst", wide ? 1 : 0, p));
}

Bytes handler(const std::string& type) {
    Bytes p(4, 0);
    append(p, text(type));
    append(p, Bytes(12, 0));
    p.push_back(0);
    return fullBox("hdlr", 0, p);
}

// One track: edit list (when given), media header, handler, sample entry.
struct Track {
    Bytes entry = soundEntry("mp4a", 2, 44100, esds({0x12, 0x10})); // LC, 44.1 kHz, stereo
    std::string handlerType = "soun";
    uint32_t timescale = 44100;
    uint64_t duration = 44100 + 1024;
    bool wideHeader = false;
    Bytes edits = editList({{1000, 1024}});
};

Bytes track(const Track& t) {
    Bytes stsd = {0, 0, 0, 0};
    put32(stsd, 1);
    append(stsd, t.entry);
    const Bytes stbl = box("stbl", cat({box("stsd", stsd), fullBox("stts", 0, Bytes(4, 0))}));
    const Bytes minf = box("minf", cat({fullBox("smhd", 0, Bytes(4, 0)), stbl}));
    const Bytes mdia = box("mdia", cat({timeHeader("mdhd", t.timescale, t.duration, t.wideHeader),
                                        handler(t.handlerType), minf}));
    return box("trak", cat({fullBox("tkhd", 0, Bytes(80, 0)), t.edits, mdia}));
}

Bytes dataItem(const std::string& type, uint32_t dataType, const Bytes& value) {
    Bytes d;
    put32(d, dataType);
    put32(d, 0); // locale
    append(d, value);
    return box(type, box("data", d));
}
Bytes textItem(const std::string& type, const std::string& value) {
    return dataItem(type, 1, text(value));
}
Bytes userData(const Bytes& items) {
    return box("udta", fullBox("meta", 0, cat({handler("mdir"), box("ilst", items)})));
}

struct Movie {
    std::vector<Bytes> tracks = {track(Track{})};
    Bytes items;
    uint32_t timescale = 1000;
    uint32_t duration = 1000;
    size_t mediaBytes = 16000; // 128 kbit/s over the second
    bool movieFirst = true;
};

Bytes movieBox(const Movie& m) {
    Bytes body = timeHeader("mvhd", m.timescale, m.duration, false);
    for (const Bytes& t : m.tracks) {
        append(body, t);
    }
    if (!m.items.empty()) {
        append(body, userData(m.items));
    }
    return box("moov", body);
}

Bytes ftyp() {
    return box("ftyp", cat({text("M4A "), {0, 0, 2, 0}, text("M4A isomiso2")}));
}

Bytes mp4File(const Movie& m) {
    const Bytes moov = movieBox(m);
    const Bytes mdat = box("mdat", Bytes(m.mediaBytes, 0xA5));
    return m.movieFirst ? cat({ftyp(), moov, mdat}) : cat({ftyp(), box("free", {}), mdat, moov});
}

TMp4Info readBytes(const Bytes& bytes) {
    TMp4Info info;
    MemorySource source(bytes);
    const bool read = info.Read(source);
    EXPECT_EQ(read, info.Valid());
    return info;
}

void expectReset(const TMp4Info& info) {
    EXPECT_FALSE(info.Valid());
    EXPECT_EQ(info.FileSize(), 0);
    EXPECT_EQ(info.Codec(), "");
    EXPECT_EQ(info.SampleRate(), 0u);
    EXPECT_EQ(info.Channels(), 0);
    EXPECT_EQ(info.Duration(), 0.0);
    EXPECT_EQ(info.BitRate(), 0u);
    EXPECT_EQ(info.Title(), "");
    EXPECT_EQ(info.Genre(), "");
    EXPECT_EQ(info.Track(), 0);
}

// ---------------------------------------------------------------- real files

struct Fixture {
    const char* file;
    const char* codec;
    uint32_t sampleRate;
    uint16_t channels;
    uint16_t bits;
    double seconds;
    uint32_t bitRate;
    bool movieFirst;
    uint8_t objectType;
    bool cover;
};

// The lengths are the source tones' (the edit list leaves out the AAC
// encoder's 1024 samples of delay and its padding); AAC bit rates are the
// stream descriptors' averages, ALAC's the media data over the length.
const Fixture kFixtures[] = {
    // 96724 bit/s.
    {"aac-lc-stereo-44k-tags.m4a", "AAC", 44100, 2, 0, 0.5, 97, false, 2, false},
    // 48235 bit/s.
    {"aac-lc-mono-48k-faststart.m4a", "AAC", 48000, 1, 0, 0.25, 48, true, 2, false},
    // 96 kHz does not fit the entry's 16.16 rate (it holds 0): the
    // AudioSpecificConfig gives it. 322120 bit/s.
    {"aac-lc-51-96k.m4a", "AAC", 96000, 6, 0, 0.1, 322, false, 2, false},
    // 5603 media bytes * 8 / 0.2 s = 224.12 kbit/s.
    {"alac-16-stereo-44k-cover.m4b", "ALAC", 44100, 2, 16, 0.2, 224, true, 0, true},
    // The rate from the ALAC configuration; 23905 * 8 / 0.03 s = 6374.67 kbit/s.
    {"alac-24-51-96k.m4a", "ALAC", 96000, 6, 24, 0.03, 6375, false, 0, false},
    // 3164 * 8 / 0.1 s = 253.12 kbit/s.
    {"alac-16-mono-48k.m4a", "ALAC", 48000, 1, 16, 0.1, 253, false, 0, false},
};

TEST(Mp4Info, ReadsFilesMadeByTheEncoders) {
    TMp4Info info; // one instance for all, as the describer uses it
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        ASSERT_TRUE(info.Read(media(f.file)));
        EXPECT_TRUE(info.Valid());
        EXPECT_EQ(info.FileSize(), int64_t(fileBytes(f.file).size()));
        EXPECT_EQ(info.Codec(), f.codec);
        EXPECT_EQ(info.SampleRate(), f.sampleRate);
        EXPECT_EQ(info.Channels(), f.channels);
        EXPECT_EQ(info.BitsPerSample(), f.bits);
        EXPECT_NEAR(info.Duration(), f.seconds, 1e-9);
        EXPECT_EQ(info.BitRate(), f.bitRate);
        EXPECT_EQ(info.MovieFirst(), f.movieFirst);
        EXPECT_EQ(info.AudioObjectType(), f.objectType);
        EXPECT_FALSE(info.Sbr());
        EXPECT_EQ(info.HasCoverArt(), f.cover);
    }
}

TEST(Mp4Info, ReadsTheTagsFfmpegWrites) {
    TMp4Info info;
    ASSERT_TRUE(info.Read(media("aac-lc-stereo-44k-tags.m4a")));
    EXPECT_EQ(info.Title(), "MP4 Tone");
    EXPECT_EQ(info.Artist(), "Tone Maker");
    EXPECT_EQ(info.Album(), "Test Sounds");
    EXPECT_EQ(info.Year(), "2021");
    EXPECT_EQ(info.Genre(), "Jazz");
    EXPECT_EQ(info.GenreCode(), 0); // a text genre, not a numbered one
    EXPECT_EQ(info.Track(), 4);
    EXPECT_EQ(info.TrackTotal(), 9);
    EXPECT_EQ(info.Comment(), "an aac tone");

    // The picture is stepped over; the title before it is kept.
    ASSERT_TRUE(info.Read(media("alac-16-stereo-44k-cover.m4b")));
    EXPECT_EQ(info.Title(), "Book Tone");
    EXPECT_EQ(info.Artist(), "");
}

TEST(Mp4Info, TheDescriberFillsTheStreamInfo) {
    const std::pair<const char*, TFileKind> kinds[] = {
        {"a.m4a", TFileKind::Mp4},   {"B.M4B", TFileKind::Mp4},   {"c.M4a", TFileKind::Mp4},
        {"d.mp4", TFileKind::Other}, {"e.m4v", TFileKind::Other}, {"f.m4a.txt", TFileKind::Other},
    };
    for (const auto& [name, kind] : kinds) {
        EXPECT_EQ(FileKindByExtension(name), kind) << name;
    }

    TFileDescriber describer;
    TStreamInfo info;
    ASSERT_TRUE(describer.Describe(media("aac-lc-stereo-44k-tags.m4a"), info));
    EXPECT_EQ(describer.LastKind(), TFileKind::Mp4);
    EXPECT_EQ(info.FileName, media("aac-lc-stereo-44k-tags.m4a"));
    EXPECT_EQ(info.FileSize, 7412);
    EXPECT_EQ(info.SampleRate, 44100u);
    EXPECT_EQ(info.BitRate, 97u);
    EXPECT_EQ(info.Duration, 500u);
    EXPECT_EQ(info.Channels, 2);
    EXPECT_EQ(info.Codec, "AAC");
    EXPECT_EQ(info.BitsPerSample, 0);
    EXPECT_EQ(info.Title, "MP4 Tone");
    EXPECT_EQ(info.Artist, "Tone Maker");
    EXPECT_EQ(info.Album, "Test Sounds");
    EXPECT_EQ(info.Year, "2021");
    EXPECT_EQ(info.Genre, "Jazz");
    EXPECT_EQ(info.GenreIndex, 0);
    EXPECT_EQ(info.Track, 4);
    EXPECT_EQ(info.Comment, "an aac tone");

    ASSERT_TRUE(describer.Describe(media("alac-24-51-96k.m4a"), info));
    EXPECT_EQ(info.Codec, "ALAC");
    EXPECT_EQ(info.BitsPerSample, 24);
    EXPECT_EQ(info.SampleRate, 96000u);
    EXPECT_EQ(info.Channels, 6);
    EXPECT_EQ(info.Duration, 30u);

    // Not MPEG-4 under the name: not described, the record stays empty.
    EXPECT_FALSE(describer.Describe(media("not-audio.mp3") + ".m4a", info));
    const cadenzo::testing::TempFolder folder;
    ASSERT_TRUE(folder.valid());
    ASSERT_TRUE(
        cadenzo::testing::writeFile(folder.file("tone.m4a"), readFile(media("cbr128-tags.mp3"))));
    EXPECT_FALSE(describer.Describe(folder.file("tone.m4a"), info));
    EXPECT_EQ(info.SampleRate, 0u);
    EXPECT_EQ(info.Codec, "");
}

// ---------------------------------------------------------- damaged copies

struct Span {
    size_t start;
    size_t end;
};

// Every box the reader walks a list of: the top level, the containers on its
// paths, the sample entries and the items of the item list, with the offset
// their children start at.
void collectBoxes(const Bytes& b, size_t begin, size_t end, const std::string& parent,
                  std::vector<Span>& out) {
    size_t pos = begin;
    while (end - pos >= 8) {
        const size_t size = (size_t(b[pos]) << 24) | (size_t(b[pos + 1]) << 16) |
                            (size_t(b[pos + 2]) << 8) | b[pos + 3];
        ASSERT_GE(size, 8u);
        ASSERT_LE(size, end - pos);
        const std::string type(b.begin() + long(pos) + 4, b.begin() + long(pos) + 8);
        out.push_back({pos, pos + size});
        static const std::set<std::string> kContainers = {"moov", "trak", "edts", "mdia",
                                                          "minf", "stbl", "udta"};
        long skip = -1;
        if (kContainers.count(type) || parent == "ilst" || type == "ilst") {
            skip = 0;
        } else if (type == "meta") {
            skip = 4;
        } else if (type == "stsd") {
            skip = 8;
        } else if (parent == "stsd") {
            skip = 28;
        }
        if (skip >= 0) {
            collectBoxes(b, pos + 8 + size_t(skip), pos + size, type, out);
        }
        pos += size;
    }
}

TEST(Mp4Info, DamagedCopiesAreInvalid) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        const Bytes good = fileBytes(f.file);
        ASSERT_TRUE(readBytes(good).Valid());
        std::vector<Span> boxes;
        collectBoxes(good, 0, good.size(), "", boxes);
        ASSERT_GT(boxes.size(), 20u);

        // Cut at every box boundary: some box then runs past the end, or the
        // movie or the media data is missing.
        std::set<size_t> cuts;
        for (const Span& s : boxes) {
            cuts.insert(s.start);
            cuts.insert(s.end);
        }
        cuts.erase(good.size());
        TMp4Info info;
        for (size_t cut : cuts) {
            const Bytes shorter(good.begin(), good.begin() + long(cut));
            MemorySource source(shorter);
            EXPECT_FALSE(info.Read(source)) << "cut at " << cut;
            expectReset(info);
        }

        // A size pointing one byte past the end of the file, and one smaller
        // than a box header, in each box the reader walks.
        for (const Span& s : boxes) {
            for (uint32_t size : {uint32_t(good.size() - s.start + 1), 7u}) {
                Bytes bad = good;
                for (int i = 0; i < 4; ++i) {
                    bad[s.start + size_t(i)] = uint8_t(size >> (24 - 8 * i));
                }
                EXPECT_FALSE(readBytes(bad).Valid()) << "box at " << s.start << " size " << size;
            }
        }
    }
}

TEST(Mp4Info, MediaDataIsSteppedOverWhateverItsSizeForm) {
    const Movie m;
    const Bytes moov = movieBox(m);
    const Bytes payload(40000, 0x5A);
    struct Case {
        const char* name;
        Bytes file;
        bool valid;
    };
    Bytes past = cat({ftyp(), moov, largeBox("mdat", payload)});
    past[ftyp().size() + moov.size() + 15] += 1; // one byte more than there is
    Bytes huge = cat({ftyp(), moov, largeBox("mdat", payload)});
    huge[ftyp().size() + moov.size() + 8] = 0x80; // 2^63 and more
    const Case cases[] = {
        {"64-bit size", cat({ftyp(), moov, largeBox("mdat", payload)}), true},
        {"64-bit size, movie last", cat({ftyp(), largeBox("mdat", payload), moov}), true},
        {"64-bit movie",
         cat({ftyp(), largeBox("moov", Bytes(moov.begin() + 8, moov.end())), box("mdat", payload)}),
         true},
        {"size 0: to the end", cat({ftyp(), moov, Bytes{0, 0, 0, 0}, text("mdat"), payload}), true},
        {"64-bit size past the end", past, false},
        {"64-bit size beyond any file", huge, false},
        {"no media data", cat({ftyp(), moov, box("free", payload)}), false},
        {"no movie", cat({ftyp(), box("mdat", payload)}), false},
        {"not a file that starts with a known box",
         cat({box("junk", {}), moov, box("mdat", payload)}), false},
        {"text", text("This is not an MPEG-4 file, but it is long enough."), false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TMp4Info info = readBytes(c.file);
        ASSERT_EQ(info.Valid(), c.valid);
        if (c.valid) {
            EXPECT_EQ(info.MediaDataBytes(), int64_t(payload.size()));
            EXPECT_EQ(info.SampleRate(), 44100u);
            EXPECT_EQ(info.FileSize(), int64_t(c.file.size()));
        } else {
            expectReset(info);
        }
    }
}

TEST(Mp4Info, TheAacConfigGivesRateAndChannels) {
    struct Case {
        const char* name;
        Bytes asc;
        uint16_t entryChannels;
        uint32_t entryRate;
        uint32_t rate;
        uint16_t channels;
        uint8_t objectType;
        bool sbr;
        bool ps;
    };
    const Case cases[] = {
        // 00010 0100 0010 0...: LC, index 4 (44100), two channels.
        {"LC stereo", {0x12, 0x10}, 2, 44100, 44100, 2, 2, false, false},
        // The config wins over an entry that says otherwise.
        {"LC over the entry", {0x11, 0x88}, 2, 32000, 48000, 1, 2, false, false},
        // Index 0 (96000), six channels; the entry's rate field cannot hold it.
        {"96 kHz 5.1", {0x10, 0x30}, 6, 0, 96000, 6, 2, false, false},
        // 00101 0111 0001 0100 00010 ...: SBR, core 22050 mono, output 44100.
        {"HE-AAC explicit", {0x2B, 0x8A, 0x08, 0x00}, 1, 22050, 44100, 1, 5, true, false},
        // Object type 29 (PS): the mono core decodes to stereo.
        {"HE-AAC v2", {0xEB, 0x8A, 0x08, 0x00}, 1, 22050, 44100, 2, 29, true, true},
        // LC 22050 mono, then the sync extension 0x2B7: SBR at 44100, then
        // 0x548: parametric stereo.
        {"backward compatible",
         {0x13, 0x88, 0x56, 0xE5, 0xA5, 0x48, 0x80},
         1,
         22050,
         44100,
         2,
         2,
         true,
         true},
        // SBR the config leaves to the audio: the entry's doubled rate says so.
        {"implicit SBR", {0x13, 0x88}, 1, 44100, 44100, 1, 2, false, false},
        // Index 15: the rate itself follows in 24 bits (8000), one channel.
        {"explicit rate", {0x17, 0x80, 0x0F, 0xA0, 0x08}, 1, 8000, 8000, 1, 2, false, false},
        // Channel configuration 0 (a program config element): the entry's count.
        {"configuration 0", {0x12, 0x00}, 4, 44100, 44100, 4, 2, false, false},
        // No AudioSpecificConfig at all: the entry's figures.
        {"no config", {}, 2, 32000, 32000, 2, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Track t;
        t.entry = soundEntry("mp4a", c.entryChannels, c.entryRate, esds(c.asc));
        Movie m;
        m.tracks = {track(t)};
        const TMp4Info info = readBytes(mp4File(m));
        ASSERT_TRUE(info.Valid());
        EXPECT_EQ(info.Codec(), "AAC");
        EXPECT_EQ(info.SampleRate(), c.rate);
        EXPECT_EQ(info.Channels(), c.channels);
        EXPECT_EQ(info.AudioObjectType(), c.objectType);
        EXPECT_EQ(info.Sbr(), c.sbr);
        EXPECT_EQ(info.ParametricStereo(), c.ps);
        EXPECT_EQ(info.BitsPerSample(), 0);
    }
}

TEST(Mp4Info, RefusesWhatItCannotDescribe) {
    const Bytes lc = {0x12, 0x10};
    const auto withEntry = [](const Bytes& entry) {
        Track t;
        t.entry = entry;
        Movie m;
        m.tracks = {track(t)};
        return mp4File(m);
    };
    const auto withTrack = [](const Track& t) {
        Movie m;
        m.tracks = {track(t)};
        return mp4File(m);
    };
    Track video;
    video.handlerType = "vide";
    Track noScale;
    noScale.timescale = 0;
    Track noLength;
    noLength.duration = 0;
    noLength.edits = {};
    Movie noLengthAnywhere;
    noLengthAnywhere.tracks = {track(noLength)};
    noLengthAnywhere.duration = 0;
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"MPEG audio in MPEG-4", withEntry(soundEntry("mp4a", 2, 44100, esds(lc, 128000, 0x6B)))},
        {"another codec", withEntry(soundEntry("ac-3", 2, 48000, {}))},
        {"AAC without its descriptor", withEntry(soundEntry("mp4a", 2, 44100, {}))},
        {"ALAC without its configuration", withEntry(soundEntry("alac", 2, 44100, {}))},
        {"ALAC of 8 bits", withEntry(soundEntry("alac", 2, 44100, alacCookie(8, 2, 44100)))},
        {"ALAC of no channels", withEntry(soundEntry("alac", 0, 44100, alacCookie(16, 0, 44100)))},
        {"nine channels", withEntry(soundEntry("alac", 2, 44100, alacCookie(16, 9, 44100)))},
        {"rate too low", withEntry(soundEntry("alac", 2, 44100, alacCookie(16, 2, 7000)))},
        {"rate too high", withEntry(soundEntry("alac", 2, 44100, alacCookie(16, 2, 400000)))},
        {"a reserved rate index", withEntry(soundEntry("mp4a", 2, 44100, esds({0x16, 0x90})))},
        {"no sound track", withTrack(video)},
        {"no time scale", withTrack(noScale)},
        {"no length", mp4File(noLengthAnywhere)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectReset(readBytes(c.file));
    }
    // The same shapes with good figures are read.
    EXPECT_TRUE(
        readBytes(withEntry(soundEntry("alac", 2, 44100, alacCookie(20, 8, 384000)))).Valid());
    EXPECT_TRUE(readBytes(withEntry(soundEntry("mp4a", 2, 44100, esds(lc, 0, 0x67)))).Valid());
}

TEST(Mp4Info, TheFirstSoundTrackIsDescribed) {
    Track video;
    video.handlerType = "vide";
    video.entry = box("avc1", Bytes(78, 0));
    Track alac;
    alac.entry = soundEntry("alac", 2, 48000, alacCookie(24, 2, 48000));
    alac.timescale = 48000;
    alac.duration = 96000;
    alac.edits = {};
    Movie m;
    m.tracks = {track(video), track(alac), track(Track{})};
    const TMp4Info info = readBytes(mp4File(m));
    ASSERT_TRUE(info.Valid());
    EXPECT_EQ(info.Codec(), "ALAC");
    EXPECT_EQ(info.SampleRate(), 48000u);
    EXPECT_EQ(info.BitsPerSample(), 24);
    EXPECT_DOUBLE_EQ(info.Duration(), 2.0);
    EXPECT_EQ(info.BitRate(), 64u); // 16000 media bytes * 8 / 2 s

    // The first sound track is not one this reader knows: the file is not
    // described, even with an AAC track after it.
    Track other;
    other.entry = soundEntry("Opus", 2, 48000, {});
    m.tracks = {track(other), track(Track{})};
    expectReset(readBytes(mp4File(m)));
}

TEST(Mp4Info, APlainEditListGivesThePlayedLength) {
    struct Case {
        const char* name;
        Bytes edits;
        uint32_t timescale;
        uint64_t duration;
        bool wideHeader;
        double seconds;
    };
    const Case cases[] = {
        // 1024 samples of delay, 44100 played: 1000 ms.
        {"one edit", editList({{1000, 1024}}), 44100, 45124 + 956, false, 1.0},
        {"64-bit edit", editList({{1000, 1024}}, true), 44100, 46080, false, 1.0},
        // The edit cannot play more than the media holds after its start.
        {"edit longer than the media", editList({{2000, 1024}}), 44100, 45124, false, 1.0},
        // An edit reaching within one movie tick (45 media units) of the end,
        // or one of no length, plays the media to its end.
        {"edit within a tick of the end", editList({{1000, 1024}}), 44100, 45124 + 20, false,
         44120 / 44100.0},
        {"edit of no length", editList({{0, 1024}}), 44100, 46080, false, 45056 / 44100.0},
        // An empty edit (a pause before the track) is not part of the audio.
        {"empty edit first", editList({{500, -1}, {1000, 1024}}), 44100, 46080, false, 1.0},
        // Anything else: the media header's duration.
        {"no edit list", {}, 44100, 46080, false, 46080 / 44100.0},
        {"two edits", editList({{500, 1024}, {500, 30000}}), 44100, 46080, false, 46080 / 44100.0},
        {"another rate", editList({{1000, 1024, 0x00020000}}), 44100, 46080, false,
         46080 / 44100.0},
        {"edit starting after the media", editList({{1000, 50000}}), 44100, 46080, false,
         46080 / 44100.0},
        {"64-bit media header",
         {},
         48000,
         (uint64_t(1) << 32) + 48000,
         true,
         ((uint64_t(1) << 32) + 48000) / 48000.0},
        // No media duration: the movie's (1000 ms).
        {"media duration unknown", {}, 44100, 0xFFFFFFFF, false, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Track t;
        t.edits = c.edits;
        t.timescale = c.timescale;
        t.duration = c.duration;
        t.wideHeader = c.wideHeader;
        Movie m;
        m.tracks = {track(t)};
        const TMp4Info info = readBytes(mp4File(m));
        ASSERT_TRUE(info.Valid());
        EXPECT_DOUBLE_EQ(info.Duration(), c.seconds);
    }

    // An edit list too long to be read is not: a list of 2^32 - 1 entries.
    Bytes lying = editList({{1000, 1024}});
    lying[8 + 8 + 4] = 0xFF; // the entry count's top byte
    Track t;
    t.edits = lying;
    Movie m;
    m.tracks = {track(t)};
    expectReset(readBytes(mp4File(m)));
}

TEST(Mp4Info, TheGaplessTagEndsATrackWithoutAnEditList) {
    const auto freeform = [](const std::string& name, const std::string& value) {
        return box("----", cat({fullBox("mean", 0, text("com.apple.iTunes")),
                                fullBox("name", 0, text(name)),
                                box("data", cat({{0, 0, 0, 1, 0, 0, 0, 0}, text(value)}))}));
    };
    // Priming 0x840 (2112) and 0x9C40 (40000) samples played.
    const std::string kTag = " 00000000 00000840 000001CA 0000000000009C40 00000000";
    struct Case {
        const char* name;
        Bytes item;
        bool edited;
        double seconds;
        uint64_t priming, samples;
    };
    const Case cases[] = {
        {"the tag's samples", freeform("iTunSMPB", kTag), false, 40000 / 44100.0, 2112, 40000},
        // No more than the media holds after the priming: 46080 - 2112.
        {"more samples than the media",
         freeform("iTunSMPB", " 00000000 00000840 00000000 000000000000AC44"), false,
         43968 / 44100.0, 2112, 44100},
        // An edit list says it instead.
        {"with an edit list", freeform("iTunSMPB", kTag), true, 1.0, 2112, 40000},
        // Not a priming count, not hexadecimal, another tag: the media's duration.
        {"priming too long", freeform("iTunSMPB", " 0 5000 0 9C40"), false, 46080 / 44100.0, 0, 0},
        {"not hexadecimal", freeform("iTunSMPB", " 0 840 0 9C4G"), false, 46080 / 44100.0, 0, 0},
        {"too few fields", freeform("iTunSMPB", " 0 840 0"), false, 46080 / 44100.0, 0, 0},
        {"another name", freeform("iTunNORM", kTag), false, 46080 / 44100.0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Track t;
        t.duration = 46080;
        if (!c.edited) {
            t.edits = {};
        }
        Movie m;
        m.tracks = {track(t)};
        m.items = cat({textItem("\xA9nam", "before"), c.item,
                       textItem("\xA9"
                                "ART",
                                "after")});
        const TMp4Info info = readBytes(mp4File(m));
        ASSERT_TRUE(info.Valid());
        EXPECT_DOUBLE_EQ(info.Duration(), c.seconds);
        EXPECT_EQ(info.GaplessPriming(), c.priming);
        EXPECT_EQ(info.GaplessSamples(), c.samples);
        EXPECT_EQ(info.Title(), "before");
        EXPECT_EQ(info.Artist(), "after");
    }
}

// The loudness figures are freeform items of the iTunes domain; the name's
// letter case is free, another domain or a malformed value gives nothing, and
// a value in UTF-16 reads the same.
TEST(Mp4Info, LoudnessFiguresFromFreeformItems) {
    const auto freeform = [](const std::string& mean, const std::string& name, uint32_t dataType,
                             const Bytes& value) {
        Bytes d;
        put32(d, dataType);
        put32(d, 0);
        append(d, value);
        return box("----", cat({fullBox("mean", 0, text(mean)), fullBox("name", 0, text(name)),
                                box("data", d)}));
    };
    const std::string kDomain = "com.apple.iTunes";
    Bytes utf16;
    for (char c : std::string("-5.10 dB")) {
        utf16.push_back(0);
        utf16.push_back(uint8_t(c));
    }
    Movie m;
    m.items = cat({textItem("\xA9nam", "before"),
                   freeform(kDomain, "replaygain_track_gain", 1, text("-4.20 dB")),
                   freeform(kDomain, "REPLAYGAIN_TRACK_PEAK", 1, text("0.875")),
                   freeform(kDomain, "Replaygain_Album_Gain", 2, utf16),
                   freeform(kDomain, "replaygain_album_peak", 1, text("nan")),
                   freeform("org.example", "replaygain_album_peak", 1, text("0.5")),
                   freeform(kDomain, "replaygain_track_gain_x", 1, text("+9 dB")),
                   textItem("\xA9"
                            "ART",
                            "after")});
    const TMp4Info info = readBytes(mp4File(m));
    ASSERT_TRUE(info.Valid());
    TReplayGain expected;
    expected.TrackGainDb = -4.2;
    expected.TrackPeak = 0.875;
    expected.AlbumGainDb = -5.1;
    EXPECT_EQ(info.ReplayGain(), expected);
    EXPECT_EQ(info.Title(), "before");
    EXPECT_EQ(info.Artist(), "after");

    // Damaged freeform items: a value box too short for its head is passed
    // over, the rest read; a child running past its item makes the file
    // invalid, as any box that does not fit its parent does.
    Movie shortData;
    shortData.items = cat({box("----", cat({fullBox("mean", 0, text(kDomain)),
                                            fullBox("name", 0, text("replaygain_track_gain")),
                                            box("data", {0, 0, 0, 1})})),
                           textItem("\xA9nam", "kept")});
    const TMp4Info passed = readBytes(mp4File(shortData));
    EXPECT_TRUE(passed.Valid());
    EXPECT_TRUE(passed.ReplayGain().Empty());
    EXPECT_EQ(passed.Title(), "kept");

    Bytes truncated = freeform(kDomain, "replaygain_track_gain", 1, text("-4.20 dB"));
    truncated[truncated.size() - 8 - 4 - 8 - 1] += 4; // the data box's low size byte
    Movie cut;
    cut.items = truncated;
    expectReset(readBytes(mp4File(cut)));
}

TEST(Mp4Info, BitRateFromTheDescriptorElseTheMediaData) {
    struct Case {
        uint32_t average;
        size_t mediaBytes;
        uint32_t kbps;
    };
    const Case cases[] = {
        {128000, 500, 128}, {127499, 500, 127}, {127500, 500, 128},
        {0, 16000, 128},    {0, 20062, 160},    {0, 20063, 161},
    };
    for (const Case& c : cases) {
        Track t;
        t.entry = soundEntry("mp4a", 2, 44100, esds({0x12, 0x10}, c.average));
        Movie m;
        m.tracks = {track(t)};
        m.mediaBytes = c.mediaBytes;
        m.movieFirst = c.average != 0; // either layout
        const TMp4Info info = readBytes(mp4File(m));
        EXPECT_EQ(info.BitRate(), c.kbps) << c.average << " " << c.mediaBytes;
        EXPECT_EQ(info.AvgBitRate(), c.average);
    }
}

TEST(Mp4Info, ItemListTexts) {
    const auto readItems = [](const Bytes& items) {
        Movie m;
        m.items = items;
        return readBytes(mp4File(m));
    };
    const auto genreNumber = [](uint16_t code) {
        Bytes v;
        put16(v, code);
        return dataItem("gnre", 0, v);
    };
    // Numbered genres count from 1: 18 is the table's 17, "Rock".
    const std::pair<uint16_t, const char*> genres[] = {
        {18, "Rock"}, {1, "Blues"}, {148, "Synthpop"}, {149, ""}, {0, ""}, {0xFFFF, ""},
    };
    for (const auto& [code, name] : genres) {
        const TMp4Info info = readItems(genreNumber(code));
        ASSERT_TRUE(info.Valid());
        EXPECT_EQ(info.Genre(), name) << code;
        EXPECT_EQ(info.GenreCode(), code);
    }
    // A genre text wins over a number, in either order.
    EXPECT_EQ(readItems(cat({genreNumber(18), textItem("\xA9gen", "Chiptune")})).Genre(),
              "Chiptune");
    EXPECT_EQ(readItems(cat({textItem("\xA9gen", "Chiptune"), genreNumber(18)})).Genre(),
              "Chiptune");

    // A track number without its total; an item without a value; an item
    // whose value comes after another child; a text with a trailing zero.
    const TMp4Info info = readItems(cat({
        dataItem("trkn", 0, {0, 0, 1, 44}),
        box("\xA9"
            "ART",
            box("name", text("no value"))),
        box("\xA9"
            "alb",
            cat({box("mean", text("x")),
                 box("data", cat({{0, 0, 0, 1, 0, 0, 0, 0}, text("Album")}))})),
        textItem("\xA9"
                 "cmt",
                 std::string("zero ended\0", 11)),
        textItem("\xA9"
                 "day",
                 "2019-04-01T00:00:00Z"),
        textItem("\xA9too", "not read"),
    }));
    ASSERT_TRUE(info.Valid());
    EXPECT_EQ(info.Track(), 300);
    EXPECT_EQ(info.TrackTotal(), 0);
    EXPECT_EQ(info.Artist(), "");
    EXPECT_EQ(info.Album(), "Album");
    EXPECT_EQ(info.Comment(), "zero ended");
    EXPECT_EQ(info.Year(), "2019-04-01T00:00:00Z");

    // UTF-16 big-endian when the value's type says so.
    const TMp4Info utf16 = readItems(dataItem("\xA9nam", 2, {0x4F, 0x60, 0x59, 0x7D, 0, 0}));
    EXPECT_EQ(utf16.Title(), "\xE4\xBD\xA0\xE5\xA5\xBD");

    // A long text keeps at most 250 bytes and never half a character: 84
    // three-byte characters are 252 bytes, of which 83 whole ones fit.
    std::string longTitle;
    for (int i = 0; i < 84; ++i) {
        longTitle += "\xE4\xBD\xA0";
    }
    const TMp4Info cut = readItems(cat({textItem("\xA9nam", longTitle), textItem("\xA9"
                                                                                 "ART",
                                                                                 "after")}));
    EXPECT_EQ(cut.Title(), longTitle.substr(0, 249));
    EXPECT_EQ(cut.Artist(), "after");

    // The item list directly in the movie, in a QuickTime-style meta box
    // without version and flags.
    Movie m;
    Bytes moovBody = timeHeader("mvhd", 1000, 1000, false);
    append(moovBody, track(Track{}));
    append(moovBody, box("meta", cat({handler("mdir"), box("ilst", textItem("\xA9nam", "QT"))})));
    const TMp4Info qt = readBytes(cat({ftyp(), box("moov", moovBody), box("mdat", Bytes(100, 0))}));
    ASSERT_TRUE(qt.Valid());
    EXPECT_EQ(qt.Title(), "QT");
}

TEST(Mp4Info, DeepNestingAndSmallBoxesEndQuickly) {
    // A sample entry whose codec box hides under 200,000 nested wrappers: the
    // reader looks one wrapper deep, finds nothing and gives up at once.
    const Bytes config = esds({0x12, 0x10});
    constexpr size_t kDepth = 200000;
    Bytes nested;
    for (size_t i = 0; i < kDepth; ++i) {
        put32(nested, uint32_t(8 * (kDepth - i) + config.size()));
        append(nested, text("wave"));
    }
    append(nested, config);
    Track t;
    t.entry = soundEntry("mp4a", 2, 44100, nested);
    Movie m;
    m.tracks = {track(t)};
    const Bytes deep = mp4File(m);

    // A movie of 100,000 empty boxes: walked one header at a time, each
    // stepping on by its own size, so the walk ends.
    Movie plain;
    Bytes many = movieBox(plain);
    for (int i = 0; i < 100000; ++i) {
        append(many, {0, 0, 0, 8, 'f', 'r', 'e', 'e'});
    }
    const uint32_t manySize = uint32_t(many.size());
    for (int i = 0; i < 4; ++i) {
        many[size_t(i)] = uint8_t(manySize >> (24 - 8 * i));
    }
    const Bytes wide = cat({ftyp(), many, box("mdat", Bytes(100, 0))});

    bool deepValid = true;
    bool wideValid = false;
    ASSERT_TRUE(returnsWithin([&] {
        deepValid = readBytes(deep).Valid();
        wideValid = readBytes(wide).Valid();
    }));
    EXPECT_FALSE(deepValid);
    EXPECT_TRUE(wideValid);
}

TEST(Mp4Info, AFileThatCannotBeOpenedIsNotValid) {
    TMp4Info info;
    EXPECT_FALSE(info.Read(media("no-such-file.m4a")));
    expectReset(info);
    EXPECT_FALSE(info.Read(std::string(CADENZO_MEDIA_DIR))); // a folder
    expectReset(info);
}

} // namespace
