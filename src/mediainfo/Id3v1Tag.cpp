#include "Id3v1Tag.h"

#include "Genres.h"
#include "TextCodec.h"

#include <array>
#include <string_view>

namespace cadenzo::mediainfo {

namespace {

// Field offsets and widths within the tag block.
constexpr size_t kTitleAt = 3;
constexpr size_t kArtistAt = 33;
constexpr size_t kAlbumAt = 63;
constexpr size_t kYearAt = 93;
constexpr size_t kCommentAt = 97;
constexpr size_t kTextWidth = 30;
constexpr size_t kYearWidth = 4;
// ID3v1.1 shortens the comment to make room for a marker byte and the track.
constexpr size_t kShortCommentWidth = 28;
constexpr size_t kTrackMarkerAt = 125;
constexpr size_t kTrackAt = 126;
constexpr size_t kGenreAt = 127;

constexpr uint8_t kResetRevision = 1;
constexpr uint8_t kResetGenreIndex = 255;

// A fixed-width field: trailing blanks, zero bytes and control codes go;
// everything before the last visible byte stays, inner zero bytes included.
std::string field(const std::array<uint8_t, TId3v1Tag::kTagBytes>& block, size_t at, size_t width) {
    const std::string_view raw(reinterpret_cast<const char*>(block.data()) + at, width);
    return legacyToUtf8(trimControlRight(raw));
}

} // namespace

void TId3v1Tag::Reset() {
    present_ = false;
    revision_ = kResetRevision;
    title_.clear();
    artist_.clear();
    album_.clear();
    year_.clear();
    comment_.clear();
    track_ = 0;
    genreIndex_ = kResetGenreIndex;
}

bool TId3v1Tag::Read(const std::string& fileName) {
    Reset();
    const std::unique_ptr<FileSource> source = FileSource::open(fileName);
    return source && Read(*source);
}

bool TId3v1Tag::Read(ByteSource& source) {
    Reset();
    std::array<uint8_t, kTagBytes> block{};
    if (source.size() < kTagBytes ||
        !source.readExact(source.size() - kTagBytes, block.data(), block.size())) {
        return false;
    }
    if (block[0] != 'T' || block[1] != 'A' || block[2] != 'G') {
        return true;
    }
    present_ = true;

    // Taggers mark 1.1 with a zero byte before the track; some pad with blanks
    // instead, and a blank followed by a visible byte counts as the same mark.
    const uint8_t marker = block[kTrackMarkerAt];
    const uint8_t track = block[kTrackAt];
    revision_ = ((marker == 0 && track != 0) || (marker == ' ' && track != ' ')) ? 2 : 1;

    title_ = field(block, kTitleAt, kTextWidth);
    artist_ = field(block, kArtistAt, kTextWidth);
    album_ = field(block, kAlbumAt, kTextWidth);
    year_ = field(block, kYearAt, kYearWidth);
    if (revision_ == 2) {
        comment_ = field(block, kCommentAt, kShortCommentWidth);
        track_ = track;
    } else {
        comment_ = field(block, kCommentAt, kTextWidth);
    }
    genreIndex_ = block[kGenreAt];
    return true;
}

std::string TId3v1Tag::Genre() const {
    return std::string(GenreName(genreIndex_));
}

} // namespace cadenzo::mediainfo
