/*
 * Appends little-endian integers and raw text to a growing byte vector, from which the two
 * builders assemble whole structures.
 */
#include "MediaBytes.h"

namespace cadenzo::mediainfo::testbytes {

void putU16LE(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void putU32LE(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
}

void putText(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

Bytes commentList(const std::string& vendor, const std::vector<std::string>& comments,
                  std::optional<uint32_t> storedCount) {
    Bytes out;
    putU32LE(out, uint32_t(vendor.size()));
    putText(out, vendor);
    // A given count is stored unchecked, so it can disagree with the comments that follow.
    putU32LE(out, storedCount.value_or(uint32_t(comments.size())));
    for (const std::string& c : comments) {
        putU32LE(out, uint32_t(c.size()));
        putText(out, c);
    }
    return out;
}

Bytes id3v2Tag(uint32_t bodySize, uint8_t flags) {
    Bytes t;
    putText(t, "ID3");
    t.push_back(4);
    t.push_back(0);
    t.push_back(flags);
    // Seven bits per byte, top bit clear: 300 becomes 0, 0, 2, 44. Bits above the 28th are
    // dropped.
    for (int shift : {21, 14, 7, 0}) {
        t.push_back(uint8_t((bodySize >> shift) & 0x7F));
    }
    // The footer's ten bytes are zeros too, and the stored size leaves them out.
    t.resize(t.size() + bodySize + ((flags & 0x10) ? 10 : 0), 0);
    return t;
}

} // namespace cadenzo::mediainfo::testbytes
