#include "ApeTag.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace cadenzo::mediainfo {

namespace {

constexpr char kPreamble[] = "APETAGEX";
constexpr size_t kPreambleBytes = 8;
constexpr size_t kVersionAt = 8;
constexpr size_t kSizeAt = 12;
constexpr size_t kCountAt = 16;
constexpr size_t kFlagsAt = 20;
constexpr uint32_t kVersion1 = 1000;
constexpr uint32_t kVersion2 = 2000;
// Set in a header, clear in a footer.
constexpr uint32_t kIsHeaderFlag = 1u << 29;
constexpr int64_t kId3v1Bytes = 128;

// Value size, flags, a key of at least one character and its zero byte.
constexpr size_t kItemHeadBytes = 8;
constexpr size_t kMinItemBytes = kItemHeadBytes + 2;
// Item flags, bits 1 and 2: 0 is a UTF-8 text value.
constexpr uint32_t kItemKindMask = 0x6;
constexpr uint32_t kItemKindText = 0;
// Keys are 2 to 255 printable ASCII characters; a few writers use 1.
constexpr size_t kMaxKeyBytes = 255;

// Where a footer may end: the end of the source, or the start of an ID3v1
// tag there.
int64_t footerEnd(ByteSource& source) {
    const int64_t size = source.size();
    uint8_t tag[3];
    if (size >= kId3v1Bytes + TApeTag::kFooterBytes &&
        source.readExact(size - kId3v1Bytes, tag, sizeof tag) && std::memcmp(tag, "TAG", 3) == 0) {
        return size - kId3v1Bytes;
    }
    return size;
}

} // namespace

void TApeTag::Reset() {
    present_ = false;
    version_ = 0;
    tagSize_ = 0;
    itemCount_ = 0;
    itemsRead_ = 0;
    gain_ = TReplayGain{};
}

bool TApeTag::Read(ByteSource& source) {
    Reset();
    const int64_t end = footerEnd(source);
    if (end < kFooterBytes) {
        return false;
    }
    uint8_t footer[kFooterBytes];
    if (!source.readExact(end - kFooterBytes, footer, sizeof footer) ||
        std::memcmp(footer, kPreamble, kPreambleBytes) != 0) {
        return false;
    }
    const uint32_t version = loadU32LE(footer + kVersionAt);
    const uint32_t size = loadU32LE(footer + kSizeAt);
    const uint32_t count = loadU32LE(footer + kCountAt);
    const uint32_t flags = loadU32LE(footer + kFlagsAt);
    if ((version != kVersion1 && version != kVersion2) || (flags & kIsHeaderFlag) != 0 ||
        size < uint32_t(kFooterBytes) || int64_t(size) > kMaxTagBytes || int64_t(size) > end) {
        return false;
    }
    const size_t itemBytes = size - size_t(kFooterBytes);
    if (count > itemBytes / kMinItemBytes) {
        return false;
    }
    present_ = true;
    version_ = version;
    tagSize_ = size;
    itemCount_ = count;

    std::vector<uint8_t> items(itemBytes);
    if (!source.readExact(end - int64_t(size), items.data(), items.size())) {
        return true;
    }
    walkItems(items.data(), items.size());
    return true;
}

void TApeTag::walkItems(const uint8_t* items, size_t bytes) {
    size_t pos = 0;
    for (uint32_t i = 0; i < itemCount_; ++i) {
        if (bytes - pos < kMinItemBytes) {
            return;
        }
        const uint32_t valueBytes = loadU32LE(items + pos);
        const uint32_t itemFlags = loadU32LE(items + pos + 4);
        const size_t keyAt = pos + kItemHeadBytes;
        const size_t keyRoom = std::min(bytes - keyAt, kMaxKeyBytes + 1);
        const auto* keyEnd = static_cast<const uint8_t*>(std::memchr(items + keyAt, 0, keyRoom));
        if (keyEnd == nullptr || keyEnd == items + keyAt) {
            return;
        }
        const size_t valueAt = size_t(keyEnd - items) + 1;
        if (valueBytes > bytes - valueAt) {
            return;
        }
        if ((itemFlags & kItemKindMask) == kItemKindText) {
            const std::string_view key(reinterpret_cast<const char*>(items + keyAt),
                                       valueAt - 1 - keyAt);
            std::string_view value(reinterpret_cast<const char*>(items + valueAt), valueBytes);
            // A text item may hold several values split by zero bytes; the
            // first is the figure.
            value = value.substr(0, value.find('\0'));
            OfferGainText(gain_, key, value);
        }
        pos = valueAt + valueBytes;
        ++itemsRead_;
    }
}

} // namespace cadenzo::mediainfo
