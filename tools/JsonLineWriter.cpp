/*
 * Builds compact JSON lines in one string and hands them to a stdio stream in blocks. Every field
 * goes through beginField, which opens the object or adds a comma depending on lineOpen_, and then
 * appends its value; endLine closes the object and resets that state. Write errors are only
 * remembered in failed_, so a caller learns of them from flush.
 */
#include "JsonLineWriter.h"

#include "mediainfo/TextCodec.h"

#include <nlohmann/json.hpp>

namespace cadenzo::tools {

JsonLineWriter::JsonLineWriter(std::FILE* out) : out_(out) {
    // The size is checked only after a whole line, so the buffer can pass kBlockBytes by the
    // length of one line; the extra room takes such a line without a reallocation.
    buffer_.reserve(kBlockBytes + 4096);
}

namespace {

// Printable ASCII other than the quote and the backslash: what every key and
// most texts are made of, copied as it is.
bool isPlainAscii(std::string_view text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') {
            return false;
        }
    }
    return true;
}

} // namespace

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
        out += nlohmann::json(std::string(text))
                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
    }
    out += '"';
    // Start of the run not yet copied. For a"b the quote at index 1 first appends a, then its
    // escape, and the run goes on at index 2.
    size_t plainFrom = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes from 0x80 up pass as plain, which holds because the text was found to be valid
        // UTF-8 above.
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

void JsonLineWriter::rawField(std::string_view key, std::string_view json) {
    beginField(key);
    buffer_ += json;
}

void JsonLineWriter::endLine() {
    buffer_ += lineOpen_ ? "}\n" : "{}\n";
    lineOpen_ = false;
    if (buffer_.size() >= kBlockBytes) {
        writeBuffer();
    }
}

void JsonLineWriter::writeBuffer() {
    // The flag is only ever added to, so a later good write does not hide an earlier failure. The
    // buffer is emptied in either case.
    failed_ |= std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size();
    buffer_.clear();
}

bool JsonLineWriter::flush() {
    writeBuffer();
    failed_ |= std::fflush(out_) != 0;
    return !failed_;
}

} // namespace cadenzo::tools
