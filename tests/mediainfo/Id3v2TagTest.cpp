#include "mediainfo/Id3v2Tag.h"

#include "MediaBytes.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>

using namespace cadenzo::mediainfo;

namespace {

using namespace std::string_literals;

// Builds a tag in memory: frames in order, then padding, then some audio.
class TagBuilder {
public:
    // The version chooses the frame head layout and goes into the tag header. Identifiers are not
    // checked against it: callers pass three letters for version 2 and four for 3 and 4.
    explicit TagBuilder(uint8_t version) : version_(version) {}

    // A frame with raw data (encoding byte included) and the second flags byte.
    // 2.4 sizes are written 7 bits a byte, unless `wholeSize` asks for the
    // 2.3 form that some 2.4 writers use.
    TagBuilder& frame(const std::string& id, const std::string& data, uint8_t flags2 = 0,
                      bool wholeSize = false) {
        const auto size = static_cast<uint32_t>(data.size());
        body_ += id;
        if (version_ == 2) {
            body_ += char(size >> 16);
        } else if (version_ == 4 && !wholeSize) {
            body_ += char((size >> 21) & 0x7F);
            body_ += char((size >> 14) & 0x7F);
            body_ += char((size >> 7) & 0x7F);
            body_ += char(size & 0x7F);
            body_ += '\0';
            body_ += char(flags2);
            body_ += data;
            return *this;
        } else {
            body_ += char(size >> 24);
            body_ += char(size >> 16);
        }
        body_ += char(size >> 8);
        body_ += char(size);
        if (version_ != 2) {
            body_ += '\0';
            body_ += char(flags2);
        }
        body_ += data;
        return *this;
    }
    // A text frame in 8-bit encoding.
    TagBuilder& text(const std::string& id, const std::string& value) {
        return frame(id, "\0"s + value);
    }
    TagBuilder& raw(const std::string& bytes) {
        body_ += bytes;
        return *this;
    }

    // The whole tag (size field from the body plus `padding`) and `audio` after it.
    std::string build(size_t padding = 16, const std::string& audio = std::string(64, '\x55'),
                      uint8_t flags = 0) const {
        // The header's size field leaves out the 10 header bytes, so TagSize() is this plus 10.
        const size_t size = body_.size() + padding;
        std::string out = "ID3"s + char(version_) + '\0' + char(flags);
        // Seven bits go into each byte, so the top bit stays clear. A size of 300 = 2 * 128 + 44
        // is written as 00 00 02 2C.
        out += char((size >> 21) & 0x7F);
        out += char((size >> 14) & 0x7F);
        out += char((size >> 7) & 0x7F);
        out += char(size & 0x7F);
        return out + body_ + std::string(padding, '\0') + audio;
    }

private:
    uint8_t version_;
    std::string body_;
};

TId3v2Tag readBytes(const std::string& bytes, bool* result = nullptr) {
    TId3v2Tag tag;
    MemorySource source(bytes);
    const bool ok = tag.Read(source);
    if (result) {
        *result = ok;
    }
    return tag;
}

// UTF-16LE text frame data: encoding 1, byte-order mark FF FE, units, terminator.
std::string utf16Frame(const std::u16string& text) {
    std::string out = "\x01\xFF\xFE"s;
    // Low byte first, to match the FF FE mark. A character outside the basic plane is already two
    // units in a u16string.
    for (char16_t u : text) {
        out += char(u & 0xFF);
        out += char(u >> 8);
    }
    return out + "\0\0"s;
}

} // namespace

TEST(Id3v2Tag, ReadsTheThreeVersions) {
    struct Case {
        uint8_t version;
        const char* title;
        const char* artist;
        const char* album;
        const char* composer;
    };
    const Case cases[] = {
        {2, "TT2", "TP1", "TAL", "TCM"},
        {3, "TIT2", "TPE1", "TALB", "TCOM"},
        {4, "TIT2", "TPE1", "TALB", "TCOM"},
    };
    for (const Case& c : cases) {
        TagBuilder b(c.version);
        b.text(c.title, "Title").text(c.artist, "Artist").text(c.album, "Album");
        b.text(c.composer, "Composer");
        const std::string bytes = b.build(20);
        bool ok = false;
        const TId3v2Tag tag = readBytes(bytes, &ok);
        SCOPED_TRACE(int(c.version));
        EXPECT_TRUE(ok);
        EXPECT_TRUE(tag.Present());
        EXPECT_EQ(tag.MajorVersion(), c.version);
        // 64 is the length of the default audio that build() appends.
        EXPECT_EQ(tag.TagSize(), int32_t(bytes.size() - 64)); // everything before the audio
        EXPECT_EQ(tag.Title(), "Title");
        EXPECT_EQ(tag.Artist(), "Artist");
        EXPECT_EQ(tag.Album(), "Album");
        EXPECT_EQ(tag.Composer(), "Composer");
    }
}

TEST(Id3v2Tag, IdentifiersOfTheOtherVersionAreIgnored) {
    TagBuilder v3(3);
    // "TT2 " is the 2.2 name padded to four characters. Neither it nor TIT3 may fill the title,
    // and the artist after them shows that unused frames are stepped over.
    v3.text("TIT3", "Subtitle").text("TT2 ", "Nope").text("TPE1", "Artist");
    const TId3v2Tag tag3 = readBytes(v3.build());
    EXPECT_EQ(tag3.Title(), "");
    EXPECT_EQ(tag3.Artist(), "Artist");

    TagBuilder v2(2);
    // "TIT" is the start of the later title identifier and must not match in 2.2.
    v2.text("TIT", "Nope").text("TP1", "Artist");
    const TId3v2Tag tag2 = readBytes(v2.build());
    EXPECT_EQ(tag2.Title(), "");
    EXPECT_EQ(tag2.Artist(), "Artist");
}

TEST(Id3v2Tag, EveryMemberFromItsFrame) {
    TagBuilder b(3);
    b.text("TRCK", "3/12").text("TYER", "1999").text("TCON", "(17)Rock");
    // A comment frame holds the encoding byte, a three-letter language, a descriptor ended by a
    // zero byte, and then the text. The descriptor is empty here.
    b.frame("COMM", "\0eng\0Nice song"s).text("TENC", "Encoder").text("TCOP", "(c) Me");
    // A link frame has no language: encoding byte, empty descriptor, then the address.
    b.text("TLAN", "chi").frame("WXXX", "\0\0http://example.org/"s);
    const TId3v2Tag tag = readBytes(b.build());
    EXPECT_EQ(tag.Track(), 3);
    EXPECT_EQ(tag.TrackText(), "3/12");
    EXPECT_EQ(tag.Year(), "1999");
    EXPECT_EQ(tag.Genre(), "Rock");
    EXPECT_EQ(tag.Comment(), "Nice song");
    EXPECT_EQ(tag.Encoder(), "Encoder");
    EXPECT_EQ(tag.Copyright(), "(c) Me");
    EXPECT_EQ(tag.Language(), "chi");
    EXPECT_EQ(tag.Link(), "http://example.org/");
}

TEST(Id3v2Tag, SecondChoiceFramesFillEmptyFirstChoices) {
    {
        TagBuilder b(3);
        b.text("TIT1", "Group").text("TOPE", "Original artist").text("TOAL", "Original album");
        // The year keeps the first four characters, so a full date gives 2004.
        b.text("TDRC", "2004-05-06");
        const TId3v2Tag tag = readBytes(b.build());
        EXPECT_EQ(tag.Title(), "Group");
        EXPECT_EQ(tag.Artist(), "Original artist");
        EXPECT_EQ(tag.Album(), "Original album");
        EXPECT_EQ(tag.Year(), "2004");
    }
    {
        // First choices present but empty after trimming still fall back.
        TagBuilder b(4);
        // A blank title counts as empty, so choosing between frames must come after trimming.
        b.text("TIT2", "   ").text("TIT1", "Group").text("TYER", "").text("TDRC", "2010");
        const TId3v2Tag tag = readBytes(b.build());
        EXPECT_EQ(tag.Title(), "Group");
        EXPECT_EQ(tag.Year(), "2010");
    }
    {
        // First choices win when they have text.
        TagBuilder b(3);
        // The second choices stand first in the tag: preference goes by identifier and not by
        // position.
        b.text("TIT1", "Group").text("TIT2", "Title").text("TDRC", "2004").text("TYER", "1999");
        const TId3v2Tag tag = readBytes(b.build());
        EXPECT_EQ(tag.Title(), "Title");
        EXPECT_EQ(tag.Year(), "1999");
    }
    {
        TagBuilder b(2);
        // 2.2 has its own fallback identifiers, and 19871231 is cut to 1987 like the dates above.
        b.text("TT1", "Group").text("TOA", "Orig").text("TOT", "Album").text("TOR", "19871231");
        const TId3v2Tag tag = readBytes(b.build());
        EXPECT_EQ(tag.Title(), "Group");
        EXPECT_EQ(tag.Artist(), "Orig");
        EXPECT_EQ(tag.Album(), "Album");
        EXPECT_EQ(tag.Year(), "1987");
    }
}

TEST(Id3v2Tag, GenreDropsEverythingThroughTheLastParenthesis) {
    struct Case {
        const char* stored;
        const char* genre;
    };
    // "Rock (Live)" comes out empty because nothing follows its last parenthesis. "(17) Rock"
    // keeps the blank, as the cut comes after the trimming.
    const Case cases[] = {
        {"(17)Rock", "Rock"}, {"(17)", ""},           {"Rock (Live)", ""},   {"Rock", "Rock"},
        {"17", "17"},         {"(17) Rock", " Rock"}, {"(4)(17)Pop", "Pop"},
    };
    for (const Case& c : cases) {
        TagBuilder b(3);
        b.text("TCON", c.stored);
        EXPECT_EQ(readBytes(b.build()).Genre(), c.genre) << c.stored;
    }
}

TEST(Id3v2Tag, TrackNumberFromTheTextBeforeTheSlash) {
    struct Case {
        const char* stored;
        uint16_t track;
        const char* text;
    };
    // The frame's text is trimmed first, so " 7 " is a number, but "4 /9" leaves "4 " before the
    // slash, and that blank makes it 0. A dollar sign marks hexadecimal: $10 is 16. Text that is
    // no number gives 0, and TrackText() keeps the stored form throughout.
    const Case cases[] = {
        {"3/12", 3, "3/12"}, {"A1", 0, "A1"},    {"12", 12, "12"},    {" 7 ", 7, "7"},
        {"/5", 0, "/5"},     {"$10", 16, "$10"}, {"4 /9", 0, "4 /9"}, {"", 0, ""},
    };
    for (const Case& c : cases) {
        TagBuilder b(4);
        b.text("TRCK", c.stored);
        const TId3v2Tag tag = readBytes(b.build());
        EXPECT_EQ(tag.Track(), c.track) << c.stored;
        EXPECT_EQ(tag.TrackText(), c.text) << c.stored;
    }
}

TEST(Id3v2Tag, OnlyEncodings0And1AreKept) {
    TagBuilder b(3);
    b.frame("TIT2", "\x02\xFF\xFEX\0\0\0"s).frame("TPE1", "\x03UTF-8 artist"s);
    // The second TALB has encoding 3 and comes later, so it would win if it were not ignored.
    b.text("TALB", "Kept").frame("TALB", "\x03Replaced?"s);
    const TId3v2Tag tag = readBytes(b.build());
    EXPECT_EQ(tag.Title(), "");
    EXPECT_EQ(tag.Artist(), "");
    EXPECT_EQ(tag.Album(), "Kept"); // an ignored frame does not replace a kept one

    TagBuilder later(3);
    // Between two usable frames of the same kind, the later one wins.
    later.text("TALB", "First").text("TALB", "Second");
    EXPECT_EQ(readBytes(later.build()).Album(), "Second");
}

TEST(Id3v2Tag, CompressedFramesAreSkippedAndTheWalkGoesOn) {
    TagBuilder b(3);
    // 0x80 in the second flags byte marks a compressed 2.3 frame, whose data cannot be read as
    // text. Its size still holds, so the artist behind it must be found.
    b.frame("TIT2", "\0Packed"s, 0x80).text("TPE1", "Artist").frame("TALB", "\0Album"s, 0x40);
    const TId3v2Tag tag = readBytes(b.build());
    EXPECT_EQ(tag.Title(), "");
    EXPECT_EQ(tag.Artist(), "Artist");
    EXPECT_EQ(tag.Album(), "Album"); // other flag bits do not matter

    // In 2.2 there are no flags: a size byte with bit 7 set is just a size.
    TagBuilder v2(2);
    // "Title", 122 blanks and the encoding byte make 128 = 0x80 bytes, so the last size byte has
    // the very bit that means "compressed" in the flags of 2.3.
    v2.text("TT2", "Title" + std::string(0x80 - 6, ' '));
    EXPECT_EQ(readBytes(v2.build()).Title(), "Title");
}

TEST(Id3v2Tag, LongFramesKeepTheirFirst500BytesAndTheNextFrameIsFound) {
    const std::string longText = std::string(600, 'a');
    TagBuilder b(3);
    // The frame is 601 bytes long. Only 500 are kept, but the walk must move on by the full 601 to
    // reach TPE1.
    b.text("TCOM", longText).text("TPE1", "After");
    const TId3v2Tag tag = readBytes(b.build());
    EXPECT_EQ(tag.Composer(), std::string(499, 'a')); // 500 bytes less the encoding byte
    EXPECT_EQ(tag.Artist(), "After");

    // A large binary frame such as a picture is stepped over.
    TagBuilder pic(4);
    // The data is 13 + 5000 = 5013 bytes, stored as 00 00 13 95. The title is found only if a 2.4
    // frame size is read as a plain number.
    pic.frame("APIC", "\0image/png\0\x03\0"s + std::string(5000, '\x89')).text("TIT2", "Title");
    EXPECT_EQ(readBytes(pic.build()).Title(), "Title");
}

// 2.4 frame sizes are 7 bits a byte: read whole, a frame of 128 bytes or more
// would hide every frame after it. Writers that store them whole anyway are
// still followed where only that reading leads to the next frame.
TEST(Id3v2Tag, Version24FrameSizesAreReadSevenBitsAByte) {
    struct Case {
        const char* label;
        size_t longBytes;
        bool wholeSize;
    };
    const Case cases[] = {
        {"127 bytes, the same either way", 127, false},
        {"128 bytes", 128, false},
        {"300 bytes", 300, false},
        {"a 70 KB picture", 70000, false},
        {"300 bytes written whole", 300, true},
        {"200 bytes written whole (top bit set)", 200, true},
        {"70 KB written whole", 70000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TagBuilder b(4);
        b.frame("APIC", "\0image/png\0\x03\0"s + std::string(c.longBytes - 13, 'P'), 0, c.wholeSize)
            .text("TPE1", "Artist")
            .frame("TXXX", "\0REPLAYGAIN_TRACK_GAIN\0-6.50 dB"s)
            .text("TIT2", "Title");
        const TId3v2Tag tag = readBytes(b.build());
        EXPECT_EQ(tag.Artist(), "Artist");
        EXPECT_EQ(tag.Title(), "Title");
        EXPECT_EQ(tag.ReplayGain().TrackGainDb, -6.5);
    }
}

TEST(Id3v2Tag, Utf16TextsDecodeToUtf8) {
    struct Case {
        std::u16string text;
        std::string utf8;
    };
    // U+1F600 is stored as the pair D83D DE00 and becomes one four-byte UTF-8 sequence; the lone
    // half D800 becomes "?". The byte-order mark FF FE has the low byte FF too, and no trace of it
    // may reach the text.
    const Case cases[] = {
        {u"Title", "Title"},         {u"\u4f60\u597d", "\xE4\xBD\xA0\xE5\xA5\xBD"},
        {u"A\u00ffB\u4effC", "ABC"}, // units with low byte FF are dropped
        {u"  pad\u0001 ", "pad"},    {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"\xD800x", "?x"},
    };
    for (const Case& c : cases) {
        TagBuilder b(3);
        // The artist has one more unit, "A", behind the terminator; reading on by frame size alone
        // would append it.
        b.frame("TIT2", utf16Frame(c.text)).frame("TPE1", utf16Frame(c.text) + "\x41\x00"s);
        const TId3v2Tag tag = readBytes(b.build());
        EXPECT_EQ(tag.Title(), c.utf8);
        EXPECT_EQ(tag.Artist(), c.utf8); // the walk stops at the zero unit
    }
}

TEST(Id3v2Tag, LegacyChineseTextBecomesUtf8) {
    TagBuilder b(3);
    // The title is GBK and the artist UTF-8, both stored as 8-bit text. The title's expected value
    // depends on the legacy code page in force.
    b.text("TIT2", "\xC4\xE3\xBA\xC3").text("TPE1", "\xE4\xBD\xA0");
    const TId3v2Tag tag = readBytes(b.build());
    EXPECT_EQ(tag.Title(), "\xE4\xBD\xA0\xE5\xA5\xBD");
    EXPECT_EQ(tag.Artist(), "\xE4\xBD\xA0");
}

TEST(Id3v2Tag, FrameTextForms) {
    struct Case {
        std::string data;
        std::string text;
    };
    // The first byte is the encoding and the rest is text, trimmed of trailing blanks and zeros.
    // Empty data and data without text both give "". UTF-16 is read low byte first even without a
    // byte-order mark. The last row uses encoding 3, which FrameText accepts although a tag drops
    // such text frames.
    const Case cases[] = {
        {"", ""},
        {"\0"s, ""},
        {"\0  Hello \0\0\0"s, "Hello"},
        {"\0A\0B"s, "A\0B"s}, // inner zero bytes of 8-bit text stay
        {"\x01"s, ""},
        {"\x01\x41\x00\x42"s, "A"}, // an odd byte at the end is no unit
        {"\x01\xFF\xFE\x41\x00\x00\x00\x42\x00"s, "A"},
        {"\x01\x20\x00\x41\x00\x20\x00"s, "A"},
        {"\x03\xC3\xA9 "s, "\xC3\xA9"}, // other encodings read as 8-bit text
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FrameText(c.data), c.text) << testing::PrintToString(c.data);
    }
}

TEST(Id3v2Tag, AfterDescriptorForms) {
    struct Case {
        std::string data;
        bool withLanguage;
        std::string text;
    };
    // With a language, text begins after the encoding, three letters and the descriptor. Data too
    // short for the language gives "". In the "D" row the zero pair is found one byte early,
    // leaving 00 FF FE 55 00 00 00, which pairs up as U+FF00, U+55FE and a terminator. The
    // literals are split because an "e" right after \x01 would be taken as a further hex digit.
    const Case cases[] = {
        {"", true, ""},
        {"\0eng\0Text"s, true, "Text"},
        {"\0engDescription\0Text\0\0"s, true, "Text"},
        {"\0engNo separator"s, true, "No separator"},
        {"\0en"s, true, ""},
        {"\0\0http://a.b/"s, false, "http://a.b/"},
        {"\0Home\0http://a.b/"s, false, "http://a.b/"},
        // UTF-16: empty descriptor with its byte-order mark, then the text.
        {"\x01"
         "eng\xFF\xFE\0\0\xFF\xFEH\0i\0\0\0"s,
         true, "Hi"},
        {"\x01\xFF\xFE\0\0\xFF\xFEU\0\0\0"s, false, "U"},
        // The terminator is searched byte by byte: after a descriptor "D" the
        // zero high byte of "D" and the first terminator byte match, and the
        // text is read one byte off.
        {"\x01\xFF\xFE"
         "D\0\0\0\xFF\xFEU\0\0\0"s,
         false, "\xEF\xBC\x80\xE5\x97\xBE"},
        // No two-byte terminator: one byte goes, the rest is read from there.
        {"\x01"
         "eng"
         "xH\0i\0"s,
         true, "Hi"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AfterDescriptor(c.data, c.withLanguage), c.text)
            << testing::PrintToString(c.data);
    }
}

TEST(Id3v2Tag, CommentWithLanguageAndEmptyDescriptor) {
    TagBuilder b(3);
    b.frame("COMM", "\0eng\0Good stuff"s);
    EXPECT_EQ(readBytes(b.build()).Comment(), "Good stuff");

    TagBuilder u(4);
    // Split before "chi" because "c" would extend the hex escape. FF FE 00 00 is an empty
    // descriptor, then 60 4F and 7D 59 are U+4F60 and U+597D. There is no terminator, so the text
    // ends with the frame.
    u.frame("COMM", "\x01"
                    "chi\xFF\xFE\0\0\xFF\xFE\x60\x4F\x7D\x59"s);
    EXPECT_EQ(readBytes(u.build()).Comment(), "\xE4\xBD\xA0\xE5\xA5\xBD");

    TagBuilder v2(2);
    // 2.2 uses shorter identifiers for these frames, but their data is laid out the same way.
    v2.frame("COM", "\0eng\0Two-two"s).frame("WXX", "\0\0http://x.y/"s);
    const TId3v2Tag tag = readBytes(v2.build());
    EXPECT_EQ(tag.Comment(), "Two-two");
    EXPECT_EQ(tag.Link(), "http://x.y/");
}

TEST(Id3v2Tag, TagSizeFromTheHeader) {
    struct Case {
        std::string sizeBytes;
        uint8_t flags;
        int32_t tagSize;
    };
    // Each size byte weighs 128 times the next: 02 01 is 2 * 128 + 1 = 257, plus 10 for the
    // header, or 20 with a footer. A byte with its top bit set counts in full, so 80 in the third
    // place equals 01 in the second.
    const Case cases[] = {
        {"\0\0\0\0"s, 0, 10},
        {"\0\0\x02\x01"s, 0, 2 * 128 + 1 + 10},
        {"\0\x01\0\0"s, 0, 16384 + 10},
        {"\0\0\x02\x01"s, 0x10, 2 * 128 + 1 + 20}, // footer present
        {"\0\0\0\x80"s, 0, 128 + 10},              // top bits are not masked off
        {"\0\0\x80\0"s, 0, 128 * 128 + 10},
    };
    for (const Case& c : cases) {
        // The 20000 zero bytes keep the largest case, 16394, inside the file; a tag that did not
        // fit would report size 0.
        const std::string bytes =
            "ID3\x03\0"s + char(c.flags) + c.sizeBytes + std::string(20000, '\0');
        bool ok = false;
        const TId3v2Tag tag = readBytes(bytes, &ok);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(tag.Present());
        EXPECT_EQ(tag.TagSize(), c.tagSize) << testing::PrintToString(c.sizeBytes);
    }
}

TEST(Id3v2Tag, TagLargerThanTheFileHasSizeZeroAndNoFrames) {
    TagBuilder b(3);
    b.text("TIT2", "Title");
    // No padding and no audio, so the tag ends exactly where the file does.
    std::string bytes = b.build(0, "");
    EXPECT_EQ(readBytes(bytes).TagSize(), int32_t(bytes.size())); // exactly the file: kept
    bytes.pop_back();                                             // one byte short
    bool ok = false;
    const TId3v2Tag tag = readBytes(bytes, &ok);
    EXPECT_TRUE(ok);
    // The marker alone makes a tag present; a size that does not fit costs it its frames and its
    // size, but is no failed read.
    EXPECT_TRUE(tag.Present());
    EXPECT_EQ(tag.TagSize(), 0);
    EXPECT_EQ(tag.Title(), "");

    // The largest size the header can state does not wrap.
    const TId3v2Tag huge = readBytes("ID3\x03\0\x10\xFF\xFF\xFF\xFF"s + std::string(100, 'x'));
    // Four bytes of 255 give 255 * 2113665 = 538984575, and 20 more for header and footer still
    // fit in 32 bits.
    EXPECT_TRUE(huge.Present());
    EXPECT_EQ(huge.TagSize(), 0);
}

TEST(Id3v2Tag, UnknownMajorVersionIsPresentWithoutFrames) {
    for (uint8_t version : {0, 1, 5, 255}) {
        std::string bytes = TagBuilder(3).text("TIT2", "Title").build();
        // Byte 3 of the header is the major version. The frames stay in 2.3 form, so it is the
        // version alone that hides them.
        bytes[3] = char(version);
        const TId3v2Tag tag = readBytes(bytes);
        EXPECT_TRUE(tag.Present());
        EXPECT_EQ(tag.MajorVersion(), version);
        // The size is worked out for unknown versions too, so the audio behind such a tag can
        // still be located.
        EXPECT_EQ(tag.TagSize(), int32_t(bytes.size() - 64));
        EXPECT_EQ(tag.Title(), "") << int(version);
    }
}

TEST(Id3v2Tag, WalkEndsAtPaddingOrAnythingButACapital) {
    {
        // Padding (or an extended header) before the first frame hides every frame.
        const std::string bytes =
            TagBuilder(3).raw(std::string(10, '\0')).text("TIT2", "T").build();
        // The first byte of the body is zero, which ends the walk at once.
        EXPECT_EQ(readBytes(bytes).Title(), "");
    }
    {
        // The walk expects an identifier where "tpe1" stands and ends at its lower-case letter, so
        // the sound TPE1 frame behind it is never reached.
        const std::string bytes =
            TagBuilder(3).text("TIT2", "T").raw("tpe1").text("TPE1", "A").build();
        const TId3v2Tag tag = readBytes(bytes);
        EXPECT_EQ(tag.Title(), "T"); // frames before the end stay
        EXPECT_EQ(tag.Artist(), "");
    }
}

TEST(Id3v2Tag, WalkStaysInsideTheTag) {
    // A frame that begins after the stated tag size is audio, not a frame.
    TagBuilder inside(3);
    inside.text("TIT2", "Title");
    TagBuilder after(3);
    after.text("TPE1", "Artist");
    const std::string afterBytes = after.build(0, "");
    // Dropping the 10-byte header leaves a sound frame right behind the first tag, so only the
    // tag's stated size can keep it out.
    const std::string bytes = inside.build(0, afterBytes.substr(10)); // TPE1 frame right after
    const TId3v2Tag tag = readBytes(bytes);
    EXPECT_EQ(tag.Title(), "Title");
    EXPECT_EQ(tag.Artist(), "");
}

TEST(Id3v2Tag, FrameCutShortByTheEndOfTheFileEndsTheWalk) {
    // The tag's size field is honest, but the last frame claims more data than
    // the file holds.
    std::string bytes = TagBuilder(3).text("TIT2", "Kept").build(0, "");
    // Just 10 bytes of data follow this 10-byte head, the encoding byte and nine letters.
    const std::string cut = "TPE1\0\0\x01\x00\0\0\0Cut short"s; // claims 256 bytes
    bytes += cut;
    // build() wrote a size for the first frame alone, so the header is rewritten to cover the
    // added bytes: 15 + 20 = 35.
    const int32_t size = int32_t(bytes.size() - 10);
    // The two lower size bytes are enough below 16384; the upper two are already zero.
    bytes[8] = char(size >> 7);
    bytes[9] = char(size & 0x7F);
    const TId3v2Tag tag = readBytes(bytes);
    EXPECT_EQ(tag.TagSize(), size + 10);
    EXPECT_EQ(tag.Title(), "Kept");
    EXPECT_EQ(tag.Artist(), "");

    // A frame head cut short likewise.
    std::string head = TagBuilder(3).text("TIT2", "Kept").build(0, "") + "TPE1\0\0";
    // A size below 128 fits into the last size byte.
    head[9] = char(head.size() - 10);
    EXPECT_EQ(readBytes(head).Title(), "Kept");
}

TEST(Id3v2Tag, NoTagOrShortFile) {
    bool ok = false;
    // The marker must be upper case. The file is long enough to hold a header, so the read itself
    // succeeds.
    EXPECT_FALSE(readBytes("id3\x03\0\0\0\0\0\x10" + std::string(40, 'x'), &ok).Present());
    EXPECT_TRUE(ok);
    // Ten bytes are exactly one header: enough to read, with no marker in it.
    EXPECT_FALSE(readBytes(std::string(10, '\0'), &ok).Present());
    EXPECT_TRUE(ok);
    for (size_t n : {0, 3, 9}) {
        // Takes the first n bytes of a header, zeros included. Without a full 10 bytes Read fails,
        // even when the marker is there.
        const TId3v2Tag tag = readBytes(std::string("ID3\x03\0\0\0\0\0\0", n), &ok);
        EXPECT_FALSE(ok) << n;
        EXPECT_FALSE(tag.Present()) << n;
        EXPECT_EQ(tag.MajorVersion(), 0);
    }
    // Just a header: present, with a tag size of 10.
    const TId3v2Tag bare = readBytes("ID3\x04\0\0\0\0\0\0"s, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(bare.Present());
    EXPECT_EQ(bare.TagSize(), 10);

    TId3v2Tag tag;
    EXPECT_FALSE(tag.Read(testing::TempDir() + "/no-such-file.mp3"));
}

TEST(Id3v2Tag, ReadStartsFromAResetEachTime) {
    TagBuilder b(3);
    // The title, the track and the link are filled so that values carried over into the second
    // read would show.
    b.text("TIT2", "Title").text("TRCK", "4").frame("WXXX", "\0\0http://x/"s);
    TId3v2Tag tag;
    const std::string tagged = b.build();
    MemorySource first(tagged);
    ASSERT_TRUE(tag.Read(first));
    ASSERT_EQ(tag.Track(), 4);

    // Holds no marker, so the second read succeeds without a tag and every getter must be back at
    // its reset value.
    const std::string plain(100, 'x');
    MemorySource second(plain);
    EXPECT_TRUE(tag.Read(second));
    EXPECT_FALSE(tag.Present());
    EXPECT_EQ(tag.TagSize(), 0);
    EXPECT_EQ(tag.MajorVersion(), 0);
    EXPECT_EQ(tag.Title(), "");
    EXPECT_EQ(tag.Track(), 0);
    EXPECT_EQ(tag.TrackText(), "");
    EXPECT_EQ(tag.Link(), "");
}

TEST(Id3v2Tag, ReadsAFileByName) {
    const std::string path = testing::TempDir() + "/id3v2-by-name.mp3";
    {
        // The block closes the stream before the tag is read, so the file on disk is complete.
        std::ofstream out(path, std::ios::binary);
        out << TagBuilder(4).text("TIT2", "From disk").build(1000);
    }
    TId3v2Tag tag;
    EXPECT_TRUE(tag.Read(path));
    EXPECT_EQ(tag.Title(), "From disk");
    std::remove(path.c_str());
}

TEST(Id3v2Tag, DamagedTagsNeverFail) {
    // A fixed seed makes the generator give the same numbers on each run, so a failing round can
    // be repeated.
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        // Rounds go through versions 2, 3 and 4, and about half of them set the footer flag.
        std::string bytes = "ID3"s + char(2 + round % 3) + '\0' + char(rng() & 0x10);
        bytes += std::string(4, '\0');
        std::uniform_int_distribution<size_t> len(0, 2000);
        const size_t n = len(rng);
        for (size_t i = 0; i < n; ++i) {
            // Mostly capitals and small numbers so that frame heads appear.
            const uint32_t r = rng();
            // A quarter of the bytes are capitals, three eighths are 0 to 7 and three eighths can
            // be any value. Small numbers in the size fields keep many frames short enough for the
            // walk to go on to the next one.
            bytes +=
                (r & 3) == 0 ? char('A' + (r >> 8) % 26) : char((r >> 8) & ((r & 4) ? 0xFF : 0x07));
        }
        // The stated size matches the body, so a tag without a footer ends at the end of the file.
        // With the footer flag it states 10 bytes more than there are, which is the case that
        // gives size 0.
        const int32_t size = int32_t(n);
        bytes[6] = char((size >> 21) & 0x7F);
        bytes[7] = char((size >> 14) & 0x7F);
        bytes[8] = char((size >> 7) & 0x7F);
        bytes[9] = char(size & 0x7F);
        bool ok = false;
        const TId3v2Tag tag = readBytes(bytes, &ok);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(tag.Present());
        EXPECT_LE(tag.TagSize(), int32_t(bytes.size()));
    }
}

namespace {

// UTF-16 units of an ASCII text, in either byte order, without terminator.
std::string utf16Units(const std::string& ascii, bool bigEndian) {
    std::string out;
    for (char c : ascii) {
        out += bigEndian ? "\0"s + c : std::string(1, c) + '\0';
    }
    return out;
}

} // namespace

// A user text frame in each encoding the versions allow, with the name in
// any letter case: the figure comes out the same.
TEST(Id3v2UserText, LoudnessFiguresInEveryTextEncoding) {
    struct Case {
        const char* what;
        uint8_t version;
        std::string data;
    };
    const std::string name = "replaygain_TRACK_gain";
    const std::string value = "-6.50 dB";
    const Case cases[] = {
        {"Latin-1", 3, "\0"s + name + '\0' + value},
        {"Latin-1, value zero-terminated", 3, "\0"s + name + '\0' + value + '\0'},
        {"UTF-16 little-endian with marks", 3,
         "\x01\xFF\xFE"s + utf16Units(name, false) + "\0\0\xFF\xFE"s + utf16Units(value, false)},
        {"UTF-16 big-endian with marks", 3,
         "\x01\xFE\xFF"s + utf16Units(name, true) + "\0\0\xFE\xFF"s + utf16Units(value, true) +
             "\0\0"s},
        {"UTF-16 big-endian without marks (2.4)", 4,
         "\x02"s + utf16Units(name, true) + "\0\0"s + utf16Units(value, true)},
        {"UTF-8 (2.4)", 4, "\x03"s + name + '\0' + value},
        {"three-character frame (2.2)", 2, "\0"s + name + '\0' + value},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TId3v2Tag tag =
            readBytes(TagBuilder(c.version).frame(c.version == 2 ? "TXX" : "TXXX", c.data).build());
        EXPECT_EQ(tag.ReplayGain().TrackGainDb, -6.5);
        EXPECT_FALSE(tag.ReplayGain().AlbumGainDb);
    }
}

TEST(Id3v2UserText, AllFourFiguresBesideOtherFrames) {
    const TId3v2Tag tag = readBytes(TagBuilder(3)
                                        .text("TIT2", "Title")
                                        .frame("TXXX", "\0REPLAYGAIN_TRACK_GAIN\0-6.00 dB"s)
                                        .frame("TXXX", "\0MusicBrainz Album Id\0abc"s)
                                        .frame("TXXX", "\0REPLAYGAIN_TRACK_PEAK\0 0.988525"s)
                                        .frame("TXXX", "\0REPLAYGAIN_ALBUM_GAIN\0+1.25 dB"s)
                                        .frame("TXXX", "\0REPLAYGAIN_ALBUM_PEAK\0"s + "1.2")
                                        .text("TPE1", "Artist")
                                        .build());
    TReplayGain expected;
    expected.TrackGainDb = -6.0;
    expected.TrackPeak = 0.988525;
    expected.AlbumGainDb = 1.25;
    expected.AlbumPeak = 1.2;
    EXPECT_EQ(tag.ReplayGain(), expected);
    EXPECT_EQ(tag.Title(), "Title");
    EXPECT_EQ(tag.Artist(), "Artist");
}

// A malformed value is never applied and leaves what an earlier frame set; a
// frame whose data cannot be read as text gives nothing.
TEST(Id3v2UserText, MalformedAndUnreadableFramesGiveNoFigure) {
    const TId3v2Tag kept = readBytes(TagBuilder(3)
                                         .frame("TXXX", "\0REPLAYGAIN_TRACK_GAIN\0-3.00 dB"s)
                                         .frame("TXXX", "\0REPLAYGAIN_TRACK_GAIN\0+abc dB"s)
                                         .frame("TXXX", "\0REPLAYGAIN_ALBUM_GAIN\0-99 dB"s)
                                         .frame("TXXX", "\0REPLAYGAIN_ALBUM_PEAK\0-1"s)
                                         .build());
    EXPECT_EQ(kept.ReplayGain().TrackGainDb, -3.0);
    EXPECT_FALSE(kept.ReplayGain().AlbumGainDb);
    EXPECT_FALSE(kept.ReplayGain().AlbumPeak);

    struct Case {
        const char* what;
        uint8_t version;
        std::string data;
        uint8_t flags2;
    };
    const Case unreadable[] = {
        {"compressed (2.3)", 3, "\0REPLAYGAIN_TRACK_GAIN\0-3 dB"s, 0x80},
        {"encrypted (2.3)", 3, "\0REPLAYGAIN_TRACK_GAIN\0-3 dB"s, 0x40},
        {"compressed (2.4)", 4, "\0REPLAYGAIN_TRACK_GAIN\0-3 dB"s, 0x08},
        {"unknown encoding", 4, "\x04REPLAYGAIN_TRACK_GAIN\0-3 dB"s, 0},
        {"no value", 3, "\0REPLAYGAIN_TRACK_GAIN"s, 0},
        {"empty frame", 3, ""s, 0},
        {"data length field cut short (2.4)", 4, "\0\0"s, 0x01},
    };
    for (const Case& c : unreadable) {
        SCOPED_TRACE(c.what);
        const TId3v2Tag tag =
            readBytes(TagBuilder(c.version).frame("TXXX", c.data, c.flags2).build());
        EXPECT_TRUE(tag.ReplayGain().Empty());
    }
}

// 2.4's per-frame data length field is stepped over, and unsynchronisation
// (of the frame in 2.4, of the whole tag in 2.3) is undone before the texts
// are read: here it split the byte-order mark FF FE.
TEST(Id3v2UserText, DataLengthFieldAndUnsynchronisation) {
    const std::string plain = "\0REPLAYGAIN_ALBUM_GAIN\0-2.5 dB"s;
    const std::string withLength = "\0\0\0\x1F"s + plain;
    EXPECT_EQ(
        readBytes(TagBuilder(4).frame("TXXX", withLength, 0x01).build()).ReplayGain().AlbumGainDb,
        -2.5);

    const std::string unsynced = "\x01\xFF\x00\xFE"s + utf16Units("REPLAYGAIN_ALBUM_GAIN", false) +
                                 "\0\0\xFF\x00\xFE"s + utf16Units("-2.5 dB", false);
    EXPECT_EQ(
        readBytes(TagBuilder(4).frame("TXXX", unsynced, 0x02).build()).ReplayGain().AlbumGainDb,
        -2.5);
    EXPECT_EQ(readBytes(TagBuilder(3).frame("TXXX", unsynced).build(16, std::string(64, 'U'), 0x80))
                  .ReplayGain()
                  .AlbumGainDb,
              -2.5);
    // Without the flag the same bytes are no UTF-16 text of that name.
    EXPECT_FALSE(readBytes(TagBuilder(3).frame("TXXX", unsynced).build()).ReplayGain().AlbumGainDb);
}
