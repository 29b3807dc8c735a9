/*
 * Checks how TId3v1Tag reads the 128-byte tag at the end of a file. TagBlock lays out such a block
 * field by field, withAudio() puts filler in front of it, and readBytes() parses the result from
 * memory and hands back the tag together with Read's own result. That result and Present() are
 * separate answers: a readable file without a tag succeeds but is not present, and a file too
 * short for a tag fails. The legacy code page is state shared by the whole process, so the test
 * that changes it puts it back.
 */
#include "mediainfo/Id3v1Tag.h"

#include "mediainfo/Genres.h"
#include "mediainfo/TextCodec.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

using namespace cadenzo::mediainfo;

namespace {

using namespace std::string_literals;

// A 128-byte tag block; every field zero-filled unless written.
struct TagBlock {
    std::string bytes = "TAG"s + std::string(125, '\0');

    // Overwrites bytes in place and returns the block for chaining. Text must end by byte 128, or
    // the string grows and the tag no longer lies in the last 128 bytes; text wider than its field
    // runs into the next one.
    TagBlock& put(size_t at, const std::string& text) {
        bytes.replace(at, text.size(), text);
        return *this;
    }
    // Title, artist, album and comment are 30 bytes wide and the year 4, so each offset is the one
    // before plus that width: 3, 33, 63, 93, 97. The genre follows at 127.
    TagBlock& title(const std::string& t) { return put(3, t); }
    TagBlock& artist(const std::string& t) { return put(33, t); }
    TagBlock& album(const std::string& t) { return put(63, t); }
    TagBlock& year(const std::string& t) { return put(93, t); }
    TagBlock& comment(const std::string& t) { return put(97, t); }
    TagBlock& byte(size_t at, uint8_t v) { return put(at, std::string(1, char(v))); }
};

// Some audio-like bytes in front of the tag, as in a real file.
std::string withAudio(const std::string& tag) {
    return std::string(300, '\x55') + tag;
}

// Returns the tag even when Read fails, so that tests can look at the reset members; `result` may
// be null when only the tag matters.
TId3v1Tag readBytes(const std::string& bytes, bool* result = nullptr) {
    TId3v1Tag tag;
    MemorySource source(bytes);
    const bool ok = tag.Read(source);
    if (result) {
        *result = ok;
    }
    return tag;
}

} // namespace

TEST(Id3v1Tag, ReadsEveryField) {
    TagBlock block;
    block.title("Title").artist("Artist").album("Album").year("1999").comment("A comment");
    block.byte(127, 17);
    bool ok = false;
    const TId3v1Tag tag = readBytes(withAudio(block.bytes), &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(tag.Present());
    // Revision 1 stands for ID3v1.0 and 2 for ID3v1.1. Bytes 125 and 126 are both zero here, which
    // means no track.
    EXPECT_EQ(tag.Revision(), 1);
    EXPECT_EQ(tag.Title(), "Title");
    EXPECT_EQ(tag.Artist(), "Artist");
    EXPECT_EQ(tag.Album(), "Album");
    EXPECT_EQ(tag.Year(), "1999");
    EXPECT_EQ(tag.Comment(), "A comment");
    EXPECT_EQ(tag.Track(), 0);
    EXPECT_EQ(tag.GenreIndex(), 17);
    EXPECT_EQ(tag.Genre(), "Rock");
}

TEST(Id3v1Tag, FullWidthFieldsAreNotCut) {
    const std::string thirty = "123456789012345678901234567890";
    TagBlock block;
    // Fields filled to their last byte have no terminator, so each must end at its width and not
    // run on into its neighbour.
    block.title(thirty).artist(thirty).album(thirty).year("2024").comment(thirty).byte(127, 0);
    const TId3v1Tag tag = readBytes(block.bytes);
    EXPECT_EQ(tag.Title(), thirty);
    EXPECT_EQ(tag.Artist(), thirty);
    EXPECT_EQ(tag.Album(), thirty);
    EXPECT_EQ(tag.Year(), "2024");
    EXPECT_EQ(tag.Revision(), 1); // '8' then '9' and '0' are no track marker
    EXPECT_EQ(tag.Comment(), thirty);
}

// Bytes 125 and 126 decide between 1.0 and 1.1.
TEST(Id3v1Tag, RevisionFromTheTrackMarker) {
    struct Case {
        uint8_t at125;
        uint8_t at126;
        uint8_t revision;
        uint8_t track;
        std::string comment;
    };
    // Comment bytes 97..124 hold "Comment" padded with blanks.
    const Case cases[] = {
        {0x00, 5, 2, 5, "Comment"},     // the usual 1.1 form
        {0x20, '7', 2, '7', "Comment"}, // a blank before a visible byte also marks 1.1
        {0x20, 0x00, 2, 0, "Comment"},  // blank then zero differs from blank: 1.1, track 0
        {0x00, 0x00, 1, 0, "Comment"},  // both zero: 1.0
        {0x20, 0x20, 1, 0, "Comment"},  // both blank: 1.0
        {'x', 0x00, 1, 0, "Comment" + std::string(21, ' ') + "x"}, // 1.0, comment keeps byte 125
        {'x', 'y', 1, 0, "Comment" + std::string(21, ' ') + "xy"},
    };
    // The track is the raw value of byte 126, not a digit: '7' gives 55. In the last two rows the
    // 21 blanks stay, because a visible byte follows them and trimming works from the end only.
    for (const Case& c : cases) {
        TagBlock block;
        block.comment("Comment" + std::string(21, ' ')).byte(125, c.at125).byte(126, c.at126);
        const TId3v1Tag tag = readBytes(withAudio(block.bytes));
        SCOPED_TRACE(testing::Message() << int(c.at125) << "/" << int(c.at126));
        EXPECT_EQ(tag.Revision(), c.revision);
        EXPECT_EQ(tag.Track(), c.track);
        EXPECT_EQ(tag.Comment(), c.comment);
    }
}

TEST(Id3v1Tag, Revision11CommentLosesItsLastTwoBytes) {
    TagBlock block;
    // 28 characters fill bytes 97 to 124 exactly, so the comment must lose the marker and the
    // track but no text.
    block.comment("1234567890123456789012345678").byte(125, 0).byte(126, 9);
    const TId3v1Tag tag = readBytes(block.bytes);
    EXPECT_EQ(tag.Revision(), 2);
    EXPECT_EQ(tag.Comment(), "1234567890123456789012345678");
    EXPECT_EQ(tag.Track(), 9);
}

TEST(Id3v1Tag, TrailingBlanksAndControlBytesGoLeadingBlanksStay) {
    struct Case {
        std::string field;
        std::string title;
    };
    // Bytes up to 0x20 are trimmed from the end, whatever their mix; trimming stops at the first
    // byte above that.
    const Case cases[] = {
        {"Abcd" + std::string(26, ' '), "Abcd"},
        {"Abcd" + std::string(26, '\0'), "Abcd"},
        {"Abcd \t\x01\x1F \0"s, "Abcd"},
        {"  Lead", "  Lead"},
        {"A\0B"s, "A\0B"s},   // a zero byte before the last visible byte stays
        {"A \x7F", "A \x7F"}, // 0x7F is above the trimmed range
        {std::string(30, ' '), ""},
    };
    for (const Case& c : cases) {
        TagBlock block;
        block.title(c.field);
        // PrintToString makes the control and zero bytes readable in a failure message.
        EXPECT_EQ(readBytes(block.bytes).Title(), c.title) << testing::PrintToString(c.field);
    }
}

TEST(Id3v1Tag, LegacyChineseBytesBecomeUtf8) {
    TagBlock block;
    // GBK for "你好" and "中文"; valid UTF-8 stays as it is.
    block.title("\xC4\xE3\xBA\xC3").artist("\xD6\xD0\xCE\xC4  ").album("\xE4\xBD\xA0");
    // No code page is chosen here, so these expectations hold only while the page in force decodes
    // GBK. The artist's two trailing blanks are trimmed as well.
    const TId3v1Tag tag = readBytes(block.bytes);
    EXPECT_EQ(tag.Title(), "\xE4\xBD\xA0\xE5\xA5\xBD");
    EXPECT_EQ(tag.Artist(), "\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(tag.Album(), "\xE4\xBD\xA0");
}

TEST(Id3v1Tag, LegacyBytesDecodeFromTheChosenCodePage) {
    struct Case {
        int codePage;
        const char* artist; // bytes B8 E8 CA D6 decoded from the page
    };
    // The same four bytes are valid in each of these pages but not as UTF-8, so only the chosen
    // page decides the text.
    const Case cases[] = {
        {936, "\xE6\xAD\x8C\xE6\x89\x8B"},             // 歌手
        {950, "\xE8\xB2\x89\xE5\xBF\x92"},             // Big5: two characters
        {932, "\xEF\xBD\xB8\xE9\x9D\x86\xEF\xBE\x96"}, // half-width kana, kanji, kana
        {949, "\xEB\xA9\xB1\xE7\x99\x8E"},             // a Hangul syllable and a hanja
        {1250, "\xC2\xB8\xC4\x8D\xC4\x98\xC3\x96"},    // ¸čĘÖ
        {1251, "\xD1\x91\xD0\xB8\xD0\x9A\xD0\xA6"},    // ёиКЦ
        {1252, "\xC2\xB8\xC3\xA8\xC3\x8A\xC3\x96"},    // ¸èÊÖ
    };
    const int before = legacyCodePage();
    for (const Case& c : cases) {
        ASSERT_TRUE(setLegacyCodePage(c.codePage)) << c.codePage;
        TagBlock block;
        // Valid UTF-8 must pass through unchanged whichever page is set.
        block.artist("\xB8\xE8\xCA\xD6").title("\xE4\xBD\xA0"); // the title is UTF-8
        const TId3v1Tag tag = readBytes(block.bytes);
        EXPECT_EQ(tag.Artist(), c.artist) << c.codePage;
        EXPECT_EQ(tag.Title(), "\xE4\xBD\xA0") << c.codePage;
    }
    // Other tests in this process decode with the page in force, so it must be as they expect it.
    setLegacyCodePage(before);
}

TEST(Id3v1Tag, OnlyUpperCaseTagMarksATag) {
    for (const char* marker : {"tag", "TAg", "XAG"}) {
        TagBlock block;
        block.put(0, marker).title("Title").byte(127, 3);
        bool ok = false;
        const TId3v1Tag tag = readBytes(withAudio(block.bytes), &ok);
        // A missing marker is not an error: the read succeeds and the members keep their reset
        // values, with 255 for "no genre".
        EXPECT_TRUE(ok) << marker;
        EXPECT_FALSE(tag.Present()) << marker;
        EXPECT_EQ(tag.Title(), "") << marker;
        EXPECT_EQ(tag.GenreIndex(), 255) << marker;
        EXPECT_EQ(tag.Genre(), "") << marker;
    }
}

TEST(Id3v1Tag, GenreNamedOnlyInsideTheTable) {
    struct Case {
        uint8_t index;
        const char* genre;
    };
    // The spellings are compared exactly as the table holds them, so correcting "Psychadelic" or
    // "Bebob" there would break this test. 147 is the last named index.
    const Case cases[] = {{0, "Blues"},
                          {17, "Rock"},
                          {67, "Psychadelic"},
                          {85, "Bebob"},
                          {92, "Progessive Rock"},
                          {123, "A capella"},
                          {144, "Trash Metal"},
                          {147, "Synthpop"},
                          {148, ""},
                          {255, ""}};
    for (const Case& c : cases) {
        TagBlock block;
        block.byte(127, c.index);
        const TId3v1Tag tag = readBytes(block.bytes);
        // The index is kept even where it has no name.
        EXPECT_EQ(tag.GenreIndex(), c.index);
        EXPECT_EQ(tag.Genre(), c.genre) << int(c.index);
    }
    EXPECT_EQ(GenreName(kGenreCount - 1), "Synthpop");
    EXPECT_EQ(GenreName(kGenreCount), "");
    EXPECT_EQ(GenreName(1000000), "");
}

TEST(Id3v1Tag, TagIsTheLast128BytesOnly) {
    TagBlock block;
    block.title("Title");
    // A tag followed by one more byte is not at the end of the file.
    bool ok = false;
    // With one byte appended, the last 128 bytes begin at the "A" of "TAG", so the marker is not
    // found.
    EXPECT_FALSE(readBytes(block.bytes + "\x00"s, &ok).Present());
    EXPECT_TRUE(ok);
    // Exactly 128 bytes is a file that is all tag.
    EXPECT_TRUE(readBytes(block.bytes, &ok).Present());
    EXPECT_TRUE(ok);
}

TEST(Id3v1Tag, ShortOrMissingFileFailsWithMembersReset) {
    // 127 bytes is the longest file that cannot hold a tag.
    for (const std::string& bytes : {std::string(), std::string("TAG"), std::string(127, 'x')}) {
        // Starts as true so that a failure has to be reported to pass.
        bool ok = true;
        const TId3v1Tag tag = readBytes(bytes, &ok);
        EXPECT_FALSE(ok) << bytes.size();
        EXPECT_FALSE(tag.Present());
        EXPECT_EQ(tag.Revision(), 1);
        EXPECT_EQ(tag.GenreIndex(), 255);
    }
    TId3v1Tag tag;
    EXPECT_FALSE(tag.Read(testing::TempDir() + "/no-such-file.mp3"));
    EXPECT_FALSE(tag.Read(testing::TempDir())); // a directory is no file
}

TEST(Id3v1Tag, ReadStartsFromAResetEachTime) {
    TagBlock block;
    // Sets a value in the title, the comment, the track and the genre, so that anything kept by
    // the second read is noticed.
    block.title("Title").comment("Comment").byte(125, 0).byte(126, 4).byte(127, 1);
    TId3v1Tag tag;
    MemorySource tagged(block.bytes);
    ASSERT_TRUE(tag.Read(tagged));
    ASSERT_EQ(tag.Track(), 4);

    // Long enough for a tag but without the marker, so the second read succeeds and takes the "not
    // present" path.
    const std::string plain(200, 'x');
    MemorySource untagged(plain);
    EXPECT_TRUE(tag.Read(untagged));
    EXPECT_FALSE(tag.Present());
    EXPECT_EQ(tag.Revision(), 1);
    EXPECT_EQ(tag.Title(), "");
    EXPECT_EQ(tag.Comment(), "");
    EXPECT_EQ(tag.Track(), 0);
    EXPECT_EQ(tag.GenreIndex(), 255);
}

TEST(Id3v1Tag, ReadsAFileByName) {
    TagBlock block;
    block.title("From disk").byte(127, 13);
    const std::string path = testing::TempDir() + "/id3v1-by-name.mp3";
    {
        // The inner scope closes the stream, which flushes the bytes to disk before the tag is
        // read.
        std::ofstream out(path, std::ios::binary);
        out << withAudio(block.bytes);
    }
    TId3v1Tag tag;
    EXPECT_TRUE(tag.Read(path));
    EXPECT_TRUE(tag.Present());
    EXPECT_EQ(tag.Title(), "From disk");
    EXPECT_EQ(tag.Genre(), "Pop");
    std::remove(path.c_str());
}
