#include "OggVorbisInfo.h"

#include "VorbisComment.h"

#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

namespace cadenzo::mediainfo {

namespace {

// An Ogg page header with a full lacing table: 27 fixed bytes and up to 255
// segment sizes. Only the capture pattern, the granule position and the
// segment count are used.
constexpr size_t kPageHeaderBytes = 282;
constexpr int64_t kPageFixedBytes = 27;
constexpr size_t kGranuleOffset = 6;
constexpr size_t kSegmentCountOffset = 26;

constexpr size_t kIdHeaderBytes = 30;
constexpr size_t kPacketHeadBytes = 7; // packet type and "vorbis"
constexpr size_t kChannelsOffset = 11;
constexpr size_t kSampleRateOffset = 12;
constexpr size_t kNominalBitRateOffset = 20;

// The last page is searched backwards in overlapping blocks, so a capture
// pattern lying across two blocks is still found.
constexpr int kLastPageBlocks = 50;
constexpr int64_t kLastPageStep = 241;
constexpr int64_t kLastPageTailGap = 10;
constexpr size_t kLastPageBlockBytes = 251;

constexpr size_t kId3HeaderBytes = 10;
constexpr uint8_t kId3FooterFlag = 0x10;

using PageHeader = std::array<uint8_t, kPageHeaderBytes>;

// Reads up to `bytes.size()` bytes at `offset`; what lies beyond the end of the
// source stays zero, which the callers' tests then reject.
template <size_t N> std::array<uint8_t, N> readBlock(ByteSource& source, int64_t offset) {
    std::array<uint8_t, N> bytes{};
    source.readAt(offset, bytes.data(), bytes.size());
    return bytes;
}

bool startsWith(const uint8_t* bytes, std::string_view prefix) {
    return std::memcmp(bytes, prefix.data(), prefix.size()) == 0;
}

bool isVorbisPacket(const uint8_t* bytes, uint8_t packetType) {
    return bytes[0] == packetType && startsWith(bytes + 1, "vorbis");
}

// Size of an ID3v2 tag in front of the Ogg data, 0 when there is none or it
// claims more than the whole file. The size bytes are taken as they stand.
int64_t leadingTagSize(ByteSource& source, int64_t fileSize) {
    const auto h = readBlock<kId3HeaderBytes>(source, 0);
    if (!startsWith(h.data(), "ID3")) {
        return 0;
    }
    int64_t size = (int64_t(h[6]) << 21) + (int64_t(h[7]) << 14) + (int64_t(h[8]) << 7) + h[9] +
                   int64_t(kId3HeaderBytes);
    if (h[5] & kId3FooterFlag) {
        size += int64_t(kId3HeaderBytes);
    }
    return size > fileSize ? 0 : size;
}

// Granule position (low 32 bits, signed) of the last page whose capture
// pattern lies in the last blocks of the source; 0 when none is found.
// Blocks that would start before the source are clamped to its start.
int32_t lastGranulePosition(ByteSource& source, int64_t fileSize) {
    for (int k = 1; k <= kLastPageBlocks; ++k) {
        int64_t start = fileSize - kLastPageStep * k - kLastPageTailGap;
        const bool clamped = start < 0;
        if (clamped) {
            start = 0;
        }
        const auto block = readBlock<kLastPageBlockBytes>(source, start);
        for (int64_t i = kLastPageStep; i >= 0; --i) {
            if (startsWith(block.data() + i, "OggS")) {
                const auto page = readBlock<kPageHeaderBytes>(source, start + i);
                return static_cast<int32_t>(loadU32LE(page.data() + kGranuleOffset));
            }
        }
        if (clamped) {
            break; // the whole source has been scanned
        }
    }
    return 0;
}

// Low 16 bits of a rounded value, as a 16-bit field keeps it.
uint16_t low16(double rounded) {
    if (!std::isfinite(rounded)) {
        return 0;
    }
    double r = std::fmod(rounded, 65536.0);
    if (r < 0) {
        r += 65536.0;
    }
    return static_cast<uint16_t>(r);
}

} // namespace

void TOggVorbisInfo::Reset() {
    fileSize_ = 0;
    channels_ = 0;
    sampleRate_ = 0;
    nominalBitRate_ = 0;
    sampleCount_ = 0;
    id3v2Size_ = 0;
    comments_.Reset();
}

bool TOggVorbisInfo::Read(const std::string& fileName) {
    Reset();
    const auto source = FileSource::open(fileName);
    if (!source) {
        throw FileOpenError(fileName);
    }
    return Read(*source);
}

bool TOggVorbisInfo::Read(ByteSource& source) {
    Reset();
    const int64_t fileSize = source.size();
    const int64_t tagSize = leadingTagSize(source, fileSize);

    const PageHeader firstPage = readBlock<kPageHeaderBytes>(source, tagSize);
    if (!startsWith(firstPage.data(), "OggS")) {
        return false;
    }
    const int64_t idHeaderOffset = tagSize + kPageFixedBytes + firstPage[kSegmentCountOffset];
    const auto idHeader = readBlock<kIdHeaderBytes>(source, idHeaderOffset);
    if (!isVorbisPacket(idHeader.data(), 1)) {
        return false;
    }

    // The comment header is expected on the page right after the
    // identification header's 30 bytes.
    const int64_t secondPageOffset = idHeaderOffset + int64_t(kIdHeaderBytes);
    const PageHeader secondPage = readBlock<kPageHeaderBytes>(source, secondPageOffset);
    const int64_t commentOffset =
        secondPageOffset + kPageFixedBytes + secondPage[kSegmentCountOffset];
    const auto commentHead = readBlock<kPacketHeadBytes>(source, commentOffset);
    if (isVorbisPacket(commentHead.data(), 3)) {
        comments_.Read(source, commentOffset + int64_t(kPacketHeadBytes));
    }

    fileSize_ = fileSize;
    id3v2Size_ = static_cast<int32_t>(tagSize);
    sampleCount_ = lastGranulePosition(source, fileSize);
    channels_ = idHeader[kChannelsOffset];
    sampleRate_ = loadU32LE(idHeader.data() + kSampleRateOffset);
    const auto nominalBitsPerSecond =
        static_cast<int32_t>(loadU32LE(idHeader.data() + kNominalBitRateOffset));
    nominalBitRate_ = low16(std::nearbyint(nominalBitsPerSecond / 1000.0));

    return true;
}

double TOggVorbisInfo::Duration() const {
    if (sampleCount_ > 0) {
        return sampleRate_ == 0 ? 0.0 : double(sampleCount_) / sampleRate_;
    }
    if (nominalBitRate_ > 0 && channels_ > 0) {
        // Bytes at the nominal rate, taken as the rate of a stereo stream.
        return double(fileSize_ - id3v2Size_) / nominalBitRate_ / channels_ / 125.0 * 2.0;
    }
    return 0.0;
}

uint16_t TOggVorbisInfo::BitRate() const {
    const double duration = Duration();
    if (duration <= 0) {
        return 0;
    }
    return low16(std::nearbyint(double(fileSize_ - id3v2Size_) / duration / 125.0));
}

bool TOggVorbisInfo::Valid() const {
    return channels_ >= 1 && channels_ <= 6 && sampleRate_ > 0 && Duration() > 0.1 && BitRate() > 0;
}

} // namespace cadenzo::mediainfo
