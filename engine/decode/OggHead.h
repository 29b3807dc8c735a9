// Which codec an Ogg stream carries, told from the opening bytes of its first
// packet, so that each Ogg decoder can leave the others' streams to them
// without setting up its library.
#pragma once

#include "decode/ByteSource.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace cadenzo::engine {

// True when the source starts with an Ogg page whose first packet begins with
// the `size` bytes at `magic`.
inline bool oggFirstPacketStartsWith(ByteSource& source, const void* magic, size_t size) {
    // Capture pattern, version, flags, granule, serial, sequence, checksum,
    // then the count of lacing values and the lacing values themselves.
    constexpr size_t kPageHeaderBytes = 27;
    constexpr size_t kSegmentCountAt = 26;
    uint8_t head[kPageHeaderBytes];
    if (source.readAt(0, head, sizeof head) != sizeof head || std::memcmp(head, "OggS", 4) != 0)
        return false;
    const int64_t packetAt = static_cast<int64_t>(kPageHeaderBytes) + head[kSegmentCountAt];
    uint8_t start[16];
    if (size > sizeof start || source.readAt(packetAt, start, size) != size)
        return false;
    return std::memcmp(start, magic, size) == 0;
}

inline bool isOggOpus(ByteSource& source) {
    return oggFirstPacketStartsWith(source, "OpusHead", 8);
}

inline bool isOggFlac(ByteSource& source) {
    return oggFirstPacketStartsWith(source,
                                    "\x7F"
                                    "FLAC",
                                    5);
}

} // namespace cadenzo::engine
