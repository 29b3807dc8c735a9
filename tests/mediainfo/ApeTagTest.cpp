// The APE tag at the end of an MPEG file, built in memory: where the footer
// may sit, the checks of its sizes and count, and the items' walk.

#include "mediainfo/ApeTag.h"

#include "MediaBytes.h"
#include "mediainfo/MpegAudioInfo.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

using namespace cadenzo::mediainfo;
using namespace cadenzo::mediainfo::testbytes;

namespace {

struct Item {
    std::string key;
    std::string value;
    uint32_t flags = 0;
};

Bytes itemBytes(const std::vector<Item>& items) {
    Bytes out;
    for (const Item& item : items) {
        putU32LE(out, uint32_t(item.value.size()));
        putU32LE(out, item.flags);
        putText(out, item.key);
        out.push_back(0);
        putText(out, item.value);
    }
    return out;
}

struct Footer {
    uint32_t version = 2000;
    std::optional<uint32_t> size;  // items + footer when not given
    std::optional<uint32_t> count; // the number of items when not given
    uint32_t flags = 0;
};

// Items then footer (a header in front when `header`), as the end of a file.
Bytes apeTag(const std::vector<Item>& items, const Footer& f = {}, bool header = false) {
    const Bytes body = itemBytes(items);
    const uint32_t size = f.size.value_or(uint32_t(body.size() + TApeTag::kFooterBytes));
    const uint32_t count = f.count.value_or(uint32_t(items.size()));
    const auto block = [&](uint32_t flags) {
        Bytes b;
        putText(b, "APETAGEX");
        putU32LE(b, f.version);
        putU32LE(b, size);
        putU32LE(b, count);
        putU32LE(b, flags);
        b.resize(b.size() + 8, 0);
        return b;
    };
    Bytes out;
    if (header) {
        out = block(f.flags | (1u << 31) | (1u << 29));
    }
    out.insert(out.end(), body.begin(), body.end());
    const Bytes footer = block(f.flags | (header ? 1u << 31 : 0));
    out.insert(out.end(), footer.begin(), footer.end());
    return out;
}

Footer sized(uint32_t size) {
    Footer f;
    f.size = size;
    return f;
}
Footer counted(uint32_t count) {
    Footer f;
    f.count = count;
    return f;
}
Footer versioned(uint32_t version) {
    Footer f;
    f.version = version;
    return f;
}
Footer flagged(uint32_t flags) {
    Footer f;
    f.flags = flags;
    return f;
}

Bytes id3v1() {
    Bytes tag(128, 0);
    tag[0] = 'T';
    tag[1] = 'A';
    tag[2] = 'G';
    return tag;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

const std::vector<Item> kFourFigures = {
    {"Artist", "Someone"},
    {"REPLAYGAIN_TRACK_GAIN", "-6.20 dB"},
    {"replaygain_track_peak", "0.912"},
    {"Cover Art (Front)", std::string("x.jpg\0\xFF\xD8\xFF", 9), 2}, // binary
    {"Replaygain_Album_Gain", "-7.10 dB"},
    {"REPLAYGAIN_ALBUM_PEAK", "0.99"},
};

TReplayGain fourFigures() {
    TReplayGain g;
    g.TrackGainDb = -6.2;
    g.TrackPeak = 0.912;
    g.AlbumGainDb = -7.1;
    g.AlbumPeak = 0.99;
    return g;
}

TApeTag readApe(const Bytes& bytes) {
    MemorySource source(bytes);
    TApeTag tag;
    tag.Read(source);
    return tag;
}

} // namespace

TEST(ApeTag, FooterAtTheEndOrBeforeAnId3v1Tag) {
    const Bytes audio(300, 0x55);
    struct Case {
        const char* what;
        Bytes file;
    };
    const Case cases[] = {
        {"at the end", concat({audio, apeTag(kFourFigures)})},
        {"before ID3v1", concat({audio, apeTag(kFourFigures), id3v1()})},
        {"with a header in front", concat({audio, apeTag(kFourFigures, {}, true), id3v1()})},
        {"version 1", concat({audio, apeTag(kFourFigures, versioned(1000))})},
        {"the whole file", apeTag(kFourFigures)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TApeTag tag = readApe(c.file);
        EXPECT_TRUE(tag.Present());
        EXPECT_EQ(tag.ItemCount(), kFourFigures.size());
        EXPECT_EQ(tag.ItemsRead(), kFourFigures.size());
        EXPECT_EQ(tag.ReplayGain(), fourFigures());
    }
}

// Malformed values are ignored; a text item holding several values gives
// its first.
TEST(ApeTag, ValuesAreParsedLikeEveryOtherTags) {
    const TApeTag tag = readApe(apeTag({
        {"REPLAYGAIN_TRACK_GAIN", "+abc dB"},
        {"REPLAYGAIN_TRACK_PEAK", std::string("0.5\0"
                                              "0.7",
                                              7)},
        {"REPLAYGAIN_ALBUM_GAIN", "-99 dB"},
        {"REPLAYGAIN_ALBUM_PEAK", "0.8", 2}, // binary, not text
    }));
    EXPECT_TRUE(tag.Present());
    EXPECT_FALSE(tag.ReplayGain().TrackGainDb);
    EXPECT_EQ(tag.ReplayGain().TrackPeak, 0.5);
    EXPECT_FALSE(tag.ReplayGain().AlbumGainDb);
    EXPECT_FALSE(tag.ReplayGain().AlbumPeak);
}

// A footer whose figures cannot be true is no tag at all; an item that runs
// past the tag's end stops the walk and keeps the items before it. Nothing is
// read outside the source either way.
TEST(ApeTag, DamagedFootersAndItems) {
    const Bytes audio(300, 0x55);
    const uint32_t wholeSize = uint32_t(itemBytes(kFourFigures).size() + TApeTag::kFooterBytes);
    struct Case {
        const char* what;
        Bytes file;
        bool present;
        uint32_t itemsRead;
    };
    Bytes valuePastTheEnd = concat({audio, apeTag(kFourFigures)});
    // The second item's value size (after the 8 + 7 bytes of the first item
    // and its 8-byte head... counted from the tag's start).
    const size_t secondItemAt = audio.size() + 8 + 6 + 1 + 7;
    valuePastTheEnd[secondItemAt] = 0xFF;
    valuePastTheEnd[secondItemAt + 1] = 0xFF;
    const Bytes whole = apeTag(kFourFigures);
    Bytes keyWithoutEnd = apeTag({{"REPLAYGAIN_TRACK_GAIN", "-1 dB"}});
    std::fill(keyWithoutEnd.begin() + 8, keyWithoutEnd.end() - TApeTag::kFooterBytes, 'K');
    const Case cases[] = {
        {"size past the start of the file",
         concat({audio, apeTag(kFourFigures, sized(uint32_t(audio.size() + wholeSize + 1)))}),
         false, 0},
        {"size past the start of the file before ID3v1",
         concat({apeTag(kFourFigures, sized(wholeSize + 100)), id3v1()}), false, 0},
        {"size smaller than the footer", concat({audio, apeTag(kFourFigures, sized(31))}), false,
         0},
        {"size beyond any tag read", concat({audio, apeTag(kFourFigures, sized(0xFFFFFFFF))}),
         false, 0},
        {"count too large for the items", concat({audio, apeTag(kFourFigures, counted(wholeSize))}),
         false, 0},
        {"count of two billion", concat({audio, apeTag(kFourFigures, counted(0x80000000))}), false,
         0},
        {"unknown version", concat({audio, apeTag(kFourFigures, versioned(3000))}), false, 0},
        {"a header where the footer goes", concat({audio, apeTag(kFourFigures, flagged(1u << 29))}),
         false, 0},
        {"count larger than the items present (but possible)",
         concat({audio, apeTag(kFourFigures, counted(7))}), true, 6},
        {"second value runs past the end", valuePastTheEnd, true, 1},
        {"key without its zero byte", keyWithoutEnd, true, 0},
        {"footer cut short", Bytes(whole.begin(), whole.end() - 1), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TApeTag tag = readApe(c.file);
        EXPECT_EQ(tag.Present(), c.present);
        EXPECT_EQ(tag.ItemsRead(), c.itemsRead);
        if (c.itemsRead < 2) {
            EXPECT_TRUE(tag.ReplayGain().Empty());
        }
    }
}

// The footer is read, then the items once: two reads of the source.
TEST(ApeTag, ReadsTheFooterThenTheItemsOnce) {
    const Bytes file = concat({Bytes(5000, 0x55), apeTag(kFourFigures), id3v1()});
    CountingSource source(file);
    TApeTag tag;
    EXPECT_TRUE(tag.Read(source));
    // The ID3v1 look, the footer, the items.
    EXPECT_EQ(source.reads, 3u);
    EXPECT_EQ(source.bytesAsked, 3 + TApeTag::kFooterBytes + itemBytes(kFourFigures).size());
}

// In a whole MP3: the APE figures are taken when the ID3v2 tag has none, and
// a damaged APE tag leaves the rest of the description as it was.
TEST(ApeTag, InAnMp3File) {
    std::ifstream in(std::string(CADENZO_MEDIA_DIR) + "/cbr128-tags.mp3", std::ios::binary);
    const Bytes mp3((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(mp3.size(), 10000u);
    // The fixture ends in its ID3v1 tag; the APE tag goes before it.
    const Bytes audio(mp3.begin(), mp3.end() - 128);
    const Bytes v1(mp3.end() - 128, mp3.end());

    TMpegAudioInfo plain;
    MemorySource plainSource(mp3);
    plain.Read(plainSource);
    ASSERT_TRUE(plain.Valid());
    EXPECT_TRUE(plain.ReplayGain().Empty());

    const Bytes tagged = concat({audio, apeTag(kFourFigures), v1});
    TMpegAudioInfo info;
    MemorySource taggedSource(tagged);
    info.Read(taggedSource);
    EXPECT_TRUE(info.Valid());
    EXPECT_EQ(info.ReplayGain(), fourFigures());
    EXPECT_EQ(info.ID3v1Tag().Artist(), plain.ID3v1Tag().Artist());

    const Bytes damaged = concat({audio, apeTag(kFourFigures, counted(100000)), v1});
    MemorySource damagedSource(damaged);
    info.Read(damagedSource);
    EXPECT_TRUE(info.Valid());
    EXPECT_TRUE(info.ReplayGain().Empty());
    EXPECT_FALSE(info.APETag().Present());
    EXPECT_EQ(info.ID3v1Tag().Artist(), plain.ID3v1Tag().Artist());
    // The tag's bytes count as audio, as any unknown bytes before ID3v1 do.
    EXPECT_NEAR(info.Duration(),
                plain.Duration() + double(damaged.size() - mp3.size()) * 8 / 128000, 1e-9);
}
