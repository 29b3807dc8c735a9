#include "WavInfo.h"

#include <array>
#include <cstring>

namespace cadenzo::mediainfo {

namespace {

constexpr size_t kHeaderBytes = 44;
constexpr int64_t kRiffHeadBytes = 8; // "RIFF" and the chunk size

bool hasId(const uint8_t* bytes, const char (&id)[5]) {
    return std::memcmp(bytes, id, 4) == 0;
}

} // namespace

void TWavInfo::Reset() {
    valid_ = false;
    channels_ = 0;
    sampleRate_ = 0;
    bitsPerSample_ = 0;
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
    sampleRate_ = static_cast<uint16_t>(loadU32LE(&h[24]));
    bitsPerSample_ = static_cast<uint8_t>(loadU16LE(&h[34]));
    fileSize_ = int64_t(loadU32LE(&h[4])) + kRiffHeadBytes;
    return true;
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
