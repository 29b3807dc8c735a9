// Finding Ogg pages by their granule positions without decoding: the scans
// the Ogg decoders make for a stream's last granule and for the page a seek
// starts at. Each scan has a sync state of its own, so a decoder's reading
// position is left as it was.
#pragma once

#include "decode/ByteSource.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ogg/ogg.h>

namespace cadenzo::engine {

// How far back from the end a last granule is looked for at a time, and the
// span below which a bisection scans page by page.
constexpr int64_t kOggScanChunk = 65536;

// A page that tells a granule position.
struct OggPageAt {
    int64_t offset = -1;
    int64_t length = 0;
    int64_t granule = -1;
    int serial = 0;
};

// Calls `visit(const OggPageAt&)` for each page in [from, limit) of `source`
// that tells a granule (of any stream), in file order, until it returns false.
template <typename Visit>
void scanOggPages(ByteSource& source, int64_t from, int64_t limit, Visit visit) {
    constexpr size_t kReadChunk = 16384;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    int64_t offset = from; // file offset of the sync buffer's next unread byte
    int64_t readPos = from;
    for (bool go = true; go;) {
        ogg_page page;
        const long r = ogg_sync_pageseek(&sync, &page);
        if (r > 0) {
            const int64_t granule = ogg_page_granulepos(&page);
            if (granule >= 0)
                go = visit(OggPageAt{offset, r, granule, ogg_page_serialno(&page)});
            offset += r;
            if (offset >= limit)
                break;
            continue;
        }
        if (r < 0) {
            offset += -r;
            if (offset >= limit)
                break;
            continue;
        }
        char* buffer = ogg_sync_buffer(&sync, static_cast<long>(kReadChunk));
        const size_t n = buffer != nullptr ? source.readAt(readPos, buffer, kReadChunk) : 0;
        if (n == 0)
            break;
        readPos += static_cast<int64_t>(n);
        ogg_sync_wrote(&sync, static_cast<long>(n));
    }
    ogg_sync_clear(&sync);
}

// The offset of the last page of stream `serial` at or after `start` that
// tells a granule of at most `granule`, by bisection over the file; -1 when
// there is none.
inline int64_t findOggPageAtOrBefore(ByteSource& source, int serial, int64_t start,
                                     int64_t granule) {
    int64_t lo = start;
    int64_t hi = source.size();
    int64_t best = -1;
    while (hi - lo > kOggScanChunk) {
        const int64_t mid = lo + (hi - lo) / 2;
        OggPageAt found;
        scanOggPages(source, mid, hi, [&](const OggPageAt& p) {
            if (p.serial != serial)
                return true;
            found = p;
            return false;
        });
        if (found.offset < 0 || found.granule > granule) {
            hi = mid;
        } else {
            best = found.offset;
            lo = found.offset + found.length;
        }
    }
    scanOggPages(source, lo, hi, [&](const OggPageAt& p) {
        if (p.serial != serial)
            return true;
        if (p.granule > granule)
            return false;
        best = p.offset;
        return true;
    });
    return best;
}

// The granule of the last page of stream `serial` that tells one up to
// `maxGranule` (-1 when none does), searched back from the end of `source`
// a chunk at a time down to `from`; and whether the last page in the file
// that tells a granule is of that stream (false: another stream follows).
struct OggLastGranule {
    int64_t granule = -1;
    bool endsWithStream = true;
};

inline OggLastGranule findLastOggGranule(ByteSource& source, int64_t from, int serial,
                                         int64_t maxGranule = INT64_MAX) {
    const int64_t size = source.size();
    OggLastGranule result;
    for (int64_t start = std::max(from, size - kOggScanChunk);;
         start = std::max(from, start - kOggScanChunk)) {
        result.granule = -1;
        scanOggPages(source, start, size, [&](const OggPageAt& p) {
            result.endsWithStream = p.serial == serial;
            if (result.endsWithStream && p.granule <= maxGranule)
                result.granule = p.granule;
            return true;
        });
        if (result.granule >= 0 || start == from)
            return result;
    }
}

// Reads a file's pages in order, as a decoder takes them while it plays.
// Not thread-safe: one decoder's.
class OggPageReader {
public:
    explicit OggPageReader(ByteSource& source) : reader_(source, kChunk) { ogg_sync_init(&sync_); }
    ~OggPageReader() { ogg_sync_clear(&sync_); }
    OggPageReader(const OggPageReader&) = delete;
    OggPageReader& operator=(const OggPageReader&) = delete;

    // The next page of the stream `serial`, or of any stream when `anySerial`;
    // false at the end of the file. Bytes that are no page are stepped over.
    bool next(ogg_page& page, int serial, bool anySerial) {
        for (;;) {
            const long r = ogg_sync_pageseek(&sync_, &page);
            if (r > 0) {
                consumed_ += r;
                if (anySerial || ogg_page_serialno(&page) == serial)
                    return true;
                continue;
            }
            if (r < 0) {
                consumed_ += -r;
                continue;
            }
            char* buffer = ogg_sync_buffer(&sync_, static_cast<long>(kChunk));
            if (buffer == nullptr)
                return false;
            const size_t n = reader_.read(buffer, kChunk);
            if (n == 0)
                return false;
            ogg_sync_wrote(&sync_, static_cast<long>(n));
        }
    }

    // Goes on reading from `offset`, a page's start.
    void restartAt(int64_t offset) {
        ogg_sync_reset(&sync_);
        reader_.seek(offset);
        consumed_ = offset;
    }

    // The file offset just past the last page taken (or bytes stepped over).
    int64_t consumed() const { return consumed_; }

private:
    static constexpr size_t kChunk = 16384;
    SequentialReader reader_;
    ogg_sync_state sync_{};
    int64_t consumed_ = 0;
};

} // namespace cadenzo::engine
