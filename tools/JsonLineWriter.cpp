/*
 * Builds each JSON object as text in one string buffer and hands that buffer to a C stream in
 * large blocks. A field call goes through beginField, which opens the object or adds a comma and
 * writes the key, and then appends its value. lineOpen_ carries the state of the current object
 * from call to call, so endLine has to come before the first field of the next object. endLine
 * passes the buffer on once it has reached kBlockBytes, and what is left waits for flush, which
 * the destructor also calls. failed_ collects write errors until flush reports them.
 */
#include "JsonLineWriter.h"

#include "mediainfo/TextCodec.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace cadenzo::tools {

JsonLineWriter::JsonLineWriter(std::FILE* out) : out_(out) {
    // The size is checked at the end of a line, so the buffer can pass kBlockBytes by part of a
    // line. The extra 4096 bytes take that overrun without a new allocation; a longer line just
    // makes the string grow.
    buffer_.reserve(kBlockBytes + 4096);
}

namespace {

// Printable ASCII other than the quote and the backslash: what every key and
// most texts are made of, copied as it is.
bool isPlainAscii(std::string_view text) {
    for (const char ch : text) {
        // Where char is signed, bytes from 0x80 up are negative, so they are made unsigned before
        // the range tests.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') {
            return false;
        }
    }
    return true;
}

} // namespace

// Takes one of three ways: plain ASCII is copied whole, invalid UTF-8 goes to the library, and
// valid text with special characters is escaped by the loop below.
void JsonLineWriter::appendString(std::string& out, std::string_view text) {
    if (isPlainAscii(text)) {
        out += '"';
        out.append(text);
        out += '"';
        return;
    }
    // Invalid UTF-8 (only a file name can bring it) is rare: let the library
    // decide where its replacement characters go rather than imitate it.
    if (!mediainfo::isValidUtf8(text)) {
        // The -1 asks for compact output and the false keeps non-ASCII characters unescaped, as
        // the loop below does. The dump brings its own quotes, so none are added here.
        out += nlohmann::json(std::string(text))
                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
    }
    out += '"';
    // Start of the run not yet copied. Runs between escaped characters are appended in one piece,
    // and the last one after the loop.
    size_t plainFrom = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes of multi-byte UTF-8 characters are all 0x80 or above, so they pass here and no
        // character is split by an escape.
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        out.append(text.data() + plainFrom, i - plainFrom);
        plainFrom = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default: {
            static constexpr char kHex[] = "0123456789abcdef";
            const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            out.append(escaped, sizeof escaped);
            break;
        }
        }
    }
    out.append(text.data() + plainFrom, text.size() - plainFrom);
    out += '"';
}

// Must run before the value is appended. Keys are escaped like texts but not checked for
// duplicates.
void JsonLineWriter::beginField(std::string_view key) {
    buffer_ += lineOpen_ ? ',' : '{';
    lineOpen_ = true;
    appendString(buffer_, key);
    buffer_ += ':';
}

void JsonLineWriter::field(std::string_view key, std::string_view text) {
    beginField(key);
    appendString(buffer_, text);
}

void JsonLineWriter::field(std::string_view key, bool value) {
    beginField(key);
    buffer_ += value ? "true" : "false";
}

void JsonLineWriter::field(std::string_view key, double value) {
    beginField(key);
    appendNumber(buffer_, value);
}

void JsonLineWriter::appendNumber(std::string& out, double value) {
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    if (value == 0) {
        // -0.0 compares equal to 0, so the sign has to be read with signbit.
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    // The shortest round-trip digits, as d.ddde+XX; then laid out the way
    // the JSON library lays out its own shortest digits.
    char sci[32];
    // The longest result, with sign, 17 digits, point and a three-digit exponent, takes 24
    // characters, so the conversion cannot run out of room.
    const auto done = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    std::string_view text(sci, size_t(done.ptr - sci));
    if (text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    const size_t e = text.find('e');
    std::string digits(1, text.front());
    // With a single digit, as in 3e+00, the e stands at index 1 and there is no point to skip. In
    // 1.25e+00 it stands at 4, and the digits become 125.
    if (e > 1) {
        digits.append(text.substr(2, e - 2));
    }
    int exponent = 0;
    // from_chars accepts a minus but not a plus, so a plus is stepped over together with the e.
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                    exponent);
    constexpr int kMinPoint = -4;
    constexpr int kMaxPoint = 15;
    const int k = int(digits.size());
    const int n = exponent + 1; // the decimal point follows the n-th digit
    // Whole numbers: 100.0 has the digit 1 and n = 3, so two zeros and .0 follow.
    if (k <= n && n <= kMaxPoint) {
        out += digits;
        out.append(size_t(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= kMaxPoint) {
        // The point falls inside the digits: 123456.789 has nine digits and n = 6.
        out.append(digits, 0, size_t(n));
        out += '.';
        out.append(digits, size_t(n));
    } else if (kMinPoint < n && n <= 0) {
        // Small fractions: 1.5e-4 has the digits 15 and n = -3, so three zeros go in front and the
        // result is 0.00015.
        out += "0.";
        out.append(size_t(-n), '0');
        out += digits;
    } else {
        // Exponent form, with at least two exponent digits: 1.234e-5 has n = -4, which is outside
        // the range above, and becomes 1.234e-05.
        out += digits.front();
        if (k > 1) {
            out += '.';
            out.append(digits, 1);
        }
        const int shown = n - 1;
        out += shown < 0 ? "e-" : "e+";
        const int magnitude = std::abs(shown);
        if (magnitude < 10) {
            out += '0';
        }
        out += std::to_string(magnitude);
    }
}

// The text goes in unchecked and unescaped, so the caller must pass one complete JSON value
// without line breaks.
void JsonLineWriter::rawField(std::string_view key, std::string_view json) {
    beginField(key);
    buffer_ += json;
}

void JsonLineWriter::endLine() {
    // A line without fields still gives a valid, empty object.
    buffer_ += lineOpen_ ? "}\n" : "{}\n";
    lineOpen_ = false;
    if (buffer_.size() >= kBlockBytes) {
        writeBuffer();
    }
}

void JsonLineWriter::writeBuffer() {
    // An error stays recorded through later successful writes. The buffer is emptied even after a
    // short write, so the rest is dropped and not tried again. An empty buffer writes 0 of 0 bytes
    // and counts as success.
    failed_ |= std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size();
    buffer_.clear();
}

// The result covers every write since construction, not just this one. In the middle of a line the
// open part is written too, and lineOpen_ stays set so that the next field continues the same
// object.
bool JsonLineWriter::flush() {
    writeBuffer();
    failed_ |= std::fflush(out_) != 0;
    return !failed_;
}

} // namespace cadenzo::tools
