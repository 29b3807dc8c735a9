#include "OggVorbisInfo.h"

#include "TextCodec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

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

// Each comment is looked at through a fixed buffer; longer ones are cut.
constexpr size_t kCommentBufferBytes = 250;

// The last page is searched backwards in overlapping blocks, so a capture
// pattern lying across two blocks is still found.
constexpr int kLastPageBlocks = 50;
constexpr int64_t kLastPageStep = 241;
constexpr int64_t kLastPageTailGap = 10;
constexpr size_t kLastPageBlockBytes = 251;

constexpr size_t kId3HeaderBytes = 10;
constexpr uint8_t kId3FooterFlag = 0x10;

// The vendor string and the nine comment names kept, by field index.
namespace field {
enum : int {
    Vendor,
    Title,
    Artist,
    Album,
    TrackNumber,
    Date,
    Genre,
    Comment,
    Performer,
    Description,
    Count
};
} // namespace field
using FieldTexts = std::array<std::string, field::Count>;
constexpr std::array<std::string_view, field::Count> kFieldNames = {
    "",     "TITLE", "ARTIST",  "ALBUM",     "TRACKNUMBER",
    "DATE", "GENRE", "COMMENT", "PERFORMER", "DESCRIPTION",
};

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

// Lenient UTF-8 decoding into 16-bit characters: two- and three-byte
// sequences only, overlong forms accepted, and decoding simply ends where a
// sequence breaks, keeping what came before.
std::u16string decodeUtf8Lenient(std::string_view text) {
    std::u16string out;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto lead = static_cast<uint8_t>(text[i]);
        if (lead < 0x80) {
            out += char16_t(lead);
            ++i;
            continue;
        }
        if (i + 1 >= n) {
            break;
        }
        uint32_t code;
        if (lead & 0x20) {
            const auto middle = static_cast<uint8_t>(text[i + 1]);
            if ((middle & 0xC0) != 0x80) {
                break;
            }
            code = ((lead & 0x1Fu) << 6) | (middle & 0x3Fu);
            ++i;
            if (i + 1 >= n) {
                break;
            }
        } else {
            code = lead & 0x3Fu;
        }
        const auto last = static_cast<uint8_t>(text[i + 1]);
        if ((last & 0xC0) != 0x80) {
            break;
        }
        out += char16_t(((code << 6) | (last & 0x3Fu)) & 0xFFFFu);
        i += 2;
    }
    return out;
}

// A comment "NAME=value" fills the field of that name (any letter case); a
// text without "=" is the vendor string, taken only while none is known.
void offerComment(std::string_view text, FieldTexts& fields) {
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
        if (fields[field::Vendor].empty()) {
            fields[field::Vendor] = legacyToUtf8(text);
        }
        return;
    }
    const std::string name = asciiUpper(text.substr(0, eq));
    const std::string_view value = trimControl(text.substr(eq + 1));
    for (int f = field::Title; f < field::Count; ++f) {
        if (name == kFieldNames[f]) {
            fields[f] = utf16ToUtf8(decodeUtf8Lenient(value));
        }
    }
}

// Serves forward reads from a window of the underlying source that grows as
// the reads move on. A damaged comment count can walk a comment header of
// zero lengths 4 bytes at a time to the end of a large file; this keeps each
// of those steps a copy instead of two reads from the file.
class ReadAheadSource final : public ByteSource {
public:
    explicit ReadAheadSource(ByteSource& source) : source_(source) {}

    int64_t size() const override { return source_.size(); }

    size_t readAt(int64_t offset, void* dst, size_t count) override {
        if (offset < 0 || offset >= size() || count == 0) {
            return 0;
        }
        const int64_t windowEnd = start_ + int64_t(window_.size());
        if (offset < start_ || offset + int64_t(count) > windowEnd) {
            if (!window_.empty() && window_.size() < kMaxWindowBytes) {
                windowBytes_ = std::min(windowBytes_ * 2, kMaxWindowBytes);
            }
            window_.resize(std::max(windowBytes_, count));
            start_ = offset;
            window_.resize(source_.readAt(offset, window_.data(), window_.size()));
        }
        const size_t n = std::min<size_t>(count, size_t(start_ + int64_t(window_.size()) - offset));
        std::memcpy(dst, window_.data() + (offset - start_), n);
        return n;
    }

private:
    // Small enough to stay inside the file's cached first bytes for an
    // ordinary comment header.
    static constexpr size_t kFirstWindowBytes = 2048;
    static constexpr size_t kMaxWindowBytes = 1 << 20;

    ByteSource& source_;
    std::vector<uint8_t> window_;
    int64_t start_ = 0;
    size_t windowBytes_ = kFirstWindowBytes;
};

// Reads the vendor string and the comments of a comment header whose first
// length field is at `position`. The packet is read as one run of bytes;
// a stored count larger than what is present ends at the end of the source.
void readComments(ByteSource& file, int64_t position, FieldTexts& fields) {
    ReadAheadSource source(file);
    int32_t storedCount = 0;
    for (int64_t i = 0;; ++i) {
        uint8_t lengthBytes[4];
        if (!source.readExact(position, lengthBytes, sizeof lengthBytes)) {
            break;
        }
        const uint32_t length = loadU32LE(lengthBytes);
        position += 4;

        // The comment is seen through a fixed buffer: longer ones are cut, and
        // the zero fill after a shorter one falls to the trim, so only the
        // bytes delivered need looking at.
        std::array<char, kCommentBufferBytes> buffer;
        const size_t got =
            source.readAt(position, buffer.data(), std::min<size_t>(length, buffer.size()));
        offerComment(trimControl(std::string_view(buffer.data(), got)), fields);
        position += length;

        if (i == 0) {
            const auto count = readBlock<4>(source, position);
            storedCount = static_cast<int32_t>(loadU32LE(count.data()));
            position += 4;
        }
        if (i + 1 > storedCount) {
            break;
        }
    }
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
    title_.clear();
    artist_.clear();
    album_.clear();
    track_ = 0;
    date_.clear();
    genre_.clear();
    comment_.clear();
    vendor_.clear();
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
    FieldTexts fields;
    const int64_t secondPageOffset = idHeaderOffset + int64_t(kIdHeaderBytes);
    const PageHeader secondPage = readBlock<kPageHeaderBytes>(source, secondPageOffset);
    const int64_t commentOffset =
        secondPageOffset + kPageFixedBytes + secondPage[kSegmentCountOffset];
    const auto commentHead = readBlock<kPacketHeadBytes>(source, commentOffset);
    if (isVorbisPacket(commentHead.data(), 3)) {
        readComments(source, commentOffset + int64_t(kPacketHeadBytes), fields);
    }

    fileSize_ = fileSize;
    id3v2Size_ = static_cast<int32_t>(tagSize);
    sampleCount_ = lastGranulePosition(source, fileSize);
    channels_ = idHeader[kChannelsOffset];
    sampleRate_ = static_cast<uint16_t>(loadU32LE(idHeader.data() + kSampleRateOffset));
    const auto nominalBitsPerSecond =
        static_cast<int32_t>(loadU32LE(idHeader.data() + kNominalBitRateOffset));
    nominalBitRate_ = low16(std::nearbyint(nominalBitsPerSecond / 1000.0));

    title_ = fields[field::Title];
    artist_ = fields[field::Artist].empty() ? fields[field::Performer] : fields[field::Artist];
    album_ = fields[field::Album];
    const std::string& trackText = fields[field::TrackNumber];
    const auto track =
        parseWholeInteger(std::string_view(trackText).substr(0, trackText.find('/')));
    track_ = track ? static_cast<uint16_t>(static_cast<uint32_t>(*track) & 0xFFu) : 0;
    date_ = fields[field::Date];
    genre_ = fields[field::Genre];
    comment_ = fields[field::Comment].empty() ? fields[field::Description] : fields[field::Comment];
    vendor_ = fields[field::Vendor];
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
