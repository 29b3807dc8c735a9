#include "decode/Mp4TrackTiming.h"

#include <cstdint>
#include <cstring>

namespace cadenzo::engine {

namespace {

// Children looked at in one box: far more than any real file has, and a
// bound on the work a damaged one can cause.
constexpr int kMaxChildren = 4096;

uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint64_t bigEndian64(const uint8_t* p) {
    return (uint64_t(bigEndian32(p)) << 32) | bigEndian32(p + 4);
}

struct Box {
    char type[4] = {};
    int64_t body = 0; // first byte after the header
    int64_t end = 0;  // first byte after the box
};

// The box at `position`, which must end by `limit`.
bool readBox(ByteSource& source, int64_t position, int64_t limit, Box& box) {
    uint8_t head[16];
    if (limit - position < 8 || source.readAt(position, head, 8) != 8)
        return false;
    uint64_t size = bigEndian32(head);
    int64_t header = 8;
    if (size == 1) {
        if (limit - position < 16 || source.readAt(position + 8, head + 8, 8) != 8)
            return false;
        size = bigEndian64(head + 8);
        header = 16;
    } else if (size == 0) {
        size = static_cast<uint64_t>(limit - position); // to the end of its parent
    }
    if (size < static_cast<uint64_t>(header) || size > static_cast<uint64_t>(limit - position))
        return false;
    std::memcpy(box.type, head + 4, 4);
    box.body = position + header;
    box.end = position + static_cast<int64_t>(size);
    return true;
}

// The first child of `parent` (or of the range [begin, end)) of `type`.
bool findChild(ByteSource& source, int64_t begin, int64_t end, const char* type, Box& found) {
    int64_t position = begin;
    for (int i = 0; i < kMaxChildren && position < end; ++i) {
        Box box;
        if (!readBox(source, position, end, box))
            return false;
        if (std::memcmp(box.type, type, 4) == 0) {
            found = box;
            return true;
        }
        position = box.end;
    }
    return false;
}

// The time scale and duration of an `mvhd` or `mdhd` box, which share their
// layout: version and flags, two dates (32 or 64 bits), the scale, the
// duration (32 or 64 bits).
bool readScaleAndDuration(ByteSource& source, const Box& box, uint32_t& scale, uint64_t& duration) {
    uint8_t body[32];
    const int64_t available = box.end - box.body;
    if (available < 1 || source.readAt(box.body, body, 1) != 1)
        return false;
    const bool wide = body[0] == 1;
    const int64_t need = wide ? 32 : 20;
    if (available < need ||
        source.readAt(box.body, body, static_cast<size_t>(need)) != static_cast<size_t>(need))
        return false;
    if (wide) {
        scale = bigEndian32(body + 20);
        duration = bigEndian64(body + 24);
    } else {
        scale = bigEndian32(body + 12);
        duration = bigEndian32(body + 16);
        if (duration == 0xFFFFFFFFu)
            duration = 0; // "unknown"
    }
    return scale > 0 && duration > 0;
}

bool readTrackId(ByteSource& source, const Box& tkhd, uint32_t& id) {
    uint8_t body[24];
    const int64_t available = tkhd.end - tkhd.body;
    if (available < 1 || source.readAt(tkhd.body, body, 1) != 1)
        return false;
    const int64_t at = body[0] == 1 ? 20 : 12;
    if (available < at + 4 || source.readAt(tkhd.body + at, body, 4) != 4)
        return false;
    id = bigEndian32(body);
    return true;
}

// A track's edit: where it starts in the media and for how long (in movie
// ticks). Only the one-edit lists encoders write for their priming are
// read; false for any other list.
bool readSingleEdit(ByteSource& source, const Box& elst, int64_t& mediaTime, uint64_t& duration) {
    uint8_t head[8];
    const int64_t available = elst.end - elst.body;
    if (available < 8 || source.readAt(elst.body, head, 8) != 8)
        return false;
    const bool wide = head[0] == 1;
    if (bigEndian32(head + 4) != 1)
        return false;
    const int64_t entrySize = wide ? 20 : 12;
    uint8_t entry[20];
    if (available < 8 + entrySize ||
        source.readAt(elst.body + 8, entry, static_cast<size_t>(entrySize)) !=
            static_cast<size_t>(entrySize))
        return false;
    if (wide) {
        duration = bigEndian64(entry);
        mediaTime = static_cast<int64_t>(bigEndian64(entry + 8));
    } else {
        duration = bigEndian32(entry);
        mediaTime = static_cast<int32_t>(bigEndian32(entry + 4));
    }
    return mediaTime >= 0;
}

} // namespace

bool readMp4TrackTiming(ByteSource& source, uint32_t trackId, Mp4TrackTiming& timing) {
    Box moov, mvhd;
    if (!findChild(source, 0, source.size(), "moov", moov) ||
        !findChild(source, moov.body, moov.end, "mvhd", mvhd))
        return false;
    uint32_t movieScale = 0;
    uint64_t movieDuration = 0;
    // The movie's own duration may be unknown; its scale is what counts.
    readScaleAndDuration(source, mvhd, movieScale, movieDuration);
    if (movieScale == 0)
        return false;

    int64_t position = moov.body;
    for (int i = 0; i < kMaxChildren && position < moov.end; ++i) {
        Box trak;
        if (!readBox(source, position, moov.end, trak))
            return false;
        position = trak.end;
        Box tkhd;
        uint32_t id = 0;
        if (std::memcmp(trak.type, "trak", 4) != 0 ||
            !findChild(source, trak.body, trak.end, "tkhd", tkhd) ||
            !readTrackId(source, tkhd, id) || id != trackId)
            continue;

        Box mdia, mdhd;
        uint32_t mediaScale = 0;
        uint64_t mediaDuration = 0;
        if (!findChild(source, trak.body, trak.end, "mdia", mdia) ||
            !findChild(source, mdia.body, mdia.end, "mdhd", mdhd) ||
            !readScaleAndDuration(source, mdhd, mediaScale, mediaDuration) ||
            mediaDuration > static_cast<uint64_t>(INT64_MAX / 2))
            return false;
        timing.mediaTimeScale = mediaScale;
        Box edts, elst;
        if (!findChild(source, trak.body, trak.end, "edts", edts)) {
            timing.start = 0;
            timing.length = static_cast<int64_t>(mediaDuration);
            return true;
        }
        if (!findChild(source, edts.body, edts.end, "elst", elst))
            return false;
        int64_t mediaTime = 0;
        uint64_t editDuration = 0;
        if (!readSingleEdit(source, elst, mediaTime, editDuration) ||
            mediaTime >= static_cast<int64_t>(mediaDuration))
            return false;
        const int64_t available = static_cast<int64_t>(mediaDuration) - mediaTime;
        // The edit's duration in media units, and one movie tick of them.
        const int64_t tick = (mediaScale + movieScale - 1) / movieScale;
        bool toTheEnd = editDuration == 0 || editDuration > UINT64_MAX / mediaScale;
        int64_t scaled = 0;
        if (!toTheEnd) {
            const uint64_t units = editDuration * mediaScale / movieScale;
            toTheEnd = units + static_cast<uint64_t>(tick) >= static_cast<uint64_t>(available);
            scaled = static_cast<int64_t>(units);
        }
        timing.start = mediaTime;
        timing.length = toTheEnd ? available : scaled;
        timing.edited = true;
        return true;
    }
    return false;
}

} // namespace cadenzo::engine
