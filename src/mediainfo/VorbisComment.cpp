#include "VorbisComment.h"

#include "TextCodec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace cadenzo::mediainfo {

namespace {

// Each comment is looked at through a fixed buffer; longer ones are cut.
constexpr size_t kCommentBufferBytes = 250;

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

// The loudness figures, kept as numbers while the list is walked.
struct GainFields {
    TReplayGain replayGain;
    std::optional<double> r128Track;
    std::optional<double> r128Album;
};
constexpr std::string_view kR128TrackName = "R128_TRACK_GAIN";
constexpr std::string_view kR128AlbumName = "R128_ALBUM_GAIN";
constexpr std::array<std::string_view, field::Count> kFieldNames = {
    "",     "TITLE", "ARTIST",  "ALBUM",     "TRACKNUMBER",
    "DATE", "GENRE", "COMMENT", "PERFORMER", "DESCRIPTION",
};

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
// A loudness comment is only taken whole: a cut one could read as another
// figure.
void offerComment(std::string_view text, bool whole, FieldTexts& fields, GainFields& gain) {
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
        if (fields[field::Vendor].empty()) {
            fields[field::Vendor] = legacyToUtf8(text);
        }
        return;
    }
    const std::string name = asciiUpper(text.substr(0, eq));
    const std::string_view value = trimControl(text.substr(eq + 1));
    if (GainFigureByName(name) != TGainFigure::None) {
        if (whole) {
            OfferGainText(gain.replayGain, name, value);
        }
        return;
    }
    if (name == kR128TrackName || name == kR128AlbumName) {
        std::optional<double>& figure = name == kR128TrackName ? gain.r128Track : gain.r128Album;
        if (const std::optional<double> db = whole ? ParseR128GainDb(value) : std::nullopt) {
            figure = db;
        }
        return;
    }
    for (int f = field::Title; f < field::Count; ++f) {
        if (name == kFieldNames[f]) {
            fields[f] = utf16ToUtf8(decodeUtf8Lenient(value));
        }
    }
}

// Serves forward reads from a window of the underlying source that grows as
// the reads move on. A damaged comment count can walk a comment list of zero
// lengths 4 bytes at a time to the end of a large file; this keeps each of
// those steps a copy instead of two reads from the file.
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
    // ordinary comment list.
    static constexpr size_t kFirstWindowBytes = 2048;
    static constexpr size_t kMaxWindowBytes = 1 << 20;

    ByteSource& source_;
    std::vector<uint8_t> window_;
    int64_t start_ = 0;
    size_t windowBytes_ = kFirstWindowBytes;
};

// Reads the vendor string and the comments of a list whose first length field
// is at `position`. The list is read as one run of bytes; a stored count
// larger than what is present ends at the end of the source.
void readComments(ByteSource& underlying, int64_t position, FieldTexts& fields, GainFields& gain) {
    ReadAheadSource source(underlying);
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
        offerComment(trimControl(std::string_view(buffer.data(), got)), got == length, fields,
                     gain);
        position += length;

        if (i == 0) {
            // A count cut off by the end of the source reads as 0.
            uint8_t count[4] = {};
            source.readAt(position, count, sizeof count);
            storedCount = static_cast<int32_t>(loadU32LE(count));
            position += 4;
        }
        if (i + 1 > storedCount) {
            break;
        }
    }
}

} // namespace

void TVorbisComment::Reset() {
    title_.clear();
    artist_.clear();
    album_.clear();
    track_ = 0;
    date_.clear();
    genre_.clear();
    comment_.clear();
    vendor_.clear();
    gain_ = TReplayGain{};
    r128TrackGainDb_.reset();
    r128AlbumGainDb_.reset();
}

void TVorbisComment::Read(ByteSource& source, int64_t position) {
    Reset();
    FieldTexts fields;
    GainFields gain;
    readComments(source, position, fields, gain);
    gain_ = gain.replayGain;
    r128TrackGainDb_ = gain.r128Track;
    r128AlbumGainDb_ = gain.r128Album;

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
}

} // namespace cadenzo::mediainfo
