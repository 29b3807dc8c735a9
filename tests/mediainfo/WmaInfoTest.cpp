/*
 * Checks the WMA reader on ASF files put together in memory, and on one real file at the end. The
 * builders nest: property and text objects are wrapped by object() with an identifier and a size,
 * headerObject() puts a child count before them, and asfFile() adds a data object. The bytes reach
 * TWmaInfo through a MemorySource. Read() returns false when needed bytes are missing or a child's
 * size is impossible; a readable file that is not ASF or has implausible figures returns true but
 * stays invalid. In both cases all figures and texts must be cleared.
 */
#include "mediainfo/WmaInfo.h"

#include "mediainfo/TextCodec.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace cadenzo::mediainfo;

namespace {

using Bytes = std::vector<uint8_t>;

// Object identifiers as a file stores them (first three groups little-endian).
const Bytes kHeaderGuid = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                           0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const Bytes kFilePropertiesGuid = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                   0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const Bytes kStreamPropertiesGuid = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                     0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const Bytes kContentDescriptionGuid = {0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                       0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const Bytes kExtendedContentGuid = {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                    0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
const Bytes kDataGuid = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                         0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
// Stands for an object the reader has no use for and must step over by its size.
const Bytes kPaddingGuid = {0x74, 0xD4, 0x06, 0x18, 0xDF, 0xCA, 0x09, 0x45,
                            0xA4, 0xBA, 0x9A, 0xAB, 0xCB, 0x96, 0xAA, 0xE8};

// The put functions append little-endian, low byte first, so fields must be written in file order.
void put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(uint8_t(v >> (8 * i)));
    }
}
void put64(Bytes& b, uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        b.push_back(uint8_t(v >> (8 * i)));
    }
}
void append(Bytes& b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}

// UTF-16LE bytes of a text with its terminating zero unit, as files hold them.
Bytes utf16z(const std::u16string& text) {
    // Even an empty text yields two bytes, the terminator. Callers that want a length of zero must
    // leave the text out themselves.
    Bytes b;
    for (char16_t u : text) {
        put16(b, u);
    }
    put16(b, 0);
    return b;
}

// An object: identifier, 64-bit size (the payload and the 24-byte head unless
// given), payload.
Bytes object(const Bytes& guid, const Bytes& payload, std::optional<uint64_t> size = std::nullopt) {
    Bytes o = guid;
    // The head is 16 bytes of identifier and 8 of size. A given size changes this field alone,
    // never the payload, which is how the tests make objects that lie about their length.
    put64(o, size.value_or(24 + payload.size()));
    append(o, payload);
    return o;
}

// The maximum bit rate is the last four bytes of the payload, at offset 76, so cutting the end of
// this object cuts that figure. The cast keeps the bit pattern, which lets a test store a negative
// rate.
Bytes fileProperties(int32_t maxBitRate) {
    Bytes p(76, 0); // file id, sizes, dates, packet counts, durations, flags, packet sizes
    put32(p, uint32_t(maxBitRate));
    return object(kFilePropertiesGuid, p);
}

// The format block starts at payload offset 54 with the tag, followed by channels, sample rate and
// byte rate. The byte rate is what BitRate() comes from: 16000 * 8 / 1000 = 128 kbit/s.
Bytes streamProperties(uint16_t channels, int32_t sampleRate, int32_t byteRate,
                       uint16_t formatTag = 0x0161) {
    Bytes p(54, 0); // stream and error correction types, offsets, lengths, flags
    put16(p, formatTag);
    put16(p, channels);
    put32(p, uint32_t(sampleRate));
    put32(p, uint32_t(byteRate));
    put16(p, 2973); // block alignment
    put16(p, 16);   // bits per sample
    put16(p, 0);    // extra bytes
    return object(kStreamPropertiesGuid, p);
}

// Title, author, copyright, description, rating.
Bytes contentDescription(const std::u16string (&texts)[5]) {
    // The five lengths stand together in front and the texts follow in the same order, so a text
    // is found by adding up the lengths before it. Lengths are in bytes with the terminator:
    // "Title" counts 12.
    Bytes p;
    Bytes body;
    for (const std::u16string& t : texts) {
        // An absent text has length 0 and no bytes at all, not a lone terminator.
        const Bytes b = t.empty() ? Bytes{} : utf16z(t);
        put16(p, uint16_t(b.size()));
        append(body, b);
    }
    append(p, body);
    return object(kContentDescriptionGuid, p);
}

// Type 0 is text, the one type the tests expect to be taken. The value is raw bytes, so that
// numbers and byte arrays can be stored as well.
struct Descriptor {
    std::u16string name;
    uint16_t type = 0;
    Bytes value;
};

Descriptor text(const std::u16string& name, const std::u16string& value) {
    return {name, 0, utf16z(value)};
}

// Unlike in the content description, lengths and data alternate here: name length, name, type,
// value length, value. Both lengths are 16-bit byte counts, so a value must stay under 65536
// bytes. "WM/Year" takes 16 bytes with its terminator.
Bytes extendedContent(const std::vector<Descriptor>& descriptors) {
    Bytes p;
    put16(p, uint16_t(descriptors.size()));
    for (const Descriptor& d : descriptors) {
        const Bytes name = utf16z(d.name);
        put16(p, uint16_t(name.size()));
        append(p, name);
        put16(p, d.type);
        put16(p, uint16_t(d.value.size()));
        append(p, d.value);
    }
    return object(kExtendedContentGuid, p);
}

Bytes headerObject(const std::vector<Bytes>& children,
                   std::optional<uint32_t> count = std::nullopt) {
    Bytes p;
    // A count of its own lets a header promise more children than it holds.
    put32(p, count.value_or(uint32_t(children.size())));
    // With these two bytes the first child starts at byte 30: 24 for the head, 4 for the count, 2
    // here.
    p.push_back(1);
    p.push_back(2);
    for (const Bytes& c : children) {
        append(p, c);
    }
    return object(kHeaderGuid, p);
}

// A whole file: the header object, then a data object of `dataBytes`.
Bytes asfFile(const std::vector<Bytes>& children, size_t dataBytes = 4000) {
    // The header comes first, so a file's opening 16 bytes are its identifier. The data object
    // matters through its size, which adds to the file size and so to the duration.
    Bytes f = headerObject(children);
    append(f, object(kDataGuid, Bytes(dataBytes, 0x5A)));
    return f;
}

// The smallest set of children that makes a valid file. Each call returns a new vector, so tests
// can insert and append freely.
std::vector<Bytes> plausibleFigures() {
    return {fileProperties(128000), streamProperties(2, 44100, 16000)};
}

// Covers the texts as well as the figures, since a rejected file must not keep a title it did
// contain.
void expectReset(const TWmaInfo& info) {
    EXPECT_FALSE(info.Valid());
    EXPECT_EQ(info.FileSize(), 0);
    EXPECT_EQ(info.Channels(), 0);
    EXPECT_EQ(info.SampleRate(), 0);
    EXPECT_EQ(info.Duration(), 0.0);
    EXPECT_EQ(info.BitRate(), 0);
    EXPECT_EQ(info.Title(), "");
    EXPECT_EQ(info.Artist(), "");
    EXPECT_EQ(info.Album(), "");
    EXPECT_EQ(info.Year(), "");
    EXPECT_EQ(info.Genre(), "");
    EXPECT_EQ(info.Comment(), "");
    EXPECT_EQ(info.Track(), 0);
}

// True means that the bytes needed were there, not that they describe a usable WMA file; ask
// Valid() for that.
bool readInto(TWmaInfo& info, const Bytes& bytes) {
    MemorySource source(bytes);
    return info.Read(source);
}

// Uses EXPECT rather than ASSERT, as an ASSERT cannot be used in a function that returns a value.
TWmaInfo readBytes(const Bytes& bytes, bool expectRead = true) {
    TWmaInfo info;
    EXPECT_EQ(readInto(info, bytes), expectRead);
    return info;
}

TEST(WmaInfo, ReadsFiguresAndTexts) {
    std::vector<Bytes> children = plausibleFigures();
    // Placed before the two figure objects, so these are found only if the padding is passed by
    // its full size.
    children.insert(children.begin(), object(kPaddingGuid, Bytes(50, 0))); // passed over
    children.push_back(
        contentDescription({u"Title", u"Author", u"(c) someone", u" Comment ", u"PG"}));
    children.push_back(extendedContent({text(u"WM/AlbumTitle", u"Album"), text(u"WM/Year", u"2022"),
                                        text(u"WM/Genre", u"Classical"), text(u"WM/Track", u"7"),
                                        text(u"WM/Composer", u"not kept")}));
    const Bytes bytes = asfFile(children);
    const TWmaInfo info = readBytes(bytes);

    EXPECT_TRUE(info.Valid());
    EXPECT_EQ(info.FileSize(), int64_t(bytes.size()));
    EXPECT_EQ(info.Channels(), 2);
    EXPECT_EQ(info.SampleRate(), 44100);
    // Duration and bit rate have different sources: the duration divides the size of the whole
    // file by the maximum bit rate in the file properties, while the bit rate below comes from the
    // stream's byte rate.
    EXPECT_DOUBLE_EQ(info.Duration(), bytes.size() * 8.0 / 128000);
    EXPECT_EQ(info.BitRate(), 128);
    EXPECT_EQ(info.Title(), "Title");
    EXPECT_EQ(info.Artist(), "Author");
    EXPECT_EQ(info.Album(), "Album");
    EXPECT_EQ(info.Year(), "2022");
    EXPECT_EQ(info.Genre(), "Classical");
    // The spaces around the stored " Comment " are trimmed off.
    EXPECT_EQ(info.Comment(), "Comment");
    EXPECT_EQ(info.Track(), 7);
}

TEST(WmaInfo, CodecByFormatTag) {
    struct Case {
        uint16_t tag;
        const char* codec;
    };
    // The last row is a tag without a name of its own and gets the general "WMA".
    const Case cases[] = {{0x0160, "WMA 1"},        {0x0161, "WMA 2"},     {0x0162, "WMA Pro"},
                          {0x0163, "WMA Lossless"}, {0x000A, "WMA Voice"}, {0x0055, "WMA"}};
    for (const Case& c : cases) {
        const TWmaInfo info =
            readBytes(asfFile({fileProperties(128000), streamProperties(2, 44100, 16000, c.tag)}));
        ASSERT_TRUE(info.Valid());
        EXPECT_EQ(info.FormatTag(), c.tag);
        EXPECT_EQ(info.Codec(), c.codec);
    }
    // With no stream properties the file is not valid, and the codec is then empty rather than
    // "WMA".
    EXPECT_EQ(readBytes(asfFile({fileProperties(128000)})).Codec(), "");
}

TEST(WmaInfo, NotAsfIsReadButNotValid) {
    Bytes bytes = asfFile(plausibleFigures());
    // One bit in the header identifier is flipped and everything after it stays intact, so the
    // identifier alone decides.
    bytes[3] ^= 0x01;
    TWmaInfo info;
    ASSERT_TRUE(readInto(info, asfFile(plausibleFigures())));
    EXPECT_TRUE(readInto(info, bytes));
    expectReset(info);

    // 17 bytes, enough to compare an identifier: the answer is "not ASF" and not a failed read.
    const Bytes text = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 0};
    EXPECT_TRUE(readInto(info, text));
    expectReset(info);
    // Fewer than 16 bytes cannot even say whether the file is ASF.
    EXPECT_FALSE(readInto(info, Bytes(kHeaderGuid.begin(), kHeaderGuid.begin() + 15)));
    EXPECT_FALSE(readInto(info, Bytes{}));
}

TEST(WmaInfo, FiguresMustBePlausible) {
    struct Case {
        int32_t maxBitRate;
        uint16_t channels;
        int32_t sampleRate;
        int32_t byteRate;
        bool valid;
    };
    // The rows step over each limit: sample rate 8000 to 96000, maximum bit rate 1 to 319999, byte
    // rate 1 to 39999, channels 1 to 6. 258 is 0x0102 and would look like stereo if cut to its low
    // byte.
    const Case cases[] = {
        {128000, 2, 8000, 16000, true},     {128000, 2, 96000, 16000, true},
        {128000, 2, 7999, 16000, false},    {128000, 2, 96001, 16000, false},
        {319999, 2, 44100, 16000, true},    {320000, 2, 44100, 16000, false},
        {1, 2, 44100, 16000, true},         {0, 2, 44100, 16000, false},
        {-128000, 2, 44100, 16000, false},  {128000, 2, 44100, 39999, true},
        {128000, 2, 44100, 40000, false},   {128000, 2, 44100, 1, true},
        {128000, 2, 44100, 0, false},       {128000, 2, 44100, -1, false},
        {128000, 0, 44100, 16000, false},   {128000, 1, 44100, 16000, true},
        {128000, 6, 44100, 16000, true},    {128000, 7, 44100, 16000, false},
        {128000, 258, 44100, 16000, false}, {128000, 2, -44100, 16000, false},
    };
    for (const Case& c : cases) {
        // The title shows that a refused file loses its texts too, although the description itself
        // is well formed.
        const Bytes bytes = asfFile({fileProperties(c.maxBitRate),
                                     streamProperties(c.channels, c.sampleRate, c.byteRate),
                                     contentDescription({u"t", u"", u"", u"", u""})});
        const TWmaInfo info = readBytes(bytes);
        SCOPED_TRACE(testing::Message() << c.maxBitRate << " " << c.channels << " " << c.sampleRate
                                        << " " << c.byteRate);
        ASSERT_EQ(info.Valid(), c.valid);
        if (c.valid) {
            EXPECT_EQ(info.Channels(), c.channels);
            EXPECT_EQ(info.SampleRate(), c.sampleRate);
            EXPECT_DOUBLE_EQ(info.Duration(), bytes.size() * 8.0 / c.maxBitRate);
            // Integer division, as in the reader: a byte rate of 1 gives 0 kbit/s and is still
            // valid.
            EXPECT_EQ(info.BitRate(), c.byteRate * 8 / 1000);
            EXPECT_EQ(info.Title(), "t");
        } else {
            expectReset(info);
        }
    }

    // Without a stream properties object nothing is plausible.
    expectReset(readBytes(asfFile({fileProperties(128000)})));
    // The other half missing: without file properties there is no maximum bit rate to divide by.
    expectReset(readBytes(asfFile({streamProperties(2, 44100, 16000)})));
}

TEST(WmaInfo, BitRateIsTruncatedKilobits) {
    // Cut, not rounded: 124 * 8 = 992 gives 0, 125 * 8 = 1000 gives 1, and 39999 * 8 = 319992
    // gives 319.
    const std::pair<int32_t, int32_t> cases[] = {{16000, 128}, {8000, 64}, {124, 0},
                                                 {125, 1},     {4015, 32}, {39999, 319}};
    for (const auto& [byteRate, kbps] : cases) {
        const TWmaInfo info =
            readBytes(asfFile({fileProperties(128000), streamProperties(2, 44100, byteRate)}));
        EXPECT_EQ(info.BitRate(), kbps) << byteRate;
    }
}

TEST(WmaInfo, LaterStreamPropertiesWin) {
    const TWmaInfo info =
        readBytes(asfFile({fileProperties(128000), streamProperties(2, 44100, 16000),
                           streamProperties(1, 22050, 4000)}));
    // All three figures must come from the second object; 4000 * 8 / 1000 = 32.
    EXPECT_TRUE(info.Valid());
    EXPECT_EQ(info.Channels(), 1);
    EXPECT_EQ(info.SampleRate(), 22050);
    EXPECT_EQ(info.BitRate(), 32);
}

TEST(WmaInfo, ExtendedDescriptorsReplaceEarlierTexts) {
    const Bytes description =
        contentDescription({u"Plain title", u"Plain author", u"", u"Plain comment", u""});
    struct Case {
        std::vector<Bytes> tags;
        std::u16string title, artist, comment;
    };
    // Whatever comes last in the file wins, field by field, so a replaced title leaves author and
    // comment alone. Names match whatever their case and with spaces or control characters around
    // them, but must otherwise be complete, including the "WM/".
    const Case cases[] = {
        {{description, extendedContent({text(u"wm/title", u"Extended")})},
         u"Extended",
         u"Plain author",
         u"Plain comment"},
        {{description, extendedContent({text(u"Wm/TiTlE", u"Mixed")})},
         u"Mixed",
         u"Plain author",
         u"Plain comment"},
        {{description, extendedContent({text(u"  WM/AUTHOR \u0001", u"Trimmed name")})},
         u"Plain title",
         u"Trimmed name",
         u"Plain comment"},
        {{description, extendedContent({text(u"WM/Description", u"Extended comment")})},
         u"Plain title",
         u"Plain author",
         u"Extended comment"},
        // The content description after the extended one wins instead.
        {{extendedContent({text(u"WM/Title", u"Extended")}), description},
         u"Plain title",
         u"Plain author",
         u"Plain comment"},
        // A later descriptor, in the same object or a later one, replaces an earlier one.
        {{extendedContent({text(u"WM/Title", u"One"), text(u"WM/Title", u"Two")})},
         u"Two",
         u"",
         u""},
        {{extendedContent({text(u"WM/Title", u"One")}),
          extendedContent({text(u"WM/Title", u"Three")})},
         u"Three",
         u"",
         u""},
        // Names must match whole: no prefixes, no other names.
        {{description,
          extendedContent({text(u"WM/TitleSort", u"x"), text(u"Title", u"y"), text(u"WM/", u"z")})},
         u"Plain title",
         u"Plain author",
         u"Plain comment"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<Bytes> children = plausibleFigures();
        // The tag objects go in the order listed, since several cases differ in nothing else.
        children.insert(children.end(), cases[i].tags.begin(), cases[i].tags.end());
        const TWmaInfo info = readBytes(asfFile(children));
        SCOPED_TRACE(i);
        // The expected texts pass through the same conversion, so the table can stay in UTF-16.
        EXPECT_EQ(info.Title(), utf16ToUtf8(cases[i].title));
        EXPECT_EQ(info.Artist(), utf16ToUtf8(cases[i].artist));
        EXPECT_EQ(info.Comment(), utf16ToUtf8(cases[i].comment));
    }
}

TEST(WmaInfo, NonStringDescriptorsSetNothingAndDoNotDisturbTheNext) {
    std::vector<Bytes> children = plausibleFigures();
    children.push_back(contentDescription({u"Plain title", u"", u"", u"", u""}));
    // A value that is not text must still be stepped over by its length. The album after the
    // numbers and the year after the 3000 picture bytes are read correctly only if each step was
    // exact. The number 9 under WM/Track must not become the track, nor the byte array replace the
    // plain title.
    children.push_back(extendedContent({
        {u"WM/TrackNumber", 3, {5, 0, 0, 0}}, // a 32-bit number
        {u"WM/Track", 3, {9, 0, 0, 0}},
        {u"WM/Title", 1, utf16z(u"bytes")}, // a byte array, even one holding text
        {u"WM/Genre", 2, {1, 0, 0, 0}},     // a Boolean
        text(u"WM/AlbumTitle", u"After numbers"),
        {u"WM/Picture", 1, Bytes(3000, 0xFF)},
        text(u"WM/Year", u"1999"),
    }));
    const TWmaInfo info = readBytes(asfFile(children));
    EXPECT_TRUE(info.Valid());
    EXPECT_EQ(info.Track(), 0);
    EXPECT_EQ(info.Title(), "Plain title");
    EXPECT_EQ(info.Genre(), "");
    EXPECT_EQ(info.Album(), "After numbers");
    EXPECT_EQ(info.Year(), "1999");
}

TEST(WmaInfo, TrackTextIsAWholeNumber) {
    // A text that is not wholly a number gives 0, with no partial result: "3/12" is not 3. The
    // same goes for 99999999999, which does not fit in 32 bits. Spaces around a number are
    // allowed.
    const std::pair<std::u16string, int32_t> cases[] = {
        {u"7", 7},     {u"", 0},    {u"seven", 0}, {u"3/12", 0},        {u" 12 ", 12},
        {u"0x10", 16}, {u"-2", -2}, {u"1.5", 0},   {u"99999999999", 0},
    };
    for (const auto& [track, value] : cases) {
        std::vector<Bytes> children = plausibleFigures();
        children.push_back(extendedContent({text(u"WM/Track", track)}));
        // The message copies the track unit by unit into a narrow string, which works because
        // these texts are ASCII.
        EXPECT_EQ(readBytes(asfFile(children)).Track(), value)
            << std::string(track.begin(), track.end());
    }
}

TEST(WmaInfo, TextsKeepAtMost250Units) {
    // Stored, the title takes 602 bytes with its terminator, of which the 250 kept units are 500.
    // The other 102 must be skipped as well, or the author would start in the middle of the title;
    // the genre and year below check the same for descriptors.
    const std::u16string longTitle(300, u'T');
    std::vector<Bytes> children = plausibleFigures();
    children.push_back(
        contentDescription({longTitle, u"Author after", u"", u"Comment after", u""}));
    children.push_back(
        extendedContent({text(u"WM/Genre", std::u16string(260, u'G')), text(u"WM/Year", u"2001")}));
    const TWmaInfo info = readBytes(asfFile(children));
    EXPECT_EQ(info.Title(), std::string(250, 'T'));
    EXPECT_EQ(info.Artist(), "Author after");
    EXPECT_EQ(info.Comment(), "Comment after");
    EXPECT_EQ(info.Genre(), std::string(250, 'G'));
    EXPECT_EQ(info.Year(), "2001");
}

TEST(WmaInfo, TextsComeOutAsUtf8AndAreTrimmed) {
    std::vector<Bytes> children = plausibleFigures();
    // The last character is a surrogate pair in UTF-16 and must come out as one four-byte
    // sequence. The inner space stays, as trimming works at the ends.
    const std::u16string cjk = u"\u4f60\u597d \U0001F600";
    children.push_back(contentDescription({u"\u0001 " + cjk + u"\t", u"", u"", u"", u""}));
    const TWmaInfo info = readBytes(asfFile(children));
    EXPECT_EQ(info.Title(), "\xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x98\x80"); // the same in UTF-8
}

TEST(WmaInfo, HeaderRunningPastTheEndIsNotRead) {
    const Bytes good = asfFile(plausibleFigures());
    std::vector<Bytes> cut;
    // The header promises a third child the file does not hold.
    Bytes missingChild = headerObject(plausibleFigures(), 3);
    // Built without a data object, since the head of one could be taken for the third child.
    cut.push_back(missingChild);
    // A content description whose text runs past the end.
    Bytes longText = headerObject({fileProperties(128000), streamProperties(2, 44100, 16000),
                                   contentDescription({u"Title", u"", u"", u"", u""})});
    // The title is the last thing in these bytes, so the cut takes its final letter and the
    // terminator: 8 of the 12 bytes its length promises are left.
    longText.resize(longText.size() - 4);
    cut.push_back(longText);
    // The file properties object is cut before its maximum bit rate.
    Bytes shortProperties =
        headerObject({streamProperties(2, 44100, 16000), fileProperties(128000)});
    // The file properties come last here, so two of the four bytes of the maximum bit rate are
    // gone.
    shortProperties.resize(shortProperties.size() - 2);
    cut.push_back(shortProperties);
    // Child count cut short, and a count far beyond the children present.
    cut.push_back(Bytes(good.begin(), good.begin() + 26));
    // Two children are present, and looking for a third runs past the end, so the read fails there
    // despite the huge count.
    cut.push_back(headerObject(plausibleFigures(), 0xFFFFFFFF));

    TWmaInfo info;
    for (size_t i = 0; i < cut.size(); ++i) {
        // Refills the object before every cut, so the reset afterwards has something to clear.
        ASSERT_TRUE(readInto(info, good));
        ASSERT_TRUE(info.Valid());
        EXPECT_FALSE(readInto(info, cut[i])) << i;
        expectReset(info);
    }

    // Seeking to a place past the end is not itself a failure: only reads
    // are. A last child whose declared size runs past the end still reads.
    Bytes overlong = headerObject({fileProperties(128000), streamProperties(2, 44100, 16000),
                                   object(kPaddingGuid, Bytes(10, 0), 5000)});
    // No read follows the step over this child, because it is the last one counted.
    EXPECT_TRUE(readInto(info, overlong));
    EXPECT_TRUE(info.Valid());
}

TEST(WmaInfo, ChildSmallerThanItsHeadFailsTheRead) {
    // Stepping by such a size would visit the same bytes again, or land
    // inside the object's own head.
    for (uint64_t size : {0ull, 1ull, 23ull, 0x100000000ull}) {
        // 23 is one less than the 24-byte head. The low 32 bits of 0x100000000 are 0, so it counts
        // as size 0.
        std::vector<Bytes> children = plausibleFigures();
        // Put between the two figure objects, so the reader has to step over it to reach the
        // stream properties.
        children.insert(children.begin() + 1, object(kPaddingGuid, {}, size));
        TWmaInfo info;
        ASSERT_TRUE(readInto(info, asfFile(plausibleFigures())));
        EXPECT_FALSE(readInto(info, asfFile(children))) << size;
        expectReset(info);
    }
    // An empty object, exactly its head, is fine.
    std::vector<Bytes> children = plausibleFigures();
    children.insert(children.begin() + 1, object(kPaddingGuid, {}));
    EXPECT_TRUE(readBytes(asfFile(children)).Valid());

    // Only the low 32 bits of a size count.
    children = plausibleFigures();
    // The low half of 0x100000018 is 0x18, or 24: the size of an empty object.
    children.insert(children.begin() + 1, object(kPaddingGuid, {}, 0x100000018ull));
    EXPECT_TRUE(readBytes(asfFile(children)).Valid());
}

TEST(WmaInfo, EveryCutOfAFileReadsSafely) {
    std::vector<Bytes> children = plausibleFigures();
    children.push_back(contentDescription({u"Title", u"Author", u"", u"", u""}));
    children.push_back(extendedContent({text(u"WM/Track", u"4"), text(u"WM/Year", u"2000")}));
    const Bytes bytes = asfFile(children, 0);
    // The data object without content is just its 24-byte head, so this is where the header ends.
    const size_t headerSize = bytes.size() - 24;
    for (size_t len = 0; len <= bytes.size(); ++len) {
        TWmaInfo info;
        const bool read = readInto(info, Bytes(bytes.begin(), bytes.begin() + len));
        SCOPED_TRACE(len);
        // Every field of the last descriptor is read, so any cut inside the
        // header fails; the data object is never looked at.
        EXPECT_EQ(read, len >= headerSize);
        if (!read) {
            expectReset(info);
        } else {
            // The full texts arrive as soon as the header is whole, with the data object still cut
            // off or absent.
            EXPECT_EQ(info.Track(), 4);
        }
    }
}

TEST(WmaInfo, ReadsFilesByName) {
    TWmaInfo info;
    // Unlike the built files, this one has a size the test does not know, so its duration is only
    // checked to be above 0.
    ASSERT_TRUE(info.Read(std::string(CADENZO_MEDIA_DIR) + "/wmav2-tags.wma"));
    EXPECT_TRUE(info.Valid());
    EXPECT_EQ(info.Channels(), 2);
    EXPECT_EQ(info.SampleRate(), 44100);
    // Truncation means that byte rates from 8000 to 8124 all give 64.
    EXPECT_EQ(info.BitRate(), 64);
    EXPECT_GT(info.Duration(), 0.0);
    EXPECT_EQ(info.Title(), "WMA Tone");
    EXPECT_EQ(info.Artist(), "Tone Maker");
    EXPECT_EQ(info.Album(), "Test Sounds");
    EXPECT_EQ(info.Year(), "2022");
    EXPECT_EQ(info.Genre(), "Classical");
    EXPECT_EQ(info.Track(), 5);
    EXPECT_EQ(info.Comment(), "wma comment");

    EXPECT_FALSE(info.Read(std::string(CADENZO_MEDIA_DIR) + "/no-such-file.wma"));
    // The tags of the file read before must be gone, although this name could not be opened.
    expectReset(info);
}

} // namespace
