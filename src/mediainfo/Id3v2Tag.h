#pragma once
// The ID3v2 tag at the start of an audio file, versions 2.2, 2.3 and 2.4:
// the tag header, the whole tag size, and the texts of sixteen kinds of frames
// turned into title, artist, album, track, year, genre, comment and a few more;
// and the loudness figures of user text frames (TXXX, TXX in 2.2) described
// REPLAYGAIN_TRACK_GAIN and its kin in any letter case.

#include "mediainfo/ByteSource.h"
#include "mediainfo/ReplayGain.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace cadenzo::mediainfo {

class TId3v2Tag {
public:
    // Size of the tag header at offset 0.
    static constexpr int64_t kHeaderBytes = 10;
    // At most this much of any frame is read; larger frames are stepped over.
    static constexpr size_t kFrameDataBytes = 500;
    // Number of frame kinds kept.
    static constexpr size_t kSlotCount = 16;

    TId3v2Tag() { Reset(); }

    // Reads the tag at the start of the file. True when the 10 header bytes
    // could be read, whatever they hold; false (members reset) when the file
    // cannot be opened or is shorter than 10 bytes. Damaged frames end the walk
    // quietly and keep the frames read before them.
    bool Read(const std::string& fileName);
    // The same over any source.
    bool Read(ByteSource& source);
    void Reset();

    // The file begins with "ID3".
    bool Present() const { return present_; }
    uint8_t MajorVersion() const { return majorVersion_; }
    // Whole tag length in bytes, header (and footer) included; 0 when there is
    // no tag or its stated size runs past the end of the file.
    int32_t TagSize() const { return tagSize_; }

    // UTF-8 texts.
    const std::string& Title() const { return title_; }
    const std::string& Artist() const { return artist_; }
    const std::string& Album() const { return album_; }
    // The number before any "/" of the track text; 0 when it is not a number.
    uint16_t Track() const { return track_; }
    // The track frame's text unchanged, for example "3/12".
    const std::string& TrackText() const { return trackText_; }
    const std::string& Year() const { return year_; }
    const std::string& Genre() const { return genre_; }
    const std::string& Comment() const { return comment_; }
    const std::string& Composer() const { return composer_; }
    const std::string& Encoder() const { return encoder_; }
    const std::string& Copyright() const { return copyright_; }
    const std::string& Language() const { return language_; }
    // URL of the user link frame.
    const std::string& Link() const { return link_; }
    // What the user text frames say of the loudness: every text encoding,
    // unsynchronisation undone; compressed, encrypted or grouped frames are
    // not read. A malformed value leaves its figure as an earlier frame set it.
    const TReplayGain& ReplayGain() const { return gain_; }

private:
    void walkFrames(ByteSource& source, size_t headBytes, bool unsynchronised);
    void offerFrame(std::string_view id, std::string_view data);
    void offerUserText(std::string_view data, uint8_t formatFlags, bool unsynchronised);
    void fillMembers();

    bool present_;
    uint8_t majorVersion_;
    int32_t tagSize_;
    std::string title_;
    std::string artist_;
    std::string album_;
    uint16_t track_;
    std::string trackText_;
    std::string year_;
    std::string genre_;
    std::string comment_;
    std::string composer_;
    std::string encoder_;
    std::string copyright_;
    std::string language_;
    std::string link_;
    TReplayGain gain_;
    // The stored data of the last usable frame of each kind, empty when none.
    std::array<std::string, kSlotCount> slots_;
};

// The text of a text frame's data (encoding byte first), as UTF-8. Encoding 1
// is UTF-16: units after the encoding byte are read little-endian up to the
// first zero unit, units whose low byte is 0xFF (the byte-order mark among
// them) are dropped. Anything else is taken as legacy 8-bit text. The result
// is trimmed of bytes 0x20 and below at both ends; inner zero bytes of 8-bit
// text stay.
std::string FrameText(std::string_view data);

// The text after the descriptor of a comment or link frame: skips the
// encoding byte (and the 3-byte language when `withLanguage`), then
// everything through the first zero terminator (two zero bytes for UTF-16,
// searched byte by byte), and returns the FrameText of the rest.
std::string AfterDescriptor(std::string_view data, bool withLanguage);

} // namespace cadenzo::mediainfo
