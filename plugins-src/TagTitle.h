#pragma once
// The title of an MPEG audio file from its tags, read from the file's two
// ends only: the ID3v2 tag at its start (frame TIT2, TT2 in version 2.2),
// else the ID3v1 tag in its last 128 bytes. Texts stored as 8-bit legacy
// bytes (ID3v1 fields, ID3v2 frames of encoding 0) are handed over as the tag
// holds them, for the program to decode by its code-page setting; UTF-16
// texts become UTF-8. Every read is checked against what was read, so a
// damaged tag gives no title rather than bytes from elsewhere.
//
// Plain C++ on top of the C library, so that the plug-in stays built
// against CadenzoPlugin.h alone. Any thread.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace cadenzo::plugin {

namespace tag {

// The largest ID3v2 tag read for its title: a tag is read whole, and one
// bigger than this (pictures) is passed over for the ID3v1 title.
inline constexpr size_t kMaxId3v2Bytes = 4u << 20;

inline uint32_t SyncSafe(const uint8_t* p) {
    return (uint32_t{p[0]} & 0x7Fu) << 21 | (uint32_t{p[1]} & 0x7Fu) << 14 |
           (uint32_t{p[2]} & 0x7Fu) << 7 | (uint32_t{p[3]} & 0x7Fu);
}
inline uint32_t BigEndian(const uint8_t* p, size_t count) {
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i) {
        value = value << 8 | p[i];
    }
    return value;
}

// Undoes unsynchronisation: every 0xFF 0x00 becomes 0xFF.
inline std::vector<uint8_t> Resynchronised(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    out.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        out.push_back(data[i]);
        if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0x00) {
            ++i;
        }
    }
    return out;
}

// Bytes of value 0x20 or below removed at both ends, as the program's
// readers trim tag texts.
inline std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) {
        text.remove_prefix(1);
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) {
        text.remove_suffix(1);
    }
    return text;
}

inline void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 text up to its first zero unit; a byte-order mark decides the byte
// order when `bom` is set, else it is big-endian. A lone surrogate becomes "?".
inline std::string Utf16ToUtf8(const uint8_t* data, size_t size, bool bom) {
    bool big = true;
    if (bom && size >= 2) {
        if (data[0] == 0xFF && data[1] == 0xFE) {
            big = false;
        }
        if ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF)) {
            data += 2;
            size -= 2;
        }
    }
    auto unit = [&](size_t i) {
        return big ? static_cast<uint32_t>(data[i] << 8 | data[i + 1])
                   : static_cast<uint32_t>(data[i + 1] << 8 | data[i]);
    };
    std::string out;
    for (size_t i = 0; i + 1 < size; i += 2) {
        uint32_t c = unit(i);
        if (c == 0) {
            break;
        }
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < size && unit(i + 2) >= 0xDC00 &&
            unit(i + 2) < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = '?';
        }
        AppendUtf8(out, c);
    }
    return out;
}

// The text of a text frame's data: encoding byte, then the text.
inline std::string FrameText(const uint8_t* data, size_t size) {
    if (size < 1) {
        return {};
    }
    const uint8_t encoding = data[0];
    ++data;
    --size;
    if (encoding == 1 || encoding == 2) {
        return std::string(Trimmed(Utf16ToUtf8(data, size, encoding == 1)));
    }
    // Encoding 0 (legacy bytes as they stand) or 3 (UTF-8): up to the first NUL.
    std::string_view text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));
    return std::string(Trimmed(text));
}

// The title frame of an ID3v2 tag whose 10-byte header is `header` and
// whose body is `body` (as read, before any resynchronisation).
inline std::string Id3v2Title(const uint8_t* header, std::vector<uint8_t> body) {
    const uint8_t version = header[3];
    const uint8_t flags = header[5];
    if (version < 2 || version > 4) {
        return {};
    }
    if (version < 4 && (flags & 0x80) != 0) {
        body = Resynchronised(body.data(), body.size());
    }
    size_t pos = 0;
    if ((flags & 0x40) != 0) {
        if (version == 2) {
            return {}; // version 2.2: the whole tag is compressed
        }
        if (body.size() < 4) {
            return {};
        }
        const uint32_t extended =
            version == 3 ? BigEndian(body.data(), 4) + 4 : SyncSafe(body.data());
        pos = extended;
    }
    const size_t idBytes = version == 2 ? 3 : 4;
    const size_t headerBytes = version == 2 ? 6 : 10;
    const char* titleId = version == 2 ? "TT2" : "TIT2";
    while (pos + headerBytes <= body.size()) {
        const uint8_t* frame = body.data() + pos;
        if (frame[0] == 0) {
            break; // padding
        }
        const uint32_t size = version == 2   ? BigEndian(frame + 3, 3)
                              : version == 3 ? BigEndian(frame + 4, 4)
                                             : SyncSafe(frame + 4);
        if (size > body.size() - pos - headerBytes) {
            break;
        }
        const uint8_t* data = frame + headerBytes;
        if (std::string_view(reinterpret_cast<const char*>(frame), idBytes) == titleId) {
            size_t dataSize = size;
            if (version == 3 && (frame[9] & 0xC0) != 0) {
                return {}; // compressed or encrypted
            }
            if (version == 4) {
                if ((frame[9] & 0x0C) != 0) {
                    return {}; // compressed or encrypted
                }
                if ((frame[9] & 0x01) != 0) { // data length indicator
                    if (dataSize < 4) {
                        return {};
                    }
                    data += 4;
                    dataSize -= 4;
                }
                if ((frame[9] & 0x02) != 0) {
                    const std::vector<uint8_t> plain = Resynchronised(data, dataSize);
                    return FrameText(plain.data(), plain.size());
                }
            }
            return FrameText(data, dataSize);
        }
        pos += headerBytes + size;
    }
    return {};
}

} // namespace tag

// The title of `path`, or empty when its tags give none.
inline std::string TagTitle(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return {};
    }
    std::string title;
    uint8_t header[10];
    if (std::fread(header, 1, sizeof header, file) == sizeof header && header[0] == 'I' &&
        header[1] == 'D' && header[2] == '3') {
        const uint32_t size = tag::SyncSafe(header + 6);
        if (size <= tag::kMaxId3v2Bytes) {
            std::vector<uint8_t> body(size);
            if (std::fread(body.data(), 1, size, file) == size) {
                title = tag::Id3v2Title(header, std::move(body));
            }
        }
    }
    uint8_t v1[128];
    if (title.empty() && std::fseek(file, -128, SEEK_END) == 0 &&
        std::fread(v1, 1, sizeof v1, file) == sizeof v1 && v1[0] == 'T' && v1[1] == 'A' &&
        v1[2] == 'G') {
        // The 30-byte field up to its first NUL, trailing blanks removed.
        std::string_view field(reinterpret_cast<const char*>(v1 + 3), 30);
        field = field.substr(0, field.find('\0'));
        while (!field.empty() && static_cast<unsigned char>(field.back()) <= 0x20) {
            field.remove_suffix(1);
        }
        title = field;
    }
    std::fclose(file);
    return title;
}

} // namespace cadenzo::plugin
