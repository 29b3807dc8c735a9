#include "WmaInfo.h"

#include "TextCodec.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace cadenzo::mediainfo {

namespace {

using Guid = std::array<uint8_t, 16>;

constexpr uint8_t hexDigit(char c) {
    return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'A' + 10);
}

// A GUID in its usual text form to the bytes a file stores: the first three
// groups little-endian, the last two in order.
consteval Guid guidFromText(const char (&text)[37]) {
    constexpr int kTextPos[16] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
    Guid g{};
    for (int i = 0; i < 16; ++i) {
        g[i] = static_cast<uint8_t>(hexDigit(text[kTextPos[i]]) << 4 |
                                    hexDigit(text[kTextPos[i] + 1]));
    }
    return g;
}

constexpr Guid kHeaderObject = guidFromText("75B22630-668E-11CF-A6D9-00AA0062CE6C");
constexpr Guid kFilePropertiesObject = guidFromText("8CABDCA1-A947-11CF-8EE4-00C00C205365");
constexpr Guid kStreamPropertiesObject = guidFromText("B7DC0791-A9B7-11CF-8EE6-00C00C205365");
constexpr Guid kContentDescriptionObject = guidFromText("75B22633-668E-11CF-A6D9-00AA0062CE6C");
constexpr Guid kExtendedContentDescriptionObject =
    guidFromText("D2D0A440-E307-11D2-97F0-00A0C95EA850");

constexpr int64_t kObjectHeadBytes = 24; // GUID and 64-bit size
constexpr int64_t kHeaderReservedBytes = 2;
constexpr int64_t kMaxBitRateOffset = 100;
// The stream's audio format: codec tag, channels, rate, bytes per second.
constexpr int64_t kAudioFormatOffset = 78;
constexpr size_t kMaxTextUnits = 250;
constexpr uint16_t kStringValueType = 0;

// Plausible figures for WMA audio.
constexpr int32_t kMaxBitRateLimit = 320000;
constexpr int32_t kMinSampleRate = 8000;
constexpr int32_t kMaxSampleRate = 96000;
constexpr int32_t kByteRateLimit = 40000;
constexpr uint16_t kMaxChannels = 6;

namespace tag {
enum : int { Title, Artist, Album, Track, Year, Genre, Comment, Count };
} // namespace tag
constexpr std::array<std::string_view, tag::Count> kDescriptorNames = {
    "WM/TITLE", "WM/AUTHOR", "WM/ALBUMTITLE", "WM/TRACK", "WM/YEAR", "WM/GENRE", "WM/DESCRIPTION",
};

struct FileData {
    int64_t fileSize = 0;
    int32_t maxBitRate = 0;
    uint16_t formatTag = 0;
    uint16_t channelCount = 0;
    int32_t streamSampleRate = 0;
    int32_t byteRate = 0;
    std::array<std::u16string, tag::Count> tag;
};

// Walks the header object. Every read must deliver all its bytes; a read that
// runs past the end fails the walk. Moving about is by seeking, which alone
// never fails.
class HeaderWalk {
public:
    HeaderWalk(ByteSource& source, FileData& data) : cursor_(source), data_(data) {}

    bool run() {
        data_.fileSize = cursor_.source().size();
        Guid id;
        if (!cursor_.read(id.data(), id.size())) {
            return false;
        }
        if (id != kHeaderObject) {
            return true; // not ASF: nothing to find, and the figures will say so
        }
        uint32_t childCount;
        skip(8); // the header object's size
        if (!cursor_.readU32LE(childCount)) {
            return false;
        }
        skip(kHeaderReservedBytes);
        // Each child that is read moves the walk forward by at least an object
        // head, so the count can never outlast the file.
        for (uint32_t i = 0; i < childCount; ++i) {
            const int64_t start = cursor_.position();
            uint32_t size;
            if (!cursor_.read(id.data(), id.size()) || !cursor_.readU32LE(size)) {
                return false;
            }
            // An object smaller than its own head is damage: stepping by it
            // would revisit the same bytes or land inside this object.
            if (size < kObjectHeadBytes) {
                return false;
            }
            if (!handleChild(id, start)) {
                return false;
            }
            cursor_.seek(start + size);
        }
        return true;
    }

private:
    void skip(int64_t count) { cursor_.seek(cursor_.position() + count); }

    bool readI32(int32_t& value) {
        uint32_t raw;
        if (!cursor_.readU32LE(raw)) {
            return false;
        }
        value = static_cast<int32_t>(raw);
        return true;
    }

    // A text of `byteCount` bytes: at most 250 units are kept, zero units
    // included, and the rest is stepped over.
    bool readText(uint16_t byteCount, std::u16string& text) {
        const size_t units = std::min<size_t>(byteCount / 2, kMaxTextUnits);
        uint8_t bytes[kMaxTextUnits * 2];
        if (!cursor_.read(bytes, units * 2)) {
            return false;
        }
        text.resize(units);
        for (size_t i = 0; i < units; ++i) {
            text[i] = char16_t(loadU16LE(bytes + 2 * i));
        }
        skip(int64_t(byteCount) - int64_t(units * 2));
        return true;
    }

    bool handleChild(const Guid& id, int64_t start) {
        if (id == kFilePropertiesObject) {
            cursor_.seek(start + kMaxBitRateOffset);
            return readI32(data_.maxBitRate);
        }
        if (id == kStreamPropertiesObject) {
            cursor_.seek(start + kAudioFormatOffset);
            return cursor_.readU16LE(data_.formatTag) && cursor_.readU16LE(data_.channelCount) &&
                   readI32(data_.streamSampleRate) && readI32(data_.byteRate);
        }
        if (id == kContentDescriptionObject) {
            cursor_.seek(start + kObjectHeadBytes);
            return readContentDescription();
        }
        if (id == kExtendedContentDescriptionObject) {
            cursor_.seek(start + kObjectHeadBytes);
            return readExtendedContentDescription();
        }
        return true;
    }

    bool readContentDescription() {
        // Title, author, copyright, description, rating; copyright and rating
        // are read and dropped.
        constexpr int kSlot[5] = {tag::Title, tag::Artist, -1, tag::Comment, -1};
        uint16_t lengths[5];
        for (uint16_t& length : lengths) {
            if (!cursor_.readU16LE(length)) {
                return false;
            }
        }
        for (int i = 0; i < 5; ++i) {
            if (lengths[i] == 0) {
                continue;
            }
            std::u16string text;
            if (!readText(lengths[i], text)) {
                return false;
            }
            if (kSlot[i] >= 0) {
                data_.tag[kSlot[i]] = std::move(text);
            }
        }
        return true;
    }

    bool readExtendedContentDescription() {
        uint16_t count;
        if (!cursor_.readU16LE(count)) {
            return false;
        }
        for (uint16_t i = 0; i < count; ++i) {
            uint16_t nameLength, valueType, valueLength;
            std::u16string name;
            if (!cursor_.readU16LE(nameLength) || !readText(nameLength, name) ||
                !cursor_.readU16LE(valueType) || !cursor_.readU16LE(valueLength)) {
                return false;
            }
            if (valueType != kStringValueType) {
                skip(valueLength);
                continue;
            }
            std::u16string value;
            if (!readText(valueLength, value)) {
                return false;
            }
            const std::string key = asciiUpper(utf16ToUtf8(trimControl16(name)));
            for (int t = 0; t < tag::Count; ++t) {
                if (key == kDescriptorNames[t]) {
                    data_.tag[t] = value;
                }
            }
        }
        return true;
    }

    SourceCursor cursor_;
    FileData& data_;
};

bool plausible(const FileData& d) {
    return d.maxBitRate > 0 && d.maxBitRate < kMaxBitRateLimit && d.channelCount >= 1 &&
           d.channelCount <= kMaxChannels && d.streamSampleRate >= kMinSampleRate &&
           d.streamSampleRate <= kMaxSampleRate && d.byteRate > 0 && d.byteRate < kByteRateLimit;
}

std::string trimmed(const std::u16string& text) {
    return utf16ToUtf8(trimControl16(text));
}

struct CodecName {
    uint16_t tag;
    const char* name;
};
constexpr CodecName kCodecNames[] = {
    {0x0160, "WMA 1"},        {0x0161, "WMA 2"},     {0x0162, "WMA Pro"},
    {0x0163, "WMA Lossless"}, {0x000A, "WMA Voice"},
};

} // namespace

std::string TWmaInfo::Codec() const {
    if (!valid_) {
        return {};
    }
    for (const CodecName& c : kCodecNames) {
        if (c.tag == formatTag_) {
            return c.name;
        }
    }
    return "WMA";
}

void TWmaInfo::Reset() {
    valid_ = false;
    fileSize_ = 0;
    channels_ = 0;
    sampleRate_ = 0;
    duration_ = 0.0;
    bitRate_ = 0;
    formatTag_ = 0;
    title_.clear();
    artist_.clear();
    album_.clear();
    track_ = 0;
    year_.clear();
    genre_.clear();
    comment_.clear();
}

bool TWmaInfo::Read(const std::string& fileName) {
    Reset();
    const auto source = FileSource::open(fileName);
    return source && Read(*source);
}

bool TWmaInfo::Read(ByteSource& source) {
    Reset();
    FileData data;
    if (!HeaderWalk(source, data).run()) {
        return false;
    }
    if (!plausible(data)) {
        return true;
    }
    valid_ = true;
    fileSize_ = data.fileSize;
    channels_ = static_cast<uint8_t>(data.channelCount);
    sampleRate_ = data.streamSampleRate;
    // The whole file, header included, counted at the maximum bit rate.
    duration_ = double(data.fileSize) * 8.0 / data.maxBitRate;
    bitRate_ = data.byteRate * 8 / 1000;
    formatTag_ = data.formatTag;
    title_ = trimmed(data.tag[tag::Title]);
    artist_ = trimmed(data.tag[tag::Artist]);
    album_ = trimmed(data.tag[tag::Album]);
    year_ = trimmed(data.tag[tag::Year]);
    genre_ = trimmed(data.tag[tag::Genre]);
    comment_ = trimmed(data.tag[tag::Comment]);
    track_ = parseWholeInteger(trimmed(data.tag[tag::Track])).value_or(0);
    return true;
}

} // namespace cadenzo::mediainfo
