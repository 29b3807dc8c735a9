#pragma once
// Text conversions shared by the readers. Every text a reader hands out is
// UTF-8. Tag bytes that older tools wrote in a legacy code page (ID3v1
// fields, ID3v2 frames of encoding 0) are taken as UTF-8 when they are valid
// UTF-8 and decoded from the legacy code page otherwise (936, GBK, unless the
// program chose another); byte-level rules such as field widths and trimming
// apply to the raw bytes before conversion.
//
// Threads: every function may be called from any thread. The legacy code
// page is one value for the whole process, read and set atomically; a
// conversion uses the page set when it starts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cadenzo::mediainfo {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(std::string_view bytes);

inline constexpr int kDefaultLegacyCodePage = 936;

// The code pages legacy tag bytes can be decoded from, in the order a menu
// offers them: 936 (GBK), 950 (Big5), 932 (Shift-JIS), 949 (Korean, a
// superset of EUC-KR), 1250, 1251 and 1252 (Central European, Cyrillic and
// Western Windows pages).
struct LegacyCodePage {
    int number;
    const char* iconvName; // what iconv calls it
};
inline constexpr LegacyCodePage kLegacyCodePages[] = {
    {936, "GBK"},     {950, "CP950"},   {932, "CP932"},   {949, "CP949"},
    {1250, "CP1250"}, {1251, "CP1251"}, {1252, "CP1252"},
};

bool isLegacyCodePage(int codePage);

// The page legacy bytes are decoded from now; kDefaultLegacyCodePage until
// set.
int legacyCodePage();
// Makes `codePage` the page of every later conversion. A page outside
// kLegacyCodePages is refused: nothing changes and the result is false.
bool setLegacyCodePage(int codePage);

// Legacy 8-bit tag bytes to UTF-8: valid UTF-8 is returned unchanged, anything
// else is decoded from the legacy code page; a byte sequence the page cannot
// decode becomes "?". Zero bytes inside the text are kept.
std::string legacyToUtf8(std::string_view bytes);

// UTF-16 code units to UTF-8. Surrogate pairs combine into one character; a
// lone surrogate, which no character set can show, becomes "?".
std::string utf16ToUtf8(std::u16string_view units);

// Removes leading and trailing bytes of value 0x20 or below.
std::string_view trimControl(std::string_view text);
// Removes trailing bytes of value 0x20 or below only.
std::string_view trimControlRight(std::string_view text);
// Removes leading and trailing UTF-16 units of value 0x20 or below.
std::u16string_view trimControl16(std::u16string_view text);

// Upper-cases the ASCII letters a-z and leaves every other byte alone.
std::string asciiUpper(std::string_view text);
// Whether `a` and `b` are equal but for the case of ASCII letters.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// The whole-integer conversion used for track numbers: leading blanks are
// skipped, then an optional sign, then decimal digits, or hexadecimal digits
// after "$", "x", "X", "0x" or "0X", and nothing after the digits. Decimal
// values must fit a signed 32-bit integer; hexadecimal ones may use all 32 bits
// and are read as signed. Anything else (an empty text, a trailing blank, any
// other character) gives no value.
std::optional<int32_t> parseWholeInteger(std::string_view text);

} // namespace cadenzo::mediainfo
