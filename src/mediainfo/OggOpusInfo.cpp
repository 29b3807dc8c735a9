#include "OggOpusInfo.h"

#include "OggPage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cadenzo::mediainfo {

TReplayGain OpusReplayGain(const TVorbisComment& tags) {
    TReplayGain gain = tags.ReplayGain();
    if (tags.R128TrackGainDb()) {
        gain.TrackGainDb = tags.R128TrackGainDb();
    }
    if (tags.R128AlbumGainDb()) {
        gain.AlbumGainDb = tags.R128AlbumGainDb();
    }
    return gain;
}

namespace {

constexpr size_t kMagicBytes = 8; // "OpusHead", "OpusTags"

// OpusHead: magic, version, channels, pre-skip, input rate, output gain and
// mapping family; with a family other than 0 the stream and coupled counts
// and one mapping byte per channel follow.
constexpr size_t kHeadBytes = 19;
constexpr size_t kVersionOffset = 8;
constexpr size_t kChannelsOffset = 9;
constexpr size_t kPreSkipOffset = 10;
constexpr size_t kInputRateOffset = 12;
constexpr size_t kGainOffset = 16;
constexpr size_t kFamilyOffset = 18;
constexpr size_t kStreamCountOffset = 19;
constexpr size_t kCoupledCountOffset = 20;
constexpr size_t kMappingOffset = 21;
constexpr size_t kMaxHeadBytes = kMappingOffset + 255;

// Versions 0.x share one layout; a new major version need not.
constexpr uint8_t kMajorVersionMask = 0xF0;
constexpr uint8_t kMaxFamily0Channels = 2;
constexpr uint8_t kMaxFamily1Channels = 8;

// The last page of a stream lies within its largest possible size of the
// end; more is searched, for what may follow it.
constexpr int64_t kLastPageSearchBytes = 256 * 1024;

} // namespace

void TOggOpusInfo::Reset() {
    valid_ = false;
    fileSize_ = 0;
    version_ = 0;
    channels_ = 0;
    preSkip_ = 0;
    inputSampleRate_ = 0;
    outputGain_ = 0;
    mappingFamily_ = 0;
    serial_ = 0;
    commentPacketBytes_ = 0;
    commentPages_ = 0;
    audioOffset_ = 0;
    lastGranule_ = 0;
    tags_.Reset();
}

bool TOggOpusInfo::Read(const std::string& fileName) {
    Reset();
    const auto source = FileSource::open(fileName);
    return source && Read(*source);
}

bool TOggOpusInfo::readHead(ByteSource& packet) {
    uint8_t h[kMaxHeadBytes] = {};
    const size_t got = packet.readAt(0, h, sizeof h);
    if (got < kHeadBytes || std::memcmp(h, "OpusHead", kMagicBytes) != 0) {
        return false;
    }
    version_ = h[kVersionOffset];
    channels_ = h[kChannelsOffset];
    preSkip_ = loadU16LE(h + kPreSkipOffset);
    inputSampleRate_ = loadU32LE(h + kInputRateOffset);
    outputGain_ = static_cast<int16_t>(loadU16LE(h + kGainOffset));
    mappingFamily_ = h[kFamilyOffset];
    if ((version_ & kMajorVersionMask) != 0 || channels_ == 0) {
        return false;
    }
    if (mappingFamily_ == 0) {
        return channels_ <= kMaxFamily0Channels;
    }
    // Every other family carries its mapping table: at least one stream, and
    // coupled streams among them.
    const unsigned streams = h[kStreamCountOffset];
    const unsigned coupled = h[kCoupledCountOffset];
    return got >= kMappingOffset + channels_ && streams >= 1 && coupled <= streams &&
           streams + coupled <= 255 && (mappingFamily_ != 1 || channels_ <= kMaxFamily1Channels);
}

bool TOggOpusInfo::Read(ByteSource& source) {
    Reset();
    OggPageHeader firstPage;
    OggPacketSource head(source);
    int64_t next = 0;
    if (!GatherOggPacket(source, 0, firstPage, head, next) || !readHead(head)) {
        Reset();
        return false;
    }

    // The comment packet begins the stream's next page; pages of other
    // streams multiplexed with it may come first.
    OggPageHeader page;
    for (int foreign = 0;; ++foreign) {
        if (foreign > kMaxForeignPages || !ReadOggPageHeader(source, next, page)) {
            Reset();
            return false;
        }
        if (page.Serial == firstPage.Serial) {
            break;
        }
        next = page.End();
    }
    OggPacketSource tags(source);
    uint8_t magic[kMagicBytes];
    if (!GatherOggPacket(source, next, page, tags, next) ||
        !tags.readExact(0, magic, sizeof magic) ||
        std::memcmp(magic, "OpusTags", kMagicBytes) != 0) {
        Reset();
        return false;
    }
    tags_.Read(tags, kMagicBytes);

    OggPageHeader lastPage;
    if (!FindLastOggPage(source, firstPage.Serial, next, kLastPageSearchBytes, lastPage) ||
        lastPage.Granule <= preSkip_) {
        Reset();
        return false;
    }
    valid_ = true;
    fileSize_ = source.size();
    serial_ = firstPage.Serial;
    commentPacketBytes_ = tags.size();
    commentPages_ = tags.pageCount();
    audioOffset_ = next;
    lastGranule_ = lastPage.Granule;
    return true;
}

int64_t TOggOpusInfo::SampleCount() const {
    return valid_ ? lastGranule_ - preSkip_ : 0;
}

double TOggOpusInfo::Duration() const {
    return double(SampleCount()) / kDecodeRate;
}

uint32_t TOggOpusInfo::BitRate() const {
    const double duration = Duration();
    if (duration <= 0) {
        return 0;
    }
    const double kbits = std::nearbyint(double(fileSize_ - audioOffset_) * 8.0 / duration / 1000.0);
    return static_cast<uint32_t>(std::min(kbits, 4294967295.0));
}

} // namespace cadenzo::mediainfo
