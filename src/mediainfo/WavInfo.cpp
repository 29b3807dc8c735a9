#include "WavInfo.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace cadenzo::mediainfo {

namespace {

constexpr size_t kHeaderBytes = 44;
constexpr int64_t kRiffHeadBytes = 8; // "RIFF" and the chunk size
constexpr size_t kFormatTagOffset = 20;
constexpr uint16_t kExtensibleFormat = 0xFFFE;
// An extensible format's sub-format GUID begins with the tag it stands for;
// in the canonical layout it follows the header directly.
constexpr int64_t kSubFormatOffset = 44;

struct FormatName {
    uint16_t tag;
    const char* name;
};
constexpr FormatName kFormatNames[] = {
    {0x0001, "PCM"},   {0x0002, "ADPCM"},  {0x0003, "IEEE float"},
    {0x0006, "A-law"}, {0x0007, "mu-law"}, {0x0011, "IMA ADPCM"},
};

bool hasId(const uint8_t* bytes, const char (&id)[5]) {
    return std::memcmp(bytes, id, 4) == 0;
}

} // namespace

void TWavInfo::Reset() {
    valid_ = false;
    channels_ = 0;
    sampleRate_ = 0;
    bitsPerSample_ = 0;
    formatTag_ = 0;
    fileSize_ = 0;
}

bool TWavInfo::Read(const std::string& fileName) {
    Reset();
    const auto source = FileSource::open(fileName);
    return source && Read(*source);
}

bool TWavInfo::Read(ByteSource& source) {
    Reset();
    std::array<uint8_t, kHeaderBytes> h{};
    if (!source.readExact(0, h.data(), h.size())) {
        return false;
    }
    const uint16_t channelCount = loadU16LE(&h[22]);
    if (!hasId(&h[0], "RIFF") || !hasId(&h[8], "WAVE") || !hasId(&h[12], "fmt ") ||
        (channelCount != 1 && channelCount != 2)) {
        return true;
    }
    valid_ = true;
    channels_ = static_cast<uint8_t>(channelCount);
    sampleRate_ = loadU32LE(&h[24]);
    bitsPerSample_ = static_cast<uint8_t>(loadU16LE(&h[34]));
    fileSize_ = int64_t(loadU32LE(&h[4])) + kRiffHeadBytes;
    formatTag_ = loadU16LE(&h[kFormatTagOffset]);
    uint8_t subFormat[2];
    if (formatTag_ == kExtensibleFormat && source.readExact(kSubFormatOffset, subFormat, 2)) {
        formatTag_ = loadU16LE(subFormat);
    }
    return true;
}

std::string TWavInfo::Codec() const {
    if (!valid_) {
        return {};
    }
    for (const FormatName& f : kFormatNames) {
        if (f.tag == formatTag_) {
            return f.name;
        }
    }
    char text[32];
    std::snprintf(text, sizeof text, "WAVE format 0x%04X", unsigned(formatTag_));
    return text;
}

double TWavInfo::Duration() const {
    // A RIFF size too small to hold the header, or a rate or sample size whose
    // kept part is 0, describes no playable data.
    if (!valid_ || fileSize_ <= int64_t(kHeaderBytes) || sampleRate_ == 0 || bitsPerSample_ == 0 ||
        channels_ == 0) {
        return 0.0;
    }
    return double(fileSize_ - int64_t(kHeaderBytes)) * 8.0 / sampleRate_ / bitsPerSample_ /
           channels_;
}

} // namespace cadenzo::mediainfo
