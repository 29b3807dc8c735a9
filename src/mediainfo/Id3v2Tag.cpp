#include "Id3v2Tag.h"

#include "TextCodec.h"

#include <algorithm>

namespace cadenzo::mediainfo {

namespace {

// Frame heads: identifier, size and (from 2.3 on) two flag bytes.
constexpr size_t kLongHeadBytes = 10;
constexpr size_t kShortHeadBytes = 6;
// Second flags byte, bit 7: the frame is stored compressed; its data is no text.
constexpr uint8_t kCompressedFlag = 0x80;
constexpr uint8_t kFooterFlag = 0x10;
constexpr int64_t kFooterBytes = 10;

// Tag header flags byte, bit 7: the whole tag is unsynchronised.
constexpr uint8_t kUnsynchronisedFlag = 0x80;
// Second flags byte of a frame: what keeps its data from being read as text
// in 2.3 (compressed, encrypted, grouped) and in 2.4 (grouped, compressed,
// encrypted), 2.4's unsynchronisation of the frame and its data length field.
constexpr uint8_t kUnreadableFlagsV3 = 0xE0;
constexpr uint8_t kUnreadableFlagsV4 = 0x4C;
constexpr uint8_t kFrameUnsynchronisedV4 = 0x02;
constexpr uint8_t kDataLengthFlagV4 = 0x01;
constexpr size_t kDataLengthBytes = 4;

constexpr uint8_t kEncodingLatin = 0;
constexpr uint8_t kEncodingUtf16 = 1;
constexpr uint8_t kEncodingUtf16BE = 2;
constexpr uint8_t kEncodingUtf8 = 3;
constexpr uint8_t kLowByteDropped = 0xFF;
constexpr size_t kLanguageBytes = 3;
constexpr size_t kYearChars = 4;

// 2.4 stores a frame's size 7 bits a byte, as the tag's size; some writers
// store it whole, as 2.3 does.
constexpr uint8_t kSynchsafeTopBit = 0x80;

bool isSynchsafe(const uint8_t* bytes) {
    return ((bytes[0] | bytes[1] | bytes[2] | bytes[3]) & kSynchsafeTopBit) == 0;
}

uint32_t loadSynchsafe(const uint8_t* bytes) {
    return (uint32_t(bytes[0]) << 21) | (uint32_t(bytes[1]) << 14) | (uint32_t(bytes[2]) << 7) |
           uint32_t(bytes[3]);
}

// Whether padding, the tag's end or a frame head that fits in the tag starts
// at `pos`: what the right reading of a size leads to.
bool frameBoundaryAt(ByteSource& source, int64_t pos, int64_t tagEnd) {
    if (pos >= tagEnd) {
        return pos == tagEnd;
    }
    uint8_t head[kLongHeadBytes];
    if (!source.readExact(pos, head, 1)) {
        return false;
    }
    if (head[0] == 0) {
        return true;
    }
    if (!source.readExact(pos, head, sizeof head)) {
        return false;
    }
    const bool named = std::all_of(
        head, head + 4, [](uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
    const uint32_t size = isSynchsafe(head + 4) ? loadSynchsafe(head + 4) : loadU32BE(head + 4);
    return named && pos + int64_t(kLongHeadBytes) + int64_t(size) <= tagEnd;
}

// Frame identifiers per slot: the four-character form of 2.3 and 2.4, and the
// three-character form of 2.2.
struct SlotIds {
    std::string_view v34;
    std::string_view v2;
};
enum Slot : size_t {
    kTitle,
    kArtist,
    kAlbum,
    kTrack,
    kYear,
    kGenre,
    kComment,
    kComposer,
    kEncoder,
    kCopyright,
    kLanguage,
    kLink,
    kRecordingTime,
    kOriginalArtist,
    kContentGroup,
    kOriginalAlbum,
};
constexpr SlotIds kSlotIds[] = {
    {"TIT2", "TT2"}, {"TPE1", "TP1"}, {"TALB", "TAL"}, {"TRCK", "TRK"},
    {"TYER", "TYE"}, {"TCON", "TCO"}, {"COMM", "COM"}, {"TCOM", "TCM"},
    {"TENC", "TEN"}, {"TCOP", "TCR"}, {"TLAN", "TLA"}, {"WXXX", "WXX"},
    {"TDRC", "TOR"}, {"TOPE", "TOA"}, {"TIT1", "TT1"}, {"TOAL", "TOT"},
};
static_assert(std::size(kSlotIds) == TId3v2Tag::kSlotCount);

// The first `count` characters of a UTF-8 text.
std::string firstChars(const std::string& text, size_t count) {
    size_t end = 0;
    while (end < text.size() && count > 0) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            ++end;
        }
        --count;
    }
    return text.substr(0, end);
}

std::string_view bytesOf(const uint8_t* p, size_t n) {
    return std::string_view(reinterpret_cast<const char*>(p), n);
}

// Unsynchronisation put a zero byte after every 0xFF that could be taken for
// a sync; these are dropped again.
std::string resynchronised(std::string_view data) {
    std::string out;
    out.reserve(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        out += data[i];
        if (static_cast<uint8_t>(data[i]) == 0xFF && i + 1 < data.size() && data[i + 1] == '\0') {
            ++i;
        }
    }
    return out;
}

// One text of a user text frame in its encoding, up to its terminator; the
// rest of `data` after the terminator is left in `data`.
std::string takeText(std::string_view& data, uint8_t encoding) {
    if (encoding == kEncodingLatin || encoding == kEncodingUtf8) {
        const size_t end = std::min(data.find('\0'), data.size());
        const std::string_view text = data.substr(0, end);
        data.remove_prefix(std::min(data.size(), end + 1));
        // Only ASCII names and figures are looked for, so Latin-1 needs no
        // conversion to be compared.
        return std::string(text);
    }
    bool bigEndian = encoding == kEncodingUtf16BE;
    std::u16string units;
    size_t i = 0;
    for (; i + 1 < data.size(); i += 2) {
        const auto b0 = static_cast<uint8_t>(data[i]);
        const auto b1 = static_cast<uint8_t>(data[i + 1]);
        const auto unit = static_cast<char16_t>(bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0);
        if (unit == 0) {
            i += 2;
            break;
        }
        if (units.empty() && encoding == kEncodingUtf16 && (unit == 0xFEFF || unit == 0xFFFE)) {
            // The byte-order mark; read little-endian until now, FE FF says
            // big-endian.
            bigEndian = unit == 0xFFFE;
            continue;
        }
        units += unit;
    }
    data.remove_prefix(std::min(i, data.size()));
    return utf16ToUtf8(units);
}

} // namespace

std::string FrameText(std::string_view data) {
    if (!data.empty() && static_cast<uint8_t>(data[0]) == kEncodingUtf16) {
        std::u16string units;
        const size_t count = (data.size() - 1) / 2;
        for (size_t k = 1; k <= count; ++k) {
            const auto low = static_cast<uint8_t>(data[2 * k - 1]);
            const auto high = static_cast<uint8_t>(data[2 * k]);
            const auto unit = static_cast<char16_t>(low | (high << 8));
            if (unit == 0) {
                break;
            }
            // Drops the byte-order mark FF FE, and with it every character
            // whose code ends in FF.
            if (low == kLowByteDropped) {
                continue;
            }
            units += unit;
        }
        return std::string(trimControl(utf16ToUtf8(units)));
    }
    // 8-bit text: trimming also removes the leading encoding byte 0.
    return legacyToUtf8(trimControl(data));
}

std::string AfterDescriptor(std::string_view data, bool withLanguage) {
    if (data.empty()) {
        return {};
    }
    const char encoding = data[0];
    const std::string_view separator = static_cast<uint8_t>(encoding) == kEncodingUtf16
                                           ? std::string_view("\0\0", 2)
                                           : std::string_view("\0", 1);
    std::string_view rest =
        data.substr(std::min(data.size(), withLanguage ? 1 + kLanguageBytes : 1));
    // Searched byte by byte: a UTF-16 terminator is not aligned to units.
    const size_t at = rest.find(separator);
    if (at != std::string_view::npos) {
        rest.remove_prefix(at + separator.size());
    } else {
        rest.remove_prefix(std::min(rest.size(), separator.size() - 1));
    }
    std::string text(1, encoding);
    text.append(rest);
    return FrameText(text);
}

void TId3v2Tag::Reset() {
    present_ = false;
    majorVersion_ = 0;
    tagSize_ = 0;
    title_.clear();
    artist_.clear();
    album_.clear();
    track_ = 0;
    trackText_.clear();
    year_.clear();
    genre_.clear();
    comment_.clear();
    composer_.clear();
    encoder_.clear();
    copyright_.clear();
    language_.clear();
    link_.clear();
    gain_ = TReplayGain{};
    for (std::string& slot : slots_) {
        slot.clear();
    }
}

bool TId3v2Tag::Read(const std::string& fileName) {
    Reset();
    const std::unique_ptr<FileSource> source = FileSource::open(fileName);
    return source && Read(*source);
}

bool TId3v2Tag::Read(ByteSource& source) {
    Reset();
    uint8_t header[kHeaderBytes];
    if (!source.readExact(0, header, sizeof header)) {
        return false;
    }
    if (header[0] != 'I' || header[1] != 'D' || header[2] != '3') {
        return true;
    }
    present_ = true;
    majorVersion_ = header[3];

    // The size bytes are taken whole, top bits included, as writers of damaged
    // tags expect; the sum still fits easily in 64 bits.
    int64_t size = (int64_t(header[6]) << 21) + (int64_t(header[7]) << 14) +
                   (int64_t(header[8]) << 7) + int64_t(header[9]) + kHeaderBytes;
    if (header[5] & kFooterFlag) {
        size += kFooterBytes;
    }
    tagSize_ = size > source.size() ? 0 : static_cast<int32_t>(size);

    if (tagSize_ == 0) {
        return true;
    }
    const bool unsynchronised = (header[5] & kUnsynchronisedFlag) != 0;
    if (majorVersion_ == 3 || majorVersion_ == 4) {
        walkFrames(source, kLongHeadBytes, unsynchronised);
    } else if (majorVersion_ == 2) {
        walkFrames(source, kShortHeadBytes, unsynchronised);
    } else {
        return true;
    }
    fillMembers();
    return true;
}

// Walks the frames from the end of the tag header as they are stored: no
// extended header is skipped and no unsynchronisation undone; 2.4's frame
// sizes are read 7 bits a byte unless only the whole reading fits. The walk ends at
// the tag's end, at a head that does not begin with a capital letter (padding)
// or at the first read that runs past the end of the source.
void TId3v2Tag::walkFrames(ByteSource& source, size_t headBytes, bool unsynchronised) {
    uint8_t head[kLongHeadBytes];
    std::array<uint8_t, kFrameDataBytes> data;
    int64_t pos = kHeaderBytes;
    while (pos < tagSize_ && pos < source.size()) {
        data.fill(0);
        if (!source.readExact(pos, head, headBytes)) {
            return;
        }
        if (head[0] < 'A' || head[0] > 'Z') {
            return;
        }
        const int64_t dataPos = pos + static_cast<int64_t>(headBytes);
        uint32_t frameSize =
            headBytes == kLongHeadBytes ? loadU32BE(head + 4) : loadU24BE(head + 3);
        if (majorVersion_ == 4 && isSynchsafe(head + 4)) {
            // Read whole, a 2.4 size of 128 bytes or more would step past the
            // frames after it; the whole reading is kept where only it leads
            // to the next frame.
            const uint32_t synchsafe = loadSynchsafe(head + 4);
            if (frameBoundaryAt(source, dataPos + synchsafe, tagSize_) ||
                !frameBoundaryAt(source, dataPos + static_cast<int64_t>(frameSize), tagSize_)) {
                frameSize = synchsafe;
            }
        }
        const size_t wanted = std::min<size_t>(frameSize, kFrameDataBytes);
        if (!source.readExact(dataPos, data.data(), wanted)) {
            return;
        }
        const bool compressed =
            headBytes == kLongHeadBytes && (head[kLongHeadBytes - 1] & kCompressedFlag) != 0;
        const std::string_view id = bytesOf(head, headBytes == kLongHeadBytes ? 4 : 3);
        if (id == (headBytes == kLongHeadBytes ? "TXXX" : "TXX")) {
            offerUserText(bytesOf(data.data(), wanted),
                          headBytes == kLongHeadBytes ? head[kLongHeadBytes - 1] : 0,
                          unsynchronised);
        } else if (!compressed) {
            // The whole buffer is offered: shorter frames are followed by zeros.
            offerFrame(id, bytesOf(data.data(), data.size()));
        }
        pos = dataPos + static_cast<int64_t>(frameSize);
    }
}

// Only 8-bit and UTF-16 texts are kept; a later frame of a kind replaces an
// earlier one.
void TId3v2Tag::offerFrame(std::string_view id, std::string_view data) {
    const auto encoding = static_cast<uint8_t>(data[0]);
    if (encoding != kEncodingLatin && encoding != kEncodingUtf16) {
        return;
    }
    for (size_t slot = 0; slot < kSlotCount; ++slot) {
        const std::string_view slotId = majorVersion_ == 2 ? kSlotIds[slot].v2 : kSlotIds[slot].v34;
        if (slotId == id) {
            slots_[slot].assign(data);
        }
    }
}

// A user text frame: encoding, description, value. Only the loudness
// figures are kept from it.
void TId3v2Tag::offerUserText(std::string_view data, uint8_t formatFlags, bool unsynchronised) {
    if (majorVersion_ == 4) {
        if (formatFlags & kUnreadableFlagsV4) {
            return;
        }
        unsynchronised = unsynchronised || (formatFlags & kFrameUnsynchronisedV4) != 0;
        if (formatFlags & kDataLengthFlagV4) {
            if (data.size() < kDataLengthBytes) {
                return;
            }
            data.remove_prefix(kDataLengthBytes);
        }
    } else if (majorVersion_ == 3 && (formatFlags & kUnreadableFlagsV3)) {
        return;
    }
    std::string plain;
    if (unsynchronised) {
        plain = resynchronised(data);
        data = plain;
    }
    if (data.empty()) {
        return;
    }
    const auto encoding = static_cast<uint8_t>(data[0]);
    if (encoding > kEncodingUtf8) {
        return;
    }
    data.remove_prefix(1);
    const std::string description = takeText(data, encoding);
    const std::string value = takeText(data, encoding);
    OfferGainText(gain_, description, value);
}

void TId3v2Tag::fillMembers() {
    const auto textOf = [this](Slot first, Slot second) {
        std::string text = FrameText(slots_[first]);
        return text.empty() ? FrameText(slots_[second]) : text;
    };
    title_ = textOf(kTitle, kContentGroup);
    artist_ = textOf(kArtist, kOriginalArtist);
    album_ = textOf(kAlbum, kOriginalAlbum);

    trackText_ = FrameText(slots_[kTrack]);
    const std::string_view number = std::string_view(trackText_).substr(0, trackText_.find('/'));
    track_ = static_cast<uint16_t>(parseWholeInteger(number).value_or(0));

    year_ = FrameText(slots_[kYear]);
    if (year_.empty()) {
        // A recording time such as 2004-05-06 gives its year.
        year_ = firstChars(FrameText(slots_[kRecordingTime]), kYearChars);
    }

    // Numeric references such as "(17)" and anything before them are dropped,
    // not looked up.
    genre_ = FrameText(slots_[kGenre]);
    const size_t paren = genre_.rfind(')');
    if (paren != std::string::npos) {
        genre_.erase(0, paren + 1);
    }

    comment_ = AfterDescriptor(slots_[kComment], true);
    link_ = AfterDescriptor(slots_[kLink], false);
    composer_ = FrameText(slots_[kComposer]);
    encoder_ = FrameText(slots_[kEncoder]);
    copyright_ = FrameText(slots_[kCopyright]);
    language_ = FrameText(slots_[kLanguage]);
}

} // namespace cadenzo::mediainfo
