#pragma once
// Describes an MPEG-4 audio file (.m4a, .m4b: AAC or ALAC) from its box
// headers and the few boxes that carry the figures: the movie header, the
// first sound track's media header, handler, edit list and sample
// description (with the AAC stream descriptor or the ALAC configuration),
// and the iTunes-style item list in the movie's user data. The media data box
// is stepped over by its size wherever it lies, never read; nor is any sample
// table.
//
// The walk goes only down the fixed paths it needs, so nesting cannot run it
// deep; every box must lie inside its parent and every size is checked before
// it is used, so a damaged file (cut short, a size pointing past its end, a
// box smaller than its own header) comes out invalid.
//
// One instance is reused for many files; every Read starts from Reset. Not
// thread-safe: one thread uses an instance at a time.

#include "mediainfo/ByteSource.h"
#include "mediainfo/ReplayGain.h"

#include <cstdint>
#include <string>

namespace cadenzo::mediainfo {

namespace mp4 {
struct Facts;
}

class TMp4Info {
public:
    TMp4Info() { Reset(); }

    // Reads the file; returns Valid(). A file that cannot be opened is not
    // valid. Never throws.
    bool Read(const std::string& fileName);
    // True when the source is an MPEG-4 file whose first sound track is AAC
    // or ALAC with plausible figures, with its movie and media data boxes
    // whole; false otherwise, with every member reset.
    bool Read(ByteSource& source);

    void Reset();

    bool Valid() const { return valid_; }
    int64_t FileSize() const { return fileSize_; }

    // "AAC" or "ALAC".
    const std::string& Codec() const { return codec_; }
    // AAC: the object type of the stream's AudioSpecificConfig (2 for LC, 5
    // for SBR, 29 for PS), and whether SBR (HE-AAC) or parametric stereo is
    // signalled in it. 0 and false for ALAC.
    uint8_t AudioObjectType() const { return audioObjectType_; }
    bool Sbr() const { return sbr_; }
    bool ParametricStereo() const { return parametricStereo_; }

    // The rate and channels the stream decodes to.
    uint32_t SampleRate() const { return sampleRate_; }
    uint16_t Channels() const { return channels_; }
    // ALAC's sample size; 0 for AAC, which has none.
    uint16_t BitsPerSample() const { return bitsPerSample_; }

    // The movie header's time scale and duration, and the sound track's.
    uint32_t MovieTimescale() const { return movieTimescale_; }
    uint64_t MovieDuration() const { return movieDuration_; }
    uint32_t MediaTimescale() const { return mediaTimescale_; }
    uint64_t MediaDuration() const { return mediaDuration_; }
    // The track's edit list when it is one plain edit: where in the media it
    // starts (the encoder delay, in media units) and how long it plays (in
    // movie units); -1 and 0 without such an edit.
    int64_t EditMediaTime() const { return editMediaTime_; }
    uint64_t EditDuration() const { return editDuration_; }

    // The encoder's gapless tag: its priming and its count of samples played;
    // 0 without one.
    uint64_t GaplessPriming() const { return gaplessPriming_; }
    uint64_t GaplessSamples() const { return gaplessSamples_; }

    // Seconds, as the decoder presents the track: what one plain edit plays;
    // without an edit list, the gapless tag's samples; otherwise the media
    // duration.
    double Duration() const { return duration_; }
    // The stream descriptor's bit rates in bit/s (AAC only; 0 where not said).
    uint32_t AvgBitRate() const { return avgBitRate_; }
    uint32_t MaxBitRate() const { return maxBitRate_; }
    // Bytes of media data (the bodies of all media data boxes).
    int64_t MediaDataBytes() const { return mediaDataBytes_; }
    // The movie box comes before the media data (a file laid out to stream).
    bool MovieFirst() const { return movieFirst_; }
    // kbit/s, rounded: the descriptor's average, else the media data over
    // the duration.
    uint32_t BitRate() const { return bitRate_; }

    // Item list texts, UTF-8.
    const std::string& Title() const { return title_; }
    const std::string& Artist() const { return artist_; }
    const std::string& Album() const { return album_; }
    const std::string& Year() const { return year_; }
    // The genre text, or the name a numbered genre stands for.
    const std::string& Genre() const { return genre_; }
    // The numbered genre as stored (one more than the ID3v1 genre byte); 0
    // when there is none.
    uint16_t GenreCode() const { return genreCode_; }
    uint16_t Track() const { return track_; }
    uint16_t TrackTotal() const { return trackTotal_; }
    const std::string& Comment() const { return comment_; }
    // The item list holds a cover picture.
    bool HasCoverArt() const { return hasCoverArt_; }
    // The loudness figures of the freeform items of domain
    // "com.apple.iTunes" named replaygain_track_gain, replaygain_track_peak,
    // replaygain_album_gain and replaygain_album_peak (any letter case).
    const TReplayGain& ReplayGain() const { return replayGain_; }

private:
    // Judges what the walk found and fills the members; false when the file
    // is not one this reader describes.
    bool describe(const mp4::Facts& facts);

    bool valid_;
    int64_t fileSize_;
    std::string codec_;
    uint8_t audioObjectType_;
    bool sbr_;
    bool parametricStereo_;
    uint32_t sampleRate_;
    uint16_t channels_;
    uint16_t bitsPerSample_;
    uint32_t movieTimescale_;
    uint64_t movieDuration_;
    uint32_t mediaTimescale_;
    uint64_t mediaDuration_;
    int64_t editMediaTime_;
    uint64_t editDuration_;
    double duration_;
    uint32_t avgBitRate_;
    uint32_t maxBitRate_;
    int64_t mediaDataBytes_;
    bool movieFirst_;
    uint32_t bitRate_;
    std::string title_;
    std::string artist_;
    std::string album_;
    std::string year_;
    std::string genre_;
    uint16_t genreCode_;
    uint16_t track_;
    uint16_t trackTotal_;
    std::string comment_;
    bool hasCoverArt_;
    uint64_t gaplessPriming_;
    uint64_t gaplessSamples_;
    TReplayGain replayGain_;
};

} // namespace cadenzo::mediainfo
