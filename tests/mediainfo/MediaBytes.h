#pragma once
// Bytes of media structures built in memory for the reader tests, and a
// source that counts what a reader takes from it.

#include "mediainfo/ByteSource.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cadenzo::mediainfo::testbytes {

using Bytes = std::vector<uint8_t>;

inline void putU16LE(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline void putU32LE(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
}

inline void putText(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

// A Vorbis comment list: vendor length and text, the count (as given, or the
// number of comments), and each comment after its length.
inline Bytes commentList(const std::string& vendor, const std::vector<std::string>& comments,
                         std::optional<uint32_t> storedCount = std::nullopt) {
    Bytes out;
    putU32LE(out, uint32_t(vendor.size()));
    putText(out, vendor);
    putU32LE(out, storedCount.value_or(uint32_t(comments.size())));
    for (const std::string& c : comments) {
        putU32LE(out, uint32_t(c.size()));
        putText(out, c);
    }
    return out;
}

// An ID3v2.4 tag of `bodySize` zero bytes after its header (and a footer when
// the flag says so).
inline Bytes id3v2Tag(uint32_t bodySize, uint8_t flags = 0) {
    Bytes t;
    putText(t, "ID3");
    t.push_back(4);
    t.push_back(0);
    t.push_back(flags);
    for (int shift : {21, 14, 7, 0}) {
        t.push_back(uint8_t((bodySize >> shift) & 0x7F));
    }
    t.resize(t.size() + bodySize + ((flags & 0x10) ? 10 : 0), 0);
    return t;
}

// Serves a buffer and counts the bytes and the reads asked of it.
class CountingSource final : public ByteSource {
public:
    explicit CountingSource(const Bytes& bytes) : inner_(bytes) {}
    int64_t size() const override { return inner_.size(); }
    size_t readAt(int64_t offset, void* dst, size_t count) override {
        ++reads;
        bytesAsked += count;
        return inner_.readAt(offset, dst, count);
    }
    size_t reads = 0;
    size_t bytesAsked = 0;

private:
    MemorySource inner_;
};

} // namespace cadenzo::mediainfo::testbytes
