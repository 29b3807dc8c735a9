#pragma once
// Loudness figures that taggers store beside the music: a gain that brings
// the track (or its whole album) to the ReplayGain reference level, and the
// track's (album's) highest sample. Each figure is present only when a tag
// held a well-formed value for it; a malformed or out-of-range text leaves it
// absent, so nothing wrong is ever applied.

#include <optional>
#include <string>

namespace cadenzo::mediainfo {

struct TReplayGain {
    // dB to add to reach the ReplayGain reference (the same scale as
    // REPLAYGAIN_TRACK_GAIN, i.e. an Opus R128 figure plus 5 dB), within
    // +-51 dB.
    std::optional<double> TrackGainDb;
    std::optional<double> AlbumGainDb;
    // Highest sample as a linear amplitude, 1.0 being full scale; positive.
    std::optional<double> TrackPeak;
    std::optional<double> AlbumPeak;

    bool Empty() const { return !TrackGainDb && !AlbumGainDb && !TrackPeak && !AlbumPeak; }
    bool operator==(const TReplayGain&) const = default;
};

// The gain figures of an MPEG audio file whatever its extension (the .mp1 and
// .mp2 files that input plug-ins play, which no describer reads): ID3v2 TXXX
// frames, else an APEv2 tag at the end, else the LAME tag's figures. Reads
// tags and the first frame only; empty for a file it cannot read.
TReplayGain ReadMpegReplayGain(const std::string& fileName);

} // namespace cadenzo::mediainfo
