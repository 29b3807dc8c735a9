#include "FlacInfo.h"

#include "Id3v2Tag.h"
#include "SourceWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cadenzo::mediainfo {

namespace {

constexpr size_t kId3HeaderBytes = 10;
constexpr uint8_t kId3FooterFlag = 0x10;
constexpr size_t kId3FlagsOffset = 5;
constexpr size_t kId3SizeOffset = 6;

constexpr int64_t kMarkerBytes = 4; // "fLaC"
constexpr int64_t kBlockHeadBytes = 4;
constexpr uint8_t kLastBlockFlag = 0x80;
constexpr uint8_t kBlockTypeMask = 0x7F;
constexpr uint8_t kStreamInfoType = 0;
constexpr uint8_t kVorbisCommentType = 4;
constexpr uint8_t kForbiddenType = 127;
constexpr uint32_t kStreamInfoBytes = 34;
constexpr size_t kMd5Offset = 18;
constexpr size_t kMd5Bytes = 16;

// Real files carry a handful of blocks (a few pictures at most); a chain of
// empty blocks longer than this is damage, not a file to walk to its end.
constexpr int kMaxMetadataBlocks = 4096;

// STREAMINFO's 5-bit sample size cannot go below 4 bits in a valid stream.
constexpr uint8_t kMinBitsPerSample = 4;

// The 14-bit frame sync code, the two values of the blocking strategy bit
// after it, and the bit after that, which must be 0.
constexpr uint8_t kSyncFirstByte = 0xFF;
constexpr uint8_t kSyncSecondMask = 0xFE;
constexpr uint8_t kSyncSecondByte = 0xF8;

// Size of an ID3v2 tag at the start of the source, header and footer
// included; 0 when there is none, -1 when its size bytes are not the 7-bit
// bytes a tag has.
int64_t leadingTagSize(ByteSource& source) {
    uint8_t h[kId3HeaderBytes];
    if (!source.readExact(0, h, sizeof h) || std::memcmp(h, "ID3", 3) != 0) {
        return 0;
    }
    int64_t size = 0;
    for (size_t i = kId3SizeOffset; i < kId3HeaderBytes; ++i) {
        if (h[i] & 0x80) {
            return -1;
        }
        size = (size << 7) | h[i];
    }
    size += int64_t(kId3HeaderBytes);
    if (h[kId3FlagsOffset] & kId3FooterFlag) {
        size += int64_t(kId3HeaderBytes);
    }
    return size;
}

} // namespace

void TFlacInfo::Reset() {
    valid_ = false;
    fileSize_ = 0;
    id3v2Size_ = 0;
    minBlockSize_ = 0;
    maxBlockSize_ = 0;
    minFrameSize_ = 0;
    maxFrameSize_ = 0;
    sampleRate_ = 0;
    channels_ = 0;
    bitsPerSample_ = 0;
    sampleCount_ = 0;
    audioMd5_.clear();
    metadataBlocks_ = 0;
    audioOffset_ = 0;
    hasVorbisComment_ = false;
    tags_.Reset();
    id3v2Gain_ = TReplayGain{};
}

bool TFlacInfo::Read(const std::string& fileName) {
    Reset();
    const auto source = FileSource::open(fileName);
    return source && Read(*source);
}

bool TFlacInfo::Read(ByteSource& source) {
    Reset();
    const int64_t fileSize = source.size();
    const int64_t tagSize = leadingTagSize(source);
    uint8_t marker[kMarkerBytes];
    if (tagSize < 0 || !source.readExact(tagSize, marker, sizeof marker) ||
        std::memcmp(marker, "fLaC", kMarkerBytes) != 0) {
        return false;
    }

    int64_t position = tagSize + kMarkerBytes;
    bool last = false;
    int blocks = 0;
    while (!last) {
        uint8_t head[kBlockHeadBytes];
        if (blocks == kMaxMetadataBlocks || !source.readExact(position, head, sizeof head)) {
            Reset();
            return false;
        }
        last = (head[0] & kLastBlockFlag) != 0;
        const uint8_t type = head[0] & kBlockTypeMask;
        const uint32_t length = loadU24BE(head + 1);
        const int64_t body = position + kBlockHeadBytes;
        if (body + length > fileSize || type == kForbiddenType) {
            Reset();
            return false;
        }
        // STREAMINFO comes first, and only there.
        if ((blocks == 0) != (type == kStreamInfoType)) {
            Reset();
            return false;
        }
        if (type == kStreamInfoType &&
            (length != kStreamInfoBytes || !readStreamInfo(source, body))) {
            Reset();
            return false;
        }
        if (type == kVorbisCommentType && !hasVorbisComment_) {
            SourceWindow block(source, body, length);
            tags_.Read(block, 0);
            hasVorbisComment_ = true;
        }
        position = body + length;
        ++blocks;
    }

    uint8_t sync[2];
    if (!source.readExact(position, sync, sizeof sync) || sync[0] != kSyncFirstByte ||
        (sync[1] & kSyncSecondMask) != kSyncSecondByte) {
        Reset();
        return false;
    }
    if (tagSize > 0) {
        // Only the tag's loudness figures are taken: the texts come from the
        // comment block.
        TId3v2Tag tag;
        tag.Read(source);
        id3v2Gain_ = tag.ReplayGain();
    }
    valid_ = true;
    fileSize_ = fileSize;
    id3v2Size_ = tagSize;
    metadataBlocks_ = blocks;
    audioOffset_ = position;
    return true;
}

bool TFlacInfo::readStreamInfo(ByteSource& source, int64_t offset) {
    uint8_t s[kStreamInfoBytes];
    if (!source.readExact(offset, s, sizeof s)) {
        return false;
    }
    // After four sizes: 20 bits of rate, 3 of channels - 1, 5 of bits per
    // sample - 1 and 36 of sample count.
    minBlockSize_ = uint16_t((s[0] << 8) | s[1]);
    maxBlockSize_ = uint16_t((s[2] << 8) | s[3]);
    minFrameSize_ = loadU24BE(s + 4);
    maxFrameSize_ = loadU24BE(s + 7);
    sampleRate_ = (uint32_t(s[10]) << 12) | (uint32_t(s[11]) << 4) | (s[12] >> 4);
    channels_ = uint8_t(((s[12] >> 1) & 0x07) + 1);
    bitsPerSample_ = uint8_t((((s[12] & 0x01) << 4) | (s[13] >> 4)) + 1);
    sampleCount_ = (uint64_t(s[13] & 0x0F) << 32) | loadU32BE(s + 14);
    static constexpr char kHex[] = "0123456789abcdef";
    audioMd5_.clear();
    for (size_t i = kMd5Offset; i < kMd5Offset + kMd5Bytes; ++i) {
        audioMd5_ += kHex[s[i] >> 4];
        audioMd5_ += kHex[s[i] & 0x0F];
    }
    return sampleRate_ > 0 && bitsPerSample_ >= kMinBitsPerSample;
}

double TFlacInfo::Duration() const {
    return sampleRate_ == 0 ? 0.0 : double(sampleCount_) / sampleRate_;
}

uint32_t TFlacInfo::BitRate() const {
    const double duration = Duration();
    if (duration <= 0) {
        return 0;
    }
    const double kbits = std::nearbyint(double(fileSize_ - audioOffset_) * 8.0 / duration / 1000.0);
    return static_cast<uint32_t>(std::min(kbits, 4294967295.0));
}

} // namespace cadenzo::mediainfo
