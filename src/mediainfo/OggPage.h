#pragma once
// Ogg pages and the packets laid across them, for the readers of Ogg
// streams that take their headers page by page (Ogg Opus). Pages are read
// header by header; the packet data they carry is only mapped, never copied,
// so a packet of megabytes (a picture in a comment) costs the reads of its
// page headers.

#include "mediainfo/ByteSource.h"

#include <array>
#include <cstdint>
#include <vector>

namespace cadenzo::mediainfo {

struct OggPageHeader {
    static constexpr int64_t kFixedBytes = 27;
    static constexpr uint8_t kContinued = 0x01;
    static constexpr uint8_t kFirstOfStream = 0x02;
    static constexpr uint8_t kLastOfStream = 0x04;
    // The granule position of a page on which no packet ends.
    static constexpr int64_t kNoGranule = -1;

    int64_t Offset = 0; // of the capture pattern in the source
    uint8_t Flags = 0;
    int64_t Granule = 0;
    uint32_t Serial = 0;
    uint32_t Sequence = 0;
    uint8_t SegmentCount = 0;
    std::array<uint8_t, 255> Lacing{};

    int64_t HeaderBytes() const { return kFixedBytes + SegmentCount; }
    int64_t BodyBytes() const;
    int64_t BodyOffset() const { return Offset + HeaderBytes(); }
    int64_t End() const { return BodyOffset() + BodyBytes(); }
};

// Reads the page header at `offset`: true when it has the capture pattern,
// version 0 and its whole lacing table inside the source. The body is not
// read and may run past the end of the source.
bool ReadOggPageHeader(ByteSource& source, int64_t offset, OggPageHeader& page);

// One packet as the parts of page bodies it is made of, read as one run of
// bytes. Reads are served from the underlying source, which must outlive it.
class OggPacketSource final : public ByteSource {
public:
    explicit OggPacketSource(ByteSource& source) : source_(source) {}

    int64_t size() const override { return size_; }
    size_t readAt(int64_t offset, void* dst, size_t count) override;

    void clear();
    // Adds the part of one page's body that belongs to the packet (possibly
    // none of it).
    void append(int64_t sourceOffset, int64_t length);
    // Pages the packet spans.
    int pageCount() const { return pages_; }

private:
    struct Part {
        int64_t packetOffset;
        int64_t sourceOffset;
        int64_t length;
    };
    ByteSource& source_;
    std::vector<Part> parts_;
    int64_t size_ = 0;
    int pages_ = 0;
};

// Limits that keep a damaged stream from walking a file page by page.
constexpr int kMaxPacketPages = 1024;
constexpr int kMaxForeignPages = 64;

// Gathers the packet that begins the page at `pageOffset` (a page that
// continues no packet) into `packet`, following it onto later pages of the
// same stream; pages of other streams in between are stepped over. True when
// the packet ends within kMaxPacketPages pages whose bodies all lie inside
// the source; `nextPage` is then the offset just after the page it ends on.
// `page` is the header of the page the packet begins on.
bool GatherOggPacket(ByteSource& source, int64_t pageOffset, OggPageHeader& page,
                     OggPacketSource& packet, int64_t& nextPage);

// The last complete page (its body inside the source) of the stream
// `serial` that carries a granule position, searched backwards from the end
// of the source over at most `searchBytes` and never before `notBefore`.
// False when there is none in that range.
bool FindLastOggPage(ByteSource& source, uint32_t serial, int64_t notBefore, int64_t searchBytes,
                     OggPageHeader& page);

} // namespace cadenzo::mediainfo
