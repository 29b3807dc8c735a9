#pragma once
// The comment list that Ogg Vorbis, FLAC and Ogg Opus files share: a vendor
// string, a count, and that many "NAME=value" texts, each after its 32-bit
// little-endian length. One set of rules for every format:
// - nine names are kept (TITLE, ARTIST, ALBUM, TRACKNUMBER, DATE, GENRE,
//   COMMENT, PERFORMER, DESCRIPTION), matched in any ASCII letter case;
//   a later comment of the same name replaces an earlier one;
// - each comment is looked at through a 250-byte buffer, so a longer one
//   keeps only its first 250 bytes (name and "=" included);
// - values are trimmed and decoded from UTF-8 leniently (two- and three-byte
//   sequences, decoding stops where a sequence breaks); a text without "=" is
//   the vendor string, taken only while none is known, as legacy bytes;
// - ARTIST falls back on PERFORMER and COMMENT on DESCRIPTION when empty; the
//   track is the low byte of the whole number before any "/";
// - the loudness comments REPLAYGAIN_TRACK_GAIN, _TRACK_PEAK, _ALBUM_GAIN,
//   _ALBUM_PEAK and Opus's R128_TRACK_GAIN and R128_ALBUM_GAIN (any letter
//   case) give their figures; a malformed value leaves a figure as an
//   earlier comment set it.
//
// One instance is reused for many files; every Read starts from Reset. Not
// thread-safe: one thread uses an instance at a time.

#include "mediainfo/ByteSource.h"
#include "mediainfo/ReplayGain.h"

#include <cstdint>
#include <string>

namespace cadenzo::mediainfo {

class TVorbisComment {
public:
    // Reads the list whose vendor length field is at `position` of `source`.
    // The list is walked to the end of `source` at the latest: a stored count
    // larger than the comments present, or a length running past the end,
    // simply ends the walk with what was read so far. Never fails.
    void Read(ByteSource& source, int64_t position);
    void Reset();

    // UTF-8 texts, empty when absent.
    const std::string& Title() const { return title_; }
    const std::string& Artist() const { return artist_; }
    const std::string& Album() const { return album_; }
    // Low byte of the track number, 0 when the text holds no number.
    uint16_t Track() const { return track_; }
    const std::string& Date() const { return date_; }
    const std::string& Genre() const { return genre_; }
    const std::string& Comment() const { return comment_; }
    const std::string& Vendor() const { return vendor_; }
    // The REPLAYGAIN_* figures.
    const TReplayGain& ReplayGain() const { return gain_; }
    // The R128_* gains, already on the ReplayGain scale (see ParseR128GainDb).
    const std::optional<double>& R128TrackGainDb() const { return r128TrackGainDb_; }
    const std::optional<double>& R128AlbumGainDb() const { return r128AlbumGainDb_; }

private:
    std::string title_;
    std::string artist_;
    std::string album_;
    uint16_t track_ = 0;
    std::string date_;
    std::string genre_;
    std::string comment_;
    std::string vendor_;
    TReplayGain gain_;
    std::optional<double> r128TrackGainDb_;
    std::optional<double> r128AlbumGainDb_;
};

} // namespace cadenzo::mediainfo
