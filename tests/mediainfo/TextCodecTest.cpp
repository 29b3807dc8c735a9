/*
 * Pins down the text conversions the tag readers build on: old code-page bytes and UTF-16 to
 * UTF-8, trimming of control characters, and strict integer parsing. Most checks are plain input
 * and output pairs. The legacy code page is the exception, being state shared by all threads, so
 * the test that changes it must put the default back.
 */
#include "mediainfo/TextCodec.h"

#include <gtest/gtest.h>
#include <thread>

using namespace cadenzo::mediainfo;

TEST(TextCodec, LegacyBytesKeepUtf8AndDecodeGbk) {
    EXPECT_EQ(legacyToUtf8("Hello"), "Hello");
    EXPECT_EQ(legacyToUtf8("\xE4\xBD\xA0\xE5\xA5\xBD"), "\xE4\xBD\xA0\xE5\xA5\xBD"); // UTF-8 kept
    EXPECT_EQ(legacyToUtf8("\xC4\xE3\xBA\xC3"), "\xE4\xBD\xA0\xE5\xA5\xBD");         // GBK decoded
    // The length is given because the text holds a zero byte. Four bytes become five: the two-byte
    // GBK character takes three in UTF-8.
    EXPECT_EQ(legacyToUtf8(std::string("A\0\xC4\xE3", 4)), std::string("A\0\xE4\xBD\xA0", 5));
    EXPECT_EQ(legacyToUtf8("\xC4"), "?"); // a lead byte with nothing after it
}

TEST(TextCodec, OnlyKnownCodePagesAreTakenAndEveryThreadSeesTheChoice) {
    EXPECT_EQ(legacyCodePage(), kDefaultLegacyCodePage);
    for (const int unknown : {0, 437, 65001, -936}) {
        EXPECT_FALSE(setLegacyCodePage(unknown)) << unknown;
        EXPECT_EQ(legacyCodePage(), kDefaultLegacyCodePage) << unknown;
    }
    // A thread that has decoded with one page decodes with the next one once
    // it is chosen; Cyrillic "Привет" in code page 1251.
    const std::string cyrillic = "\xCF\xF0\xE8\xE2\xE5\xF2";
    std::string before;
    std::string after;
    std::thread reader([&] {
        before = legacyToUtf8(cyrillic);
        // A failing ASSERT here leaves just the lambda, so the join below still runs.
        ASSERT_TRUE(setLegacyCodePage(1251));
        after = legacyToUtf8(cyrillic);
    });
    reader.join();
    EXPECT_EQ(after, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
    EXPECT_NE(before, after);
    EXPECT_EQ(legacyToUtf8(cyrillic), after); // and so does this thread
    // Later tests in this process decode with whatever page is left here.
    EXPECT_TRUE(setLegacyCodePage(kDefaultLegacyCodePage));
}

TEST(TextCodec, Utf16CombinesPairsAndMarksLoneSurrogates) {
    EXPECT_EQ(utf16ToUtf8(u"A\u00e9\u4f60"), "A\xC3\xA9\xE4\xBD\xA0");
    // 0x10000 + (0x3D << 10) + 0x200 = U+1F600, four bytes in UTF-8.
    EXPECT_EQ(utf16ToUtf8(std::u16string{0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
    EXPECT_EQ(utf16ToUtf8(std::u16string{0xD83D, 'x'}), "?x");
    EXPECT_EQ(utf16ToUtf8(std::u16string{0xDE00}), "?");
}

TEST(TextCodec, TrimRemovesControlBytesAtBothEnds) {
    // The literal is split because \x would otherwise swallow the "Ab" as further hex digits.
    EXPECT_EQ(trimControl(std::string_view("\0 \x01"
                                           "Ab c\t\0\0",
                                           10)),
              "Ab c");
    EXPECT_EQ(trimControlRight(std::string_view(" Ab\0 ", 5)), " Ab");
    EXPECT_EQ(trimControl(""), "");
    // Seven units are written out; the eighth is the literal's own terminating zero, trimmed too.
    EXPECT_EQ(trimControl16(std::u16string_view(u"\u0000 x y \u0001", 8)), u"x y");
}

TEST(TextCodec, WholeIntegerConversion) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    };
    // Hex fills all 32 bits, so 0XFFFFFFFF is -1, while decimal 2147483648 is out of range.
    const Case cases[] = {
        {"3", 3},
        {"  42", 42},
        {"+7", 7},
        {"-12", -12},
        {"$1F", 31},
        {"x10", 16},
        {"0x10", 16},
        {"0XFFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"", std::nullopt},
        {"A1", std::nullopt},
        {"3 ", std::nullopt},
        {"3/12", std::nullopt},
        {"$", std::nullopt},
        {"0x1FFFFFFFF", std::nullopt},
        {"-", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseWholeInteger(c.text), c.value) << '"' << c.text << '"';
    }
}
