/*
 * Brings tag text of several encodings to UTF-8 and holds the small text helpers the readers
 * share. Legacy bytes are first tested as UTF-8 and only on failure go through an iconv converter
 * owned by the calling thread, while UTF-16 is encoded here directly. The one piece of state
 * shared between threads is the atomic code page number, which each legacy conversion loads once.
 * The trim functions copy nothing: they return views into the caller's text, which must outlive
 * them.
 */
#include "TextCodec.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace cadenzo::mediainfo {

namespace {

// Expects a code point up to 0x10FFFF that is no surrogate and does not check it; utf16ToUtf8 sees
// to that. 0x20AC takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Relaxed loads and stores are enough, because the number stands alone and announces no other
// data.
std::atomic<int> currentCodePage{kDefaultLegacyCodePage};

const char* IconvName(int codePage) {
    for (const LegacyCodePage& page : kLegacyCodePages) {
        if (page.number == codePage) {
            return page.iconvName;
        }
    }
    // Falls back to the first page for an unlisted number, though setLegacyCodePage lets none be
    // stored.
    return kLegacyCodePages[0].iconvName;
}

// The value iconv_open returns on failure, so "not open yet" and "could not be opened" are handled
// by the same test.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// One converter per thread: opening an iconv descriptor costs far more than
// converting a tag field, and descriptors are not safe to share. It is opened
// again when the code page has changed since its last use.
class LegacyDecoder {
public:
    LegacyDecoder() = default;
    ~LegacyDecoder() { close(); }
    // The descriptor has one owner; a copy would close it a second time.
    LegacyDecoder(const LegacyDecoder&) = delete;
    LegacyDecoder& operator=(const LegacyDecoder&) = delete;

    std::string decode(std::string_view in, int codePage) {
        // codePage_ starts at 0, which is no listed page, so the first call always opens. The
        // number is recorded even if opening fails, so a missing converter is not looked for again
        // until the page changes.
        if (codePage != codePage_) {
            close();
            cd_ = iconv_open("UTF-8", IconvName(codePage));
            codePage_ = codePage;
        }
        return convert(in);
    }

private:
    void close() {
        if (cd_ != kNoConverter) {
            iconv_close(cd_);
            cd_ = kNoConverter;
        }
    }

    std::string convert(std::string_view in) {
        std::string out;
        // Without a converter the ASCII part is still kept, and each other byte shows as "?".
        if (cd_ == kNoConverter) {
            for (unsigned char c : in) {
                out += c < 0x80 ? char(c) : '?';
            }
            return out;
        }
        // A call with null buffers returns the converter to its initial state, so nothing of the
        // previous text carries over.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // Two legacy bytes often become three in UTF-8, hence 3/2: 100 bytes reserve 154. It is
        // only an estimate, and the string grows if needed.
        out.reserve(in.size() * 3 / 2 + 4);
        char buf[256];
        size_t pos = 0;
        while (pos < in.size()) {
            // Zero bytes are kept as they are; iconv would stop at nothing, but
            // handling them here keeps the loop simple around bad sequences.
            if (in[pos] == '\0') {
                out += '\0';
                ++pos;
                continue;
            }
            size_t end = in.find('\0', pos);
            if (end == std::string_view::npos) {
                end = in.size();
            }
            // iconv's parameter is a non-const pointer, but it does not write to the input.
            char* src = const_cast<char*>(in.data() + pos);
            size_t srcLeft = end - pos;
            while (srcLeft > 0) {
                char* dst = buf;
                size_t dstLeft = sizeof buf;
                const size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
                // Appended before the result is examined, since iconv may have converted a good
                // part before it stopped.
                out.append(buf, static_cast<size_t>(dst - buf));
                if (r == static_cast<size_t>(-1)) {
                    // Only the buffer is full: src and srcLeft have already moved on, so the next
                    // round continues with buf empty again.
                    if (errno == E2BIG) {
                        continue;
                    }
                    // Invalid or incomplete sequence: show one "?" and step over a byte.
                    out += '?';
                    ++src;
                    --srcLeft;
                    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
                }
            }
            pos = end;
        }
        return out;
    }

    iconv_t cd_ = kNoConverter;
    int codePage_ = 0;
};

} // namespace

bool isValidUtf8(std::string_view s) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        // Runs of plain ASCII, the bulk of most texts, are passed eight
        // bytes at a time.
        constexpr uint64_t kHighBits = 0x8080808080808080ULL;
        uint64_t eight = 0;
        while (i + sizeof eight <= n) {
            // memcpy reads at any alignment, and the byte order does not matter because the mask
            // is the same for every byte.
            std::memcpy(&eight, s.data() + i, sizeof eight);
            if ((eight & kHighBits) != 0) {
                break;
            }
            i += sizeof eight;
        }
        // The fast loop may have used up the text exactly, and s[i] would then lie past its end.
        if (i >= n) {
            break;
        }
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text makes the whole text invalid; the check also
        // keeps the loop below within bounds.
        if (i + len > n) {
            return false;
        }
        for (size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Smallest code point for each sequence length, indexed by len. C0 80 decodes to 0, below
        // 0x80, and is refused as overlong; ED A0 80 decodes to 0xD800 and is refused as a
        // surrogate.
        static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

bool isLegacyCodePage(int codePage) {
    return std::any_of(std::begin(kLegacyCodePages), std::end(kLegacyCodePages),
                       [codePage](const LegacyCodePage& page) { return page.number == codePage; });
}

int legacyCodePage() {
    return currentCodePage.load(std::memory_order_relaxed);
}

bool setLegacyCodePage(int codePage) {
    if (!isLegacyCodePage(codePage)) {
        return false;
    }
    currentCodePage.store(codePage, std::memory_order_relaxed);
    return true;
}

std::string legacyToUtf8(std::string_view bytes) {
    // The test must come first, as the decoder would misread UTF-8 as legacy bytes. The GBK pair
    // C4 E3 fails it, E3 being no continuation byte, and is decoded.
    if (isValidUtf8(bytes)) {
        return std::string(bytes);
    }
    thread_local LegacyDecoder decoder;
    return decoder.decode(bytes, legacyCodePage());
}

std::string utf16ToUtf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        const uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i skips
            // the low half just used.
            appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out += '?';
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

std::string_view trimControl(std::string_view text) {
    size_t b = 0;
    size_t e = text.size();
    // The cast matters where char is signed: bytes from 0x80 up would be negative there, and the
    // trim would eat into non-ASCII text.
    while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) {
        ++b;
    }
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) {
        --e;
    }
    return text.substr(b, e - b);
}

std::string_view trimControlRight(std::string_view text) {
    size_t e = text.size();
    while (e > 0 && static_cast<unsigned char>(text[e - 1]) <= 0x20) {
        --e;
    }
    return text.substr(0, e);
}

std::u16string_view trimControl16(std::u16string_view text) {
    size_t b = 0;
    size_t e = text.size();
    while (b < e && text[b] <= 0x20) {
        ++b;
    }
    while (e > b && text[e - 1] <= 0x20) {
        --e;
    }
    return text.substr(b, e - b);
}

// Compares letters itself instead of using toupper, so the locale has no say and the bytes of
// multi-byte UTF-8 characters, all 0x80 or above, stay intact.
std::string asciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = char(c - 'a' + 'A');
        }
    }
    return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    // Sizes are compared first because std::equal takes its length from a alone and would read
    // past a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return upper(x) == upper(y); });
}

std::optional<int32_t> parseWholeInteger(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Reached with no digits left for an empty text, a lone sign or a bare "$" or "0x".
    if (i >= text.size()) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        // Checked after every digit, so value never nears the 64-bit limit. Decimal is let up to
        // 0x80000000, one above the largest int32_t, because "-2147483648" needs it.
        if (value > (hex ? 0xFFFFFFFFull : 0x80000000ull)) {
            return std::nullopt;
        }
    }
    if (hex) {
        const auto v32 = static_cast<uint32_t>(value);
        const auto s = static_cast<int32_t>(v32);
        // Negated as unsigned, where wrapping is defined: "$FFFFFFFF" reads as -1 and "-$FFFFFFFF"
        // as 1.
        return negative ? static_cast<int32_t>(0u - v32) : s;
    }
    if (!negative && value > 0x7FFFFFFFull) {
        return std::nullopt;
    }
    // Negated in 64 bits, since 2147483648 itself has no int32_t form.
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(value))
                    : static_cast<int32_t>(value);
}

} // namespace cadenzo::mediainfo
