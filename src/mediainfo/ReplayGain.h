#pragma once
// Loudness figures that taggers store beside the music: a gain that brings
// the track (or its whole album) to the ReplayGain reference level, and the
// track's (album's) highest sample. Each figure is present only when a tag
// held a well-formed value for it; a malformed or out-of-range text leaves it
// absent, so nothing wrong is ever applied.

#include "mediainfo/ByteSource.h"

#include <optional>
#include <string>
#include <string_view>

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

// Gains further from 0 dB than this are no loudness correction any tagger
// writes; they are taken as damage.
inline constexpr double kMaxGainDb = 51.0;

// A gain text as taggers write it: "-6.00 dB", "+1.23 dB", "-6.5", " +2 db":
// blanks and control bytes around it, an optional sign, decimal digits with
// an optional fraction (no exponent), then an optional unit "dB" in any
// letter case. Parsed without the user's locale. Anything else, or a value
// beyond +-kMaxGainDb, gives no value.
std::optional<double> ParseGainDb(std::string_view text);
// That number form alone, blanks and control bytes around it allowed: "+6",
// " 2.0 ", ".5"; no unit, exponent, comma, inf or nan. Without the locale.
std::optional<double> ParseDecimal(std::string_view text);
// A peak text ("0.988525", "1.2"): the same number form without a unit; only
// a positive finite value is a peak.
std::optional<double> ParsePeak(std::string_view text);
// An Opus R128 gain comment: a signed decimal integer in 1/256 dB (Q7.8)
// relative to -23 LUFS, within -32768..32767, brought to the ReplayGain
// scale (5 dB louder reference: value / 256 + 5) and then held to
// +-kMaxGainDb like any other gain.
std::optional<double> ParseR128GainDb(std::string_view text);

// Which figure a tag field's name stands for: REPLAYGAIN_TRACK_GAIN,
// REPLAYGAIN_TRACK_PEAK, REPLAYGAIN_ALBUM_GAIN, REPLAYGAIN_ALBUM_PEAK, in any
// ASCII letter case.
enum class TGainFigure { None, TrackGain, TrackPeak, AlbumGain, AlbumPeak };
TGainFigure GainFigureByName(std::string_view name);

// Sets the figure `name` stands for from `value` when the name is one of the
// four and the value well-formed; a malformed value leaves the figure as it
// was. True when the name is one of the four, whatever the value.
bool OfferGainText(TReplayGain& gain, std::string_view name, std::string_view value);

// The gain figures of an MPEG audio file whatever its extension (the .mp1 and
// .mp2 files that input plug-ins play, which no describer reads): ID3v2 TXXX
// frames, else an APEv2 tag at the end, else the LAME tag's figures. Reads
// tags and the first frame only; empty for a file it cannot read.
TReplayGain ReadMpegReplayGain(const std::string& fileName);
// The same over any source.
TReplayGain ReadMpegReplayGain(ByteSource& source);

} // namespace cadenzo::mediainfo
