#pragma once
// The ID3v1 tag: the fixed 128-byte block at the very end of an audio file,
// in its forms 1.0 and 1.1 (which gives two bytes of the comment to a track
// number).

#include "mediainfo/ByteSource.h"

#include <cstdint>
#include <string>

namespace cadenzo::mediainfo {

class TId3v1Tag {
public:
    // Size of the tag block at the end of the file.
    static constexpr int64_t kTagBytes = 128;

    TId3v1Tag() { Reset(); }

    // Reads the last 128 bytes of the file. True when they could be read,
    // whether or not they hold a tag; false (members reset) when the file
    // cannot be opened or is shorter than 128 bytes.
    bool Read(const std::string& fileName);
    // The same over any source.
    bool Read(ByteSource& source);
    void Reset();

    // The file ends with a block that begins with "TAG".
    bool Present() const { return present_; }
    // 1 for ID3v1.0, 2 for ID3v1.1.
    uint8_t Revision() const { return revision_; }
    // UTF-8 texts, trailing blanks and control bytes removed.
    const std::string& Title() const { return title_; }
    const std::string& Artist() const { return artist_; }
    const std::string& Album() const { return album_; }
    const std::string& Year() const { return year_; }
    const std::string& Comment() const { return comment_; }
    // Track number, set only for ID3v1.1.
    uint8_t Track() const { return track_; }
    // The genre byte as stored; 255 after a reset.
    uint8_t GenreIndex() const { return genreIndex_; }
    // The table name of GenreIndex, empty for 148 and above.
    std::string Genre() const;

private:
    bool present_;
    uint8_t revision_;
    std::string title_;
    std::string artist_;
    std::string album_;
    std::string year_;
    std::string comment_;
    uint8_t track_;
    uint8_t genreIndex_;
};

} // namespace cadenzo::mediainfo
