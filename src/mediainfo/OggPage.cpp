/*
 * Parses Ogg page headers straight from a byte source and works out from their lacing tables where
 * packets and pages end. Gathering a packet walks forward from header to header and records each
 * stretch of body as a part, which the packet source later serves as one run of bytes. The search
 * for a stream's last page goes backwards in blocks and tests each capture pattern with the same
 * header parser.
 */
#include "OggPage.h"

#include <algorithm>
#include <cstring>

namespace cadenzo::mediainfo {

namespace {

constexpr uint8_t kStreamVersion = 0;
constexpr size_t kVersionOffset = 4;
constexpr size_t kFlagsOffset = 5;
constexpr size_t kGranuleOffset = 6;
constexpr size_t kSerialOffset = 14;
constexpr size_t kSequenceOffset = 18;
constexpr size_t kSegmentCountOffset = 26;
constexpr size_t kCaptureBytes = 4;

// The backwards search reads blocks of this size, each with the first bytes
// of the block after it, so a capture pattern across two blocks is seen.
constexpr int64_t kSearchBlockBytes = 4096;

bool isCapture(const uint8_t* bytes) {
    return std::memcmp(bytes, "OggS", kCaptureBytes) == 0;
}

} // namespace

int64_t OggPageHeader::BodyBytes() const {
    int64_t total = 0;
    for (int i = 0; i < SegmentCount; ++i) {
        // At most 255 segments of 255 bytes, so a body never exceeds 65025 bytes.
        total += Lacing[i];
    }
    return total;
}

bool ReadOggPageHeader(ByteSource& source, int64_t offset, OggPageHeader& page) {
    uint8_t h[OggPageHeader::kFixedBytes];
    // The read must come first: h is uninitialised until it succeeds, and the other two tests look
    // into it.
    if (!source.readExact(offset, h, sizeof h) || !isCapture(h) ||
        h[kVersionOffset] != kStreamVersion) {
        return false;
    }
    page.Offset = offset;
    page.Flags = h[kFlagsOffset];
    // A stored field of all ones becomes -1, which is kNoGranule.
    page.Granule = static_cast<int64_t>(uint64_t(loadU32LE(h + kGranuleOffset)) |
                                        (uint64_t(loadU32LE(h + kGranuleOffset + 4)) << 32));
    page.Serial = loadU32LE(h + kSerialOffset);
    page.Sequence = loadU32LE(h + kSequenceOffset);
    page.SegmentCount = h[kSegmentCountOffset];
    // When this read fails, page has already been overwritten, so callers must not use it after
    // false.
    return source.readExact(offset + OggPageHeader::kFixedBytes, page.Lacing.data(),
                            page.SegmentCount);
}

void OggPacketSource::clear() {
    parts_.clear();
    size_ = 0;
    pages_ = 0;
}

void OggPacketSource::append(int64_t sourceOffset, int64_t length) {
    // Counted even for an empty part: a packet whose length is a multiple of 255 can end on a page
    // that adds only a zero lacing value.
    ++pages_;
    // Empty parts stay out of the list, so part ends strictly increase, as the binary search in
    // readAt needs.
    if (length > 0) {
        parts_.push_back({size_, sourceOffset, length});
        size_ += length;
    }
}

size_t OggPacketSource::readAt(int64_t offset, void* dst, size_t count) {
    if (offset < 0 || offset >= size_ || count == 0) {
        return 0;
    }
    // The first part that ends after `offset`.
    auto part =
        std::upper_bound(parts_.begin(), parts_.end(), offset,
                         [](int64_t at, const Part& p) { return at < p.packetOffset + p.length; });
    auto* out = static_cast<uint8_t*>(dst);
    size_t done = 0;
    for (; part != parts_.end() && done < count; ++part) {
        // With parts of 100 and 50 bytes, reading 20 bytes at 90 takes 10 from position 90 of the
        // first part, then 10 from position 0 of the second.
        const int64_t within = offset + int64_t(done) - part->packetOffset;
        const auto n =
            static_cast<size_t>(std::min<int64_t>(int64_t(count - done), part->length - within));
        const size_t got = source_.readAt(part->sourceOffset + within, out + done, n);
        done += got;
        // Going on to the next part after a short read would leave a gap in dst.
        if (got < n) {
            break;
        }
    }
    return done;
}

bool GatherOggPacket(ByteSource& source, int64_t pageOffset, OggPageHeader& page,
                     OggPacketSource& packet, int64_t& nextPage) {
    packet.clear();
    if (!ReadOggPageHeader(source, pageOffset, page) || (page.Flags & OggPageHeader::kContinued)) {
        return false;
    }
    OggPageHeader current = page;
    int foreignPages = 0;
    for (int pages = 1;; ++pages) {
        if (current.End() > source.size()) {
            return false;
        }
        int64_t length = 0;
        for (int i = 0; i < current.SegmentCount; ++i) {
            length += current.Lacing[i];
            // A value below 255 ends the packet: 255, 255, 10 is a packet of 520 bytes, while one
            // of exactly 510 needs 255, 255, 0.
            if (current.Lacing[i] < 255) {
                packet.append(current.BodyOffset(), length);
                // Skips the rest of this page too, so packets that begin after this one on the
                // same page are not reported.
                nextPage = current.End();
                return true;
            }
        }
        packet.append(current.BodyOffset(), length);
        if (pages == kMaxPacketPages) {
            return false;
        }
        // The packet goes on at the start of the next page of its stream.
        int64_t next = current.End();
        // The foreign page count runs over the whole packet, not over each gap.
        for (;;) {
            OggPageHeader h;
            if (!ReadOggPageHeader(source, next, h)) {
                return false;
            }
            if (h.Serial == page.Serial) {
                // A page of the stream that continues nothing means the packet was cut off.
                if (!(h.Flags & OggPageHeader::kContinued)) {
                    return false;
                }
                current = h;
                break;
            }
            if (++foreignPages > kMaxForeignPages) {
                return false;
            }
            next = h.End();
        }
    }
}

bool FindLastOggPage(ByteSource& source, uint32_t serial, int64_t notBefore, int64_t searchBytes,
                     OggPageHeader& page) {
    const int64_t size = source.size();
    // The tightest of the three limits wins, and 0 keeps the start inside a source shorter than
    // searchBytes.
    const int64_t floor = std::max<int64_t>({0, notBefore, size - searchBytes});
    uint8_t block[kSearchBlockBytes + kCaptureBytes - 1];
    // Capture patterns starting in [start, end) are looked at, last first.
    for (int64_t end = size; end > floor;) {
        const int64_t start = std::max(floor, end - kSearchBlockBytes);
        const size_t got =
            source.readAt(start, block, static_cast<size_t>(end - start) + kCaptureBytes - 1);
        for (int64_t i = end - start - 1; i >= 0; --i) {
            // Bytes from got on were not filled by this read, so the length test has to precede
            // the comparison.
            if (size_t(i) + kCaptureBytes > got || !isCapture(block + i)) {
                continue;
            }
            OggPageHeader h;
            // The four letters can also occur inside packet data, so a match counts only if a full
            // header parses and fits. A rejected one just moves the search to earlier bytes.
            if (ReadOggPageHeader(source, start + i, h) && h.Serial == serial &&
                h.Granule != OggPageHeader::kNoGranule && h.End() <= size) {
                page = h;
                return true;
            }
        }
        end = start;
    }
    return false;
}

} // namespace cadenzo::mediainfo
