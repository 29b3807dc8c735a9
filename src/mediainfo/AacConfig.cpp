#include "AacConfig.h"

#include <array>

namespace cadenzo::mediainfo {

namespace {

// Sampling rates by index; 0 marks the reserved ones, and the escape index
// is followed by the rate itself.
constexpr std::array<uint32_t, 15> kSamplingRates = {
    96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350, 0, 0,
};
constexpr uint32_t kExplicitRateIndex = 15;

constexpr uint8_t kObjectTypeEscape = 31;
constexpr uint8_t kObjectTypeSbr = 5;
constexpr uint8_t kObjectTypePs = 29;
constexpr uint32_t kSyncExtensionSbr = 0x2B7;
constexpr uint32_t kSyncExtensionPs = 0x548;

constexpr uint8_t kEsDescriptorTag = 0x03;
constexpr uint8_t kDecoderConfigTag = 0x04;
constexpr uint8_t kDecoderSpecificInfoTag = 0x05;
constexpr size_t kFullBoxHeadBytes = 4;
constexpr size_t kDecoderConfigFixedBytes = 13;
constexpr uint8_t kStreamDependenceFlag = 0x80;
constexpr uint8_t kUrlFlag = 0x40;
constexpr uint8_t kOcrStreamFlag = 0x20;
constexpr uint8_t kObjectTypeMpeg4Audio = 0x40;
constexpr uint8_t kObjectTypeMpeg2AacFirst = 0x66; // Main, LC and SSR profiles
constexpr uint8_t kObjectTypeMpeg2AacLast = 0x68;

// Most significant bit first; a read past the end yields zeros and marks the
// reader as overrun, so a caller checks once after a group of reads.
class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    uint32_t read(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            value <<= 1;
            if (pos_ >= bytes_.size() * 8) {
                overrun_ = true;
                continue;
            }
            value |= (bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1u;
            ++pos_;
        }
        return value;
    }
    size_t bitsLeft() const { return bytes_.size() * 8 - pos_; }
    bool overrun() const { return overrun_; }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    bool overrun_ = false;
};

uint8_t readObjectType(BitReader& bits) {
    const uint32_t type = bits.read(5);
    return static_cast<uint8_t>(type == kObjectTypeEscape ? 32 + bits.read(6) : type);
}

uint32_t readSamplingRate(BitReader& bits) {
    const uint32_t index = bits.read(4);
    return index == kExplicitRateIndex ? bits.read(24) : kSamplingRates[index];
}

// The object types whose config is a GASpecificConfig (the AAC family).
bool isGeneralAudio(uint8_t type) {
    switch (type) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 17:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
        return true;
    default:
        return false;
    }
}

// Steps over a GASpecificConfig; false when what follows cannot be found
// cheaply (a program config element lies in the way).
bool skipGeneralAudioConfig(BitReader& bits, uint8_t type, uint8_t channelConfiguration) {
    bits.read(1); // frame length flag
    if (bits.read(1)) {
        bits.read(14); // core coder delay
    }
    const bool extension = bits.read(1) != 0;
    if (channelConfiguration == 0) {
        return false;
    }
    if (type == 6 || type == 20) {
        bits.read(3); // layer number
    }
    if (extension) {
        if (type == 22) {
            bits.read(5 + 11); // sub-frames, layer length
        } else if (type == 17 || type == 19 || type == 20 || type == 23) {
            bits.read(3); // resilience flags
        }
        bits.read(1); // extension flag 3
    }
    return !bits.overrun();
}

// The backward-compatible signalling of SBR and PS after a plain AAC config.
void readSyncExtension(BitReader& bits, TAudioSpecificConfig& c) {
    if (bits.bitsLeft() < 16 || bits.read(11) != kSyncExtensionSbr) {
        return;
    }
    if (readObjectType(bits) != kObjectTypeSbr) {
        return;
    }
    const bool sbr = bits.read(1) != 0;
    uint32_t rate = 0;
    if (sbr) {
        rate = readSamplingRate(bits);
        if (bits.bitsLeft() >= 12 && bits.read(11) == kSyncExtensionPs) {
            c.ParametricStereo = bits.read(1) != 0;
        }
    }
    if (bits.overrun()) {
        c.ParametricStereo = false;
        return;
    }
    c.Sbr = sbr;
    c.ExtensionSampleRate = rate;
}

// A descriptor's tag and its length, stored in up to four 7-bit groups.
struct Descriptor {
    uint8_t tag = 0;
    std::span<const uint8_t> body;
};

bool readDescriptor(std::span<const uint8_t>& bytes, Descriptor& d) {
    if (bytes.empty()) {
        return false;
    }
    d.tag = bytes[0];
    size_t pos = 1;
    size_t length = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= bytes.size()) {
            return false;
        }
        const uint8_t b = bytes[pos++];
        length = (length << 7) | (b & 0x7F);
        if (!(b & 0x80)) {
            break;
        }
    }
    if (length > bytes.size() - pos) {
        return false;
    }
    d.body = bytes.subspan(pos, length);
    bytes = bytes.subspan(pos + length);
    return true;
}

uint32_t loadBE32(std::span<const uint8_t> b, size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) |
           uint32_t(b[at + 3]);
}

bool parseDecoderConfig(std::span<const uint8_t> body, TEsDescriptor& d) {
    if (body.size() < kDecoderConfigFixedBytes) {
        return false;
    }
    d.ObjectTypeIndication = body[0];
    d.MaxBitRate = loadBE32(body, 5);
    d.AvgBitRate = loadBE32(body, 9);
    std::span<const uint8_t> rest = body.subspan(kDecoderConfigFixedBytes);
    Descriptor info;
    while (readDescriptor(rest, info)) {
        if (info.tag == kDecoderSpecificInfoTag) {
            // A config the decoder could not use either makes the stream unusable.
            d.HasAudioConfig = true;
            return ParseAudioSpecificConfig(info.body, d.AudioConfig);
        }
    }
    return true;
}

} // namespace

uint16_t TAudioSpecificConfig::OutputChannels() const {
    constexpr std::array<uint16_t, 15> kChannels = {0, 1, 2, 3, 4, 5, 6, 8, 0, 0, 0, 7, 8, 24, 8};
    if (ChannelConfiguration >= kChannels.size()) {
        return 0;
    }
    if (ParametricStereo && ChannelConfiguration == 1) {
        return 2;
    }
    return kChannels[ChannelConfiguration];
}

bool TEsDescriptor::IsAac() const {
    return ObjectTypeIndication == kObjectTypeMpeg4Audio ||
           (ObjectTypeIndication >= kObjectTypeMpeg2AacFirst &&
            ObjectTypeIndication <= kObjectTypeMpeg2AacLast);
}

bool ParseAudioSpecificConfig(std::span<const uint8_t> bytes, TAudioSpecificConfig& config) {
    TAudioSpecificConfig c;
    BitReader bits(bytes);
    c.ObjectType = readObjectType(bits);
    c.SampleRate = readSamplingRate(bits);
    c.ChannelConfiguration = static_cast<uint8_t>(bits.read(4));
    c.CoreObjectType = c.ObjectType;
    if (c.ObjectType == kObjectTypeSbr || c.ObjectType == kObjectTypePs) {
        c.Sbr = true;
        c.ParametricStereo = c.ObjectType == kObjectTypePs;
        c.ExtensionSampleRate = readSamplingRate(bits);
        c.CoreObjectType = readObjectType(bits);
    }
    if (bits.overrun() || c.SampleRate == 0) {
        return false;
    }
    // Only a plain AAC config can be followed by the backward-compatible
    // extension; anything else ends the parse with what is known.
    if (!c.Sbr && isGeneralAudio(c.CoreObjectType) &&
        skipGeneralAudioConfig(bits, c.CoreObjectType, c.ChannelConfiguration)) {
        readSyncExtension(bits, c);
    }
    config = c;
    return true;
}

bool ParseEsdsBody(std::span<const uint8_t> body, TEsDescriptor& descriptor) {
    TEsDescriptor d;
    if (body.size() < kFullBoxHeadBytes) {
        return false;
    }
    std::span<const uint8_t> rest = body.subspan(kFullBoxHeadBytes);
    Descriptor es;
    if (!readDescriptor(rest, es)) {
        return false;
    }
    if (es.tag == kDecoderConfigTag) { // some writers leave out the ES wrapper
        if (!parseDecoderConfig(es.body, d)) {
            return false;
        }
        descriptor = d;
        return true;
    }
    if (es.tag != kEsDescriptorTag || es.body.size() < 3) {
        return false;
    }
    const uint8_t flags = es.body[2];
    size_t skip = 3; // ES id and flags
    if (flags & kStreamDependenceFlag) {
        skip += 2;
    }
    if (flags & kUrlFlag) {
        if (skip >= es.body.size()) {
            return false;
        }
        skip += 1 + es.body[skip];
    }
    if (flags & kOcrStreamFlag) {
        skip += 2;
    }
    if (skip > es.body.size()) {
        return false;
    }
    std::span<const uint8_t> inner = es.body.subspan(skip);
    Descriptor sub;
    while (readDescriptor(inner, sub)) {
        if (sub.tag == kDecoderConfigTag) {
            if (!parseDecoderConfig(sub.body, d)) {
                return false;
            }
            descriptor = d;
            return true;
        }
    }
    return false;
}

} // namespace cadenzo::mediainfo
