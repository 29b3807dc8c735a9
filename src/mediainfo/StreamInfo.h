#pragma once
// The description of one audio file as the player and cadenzo-info give it:
// the reader is chosen by the file's extension, and only a reader that accepts
// the file fills the record. An .ogg (or .oga) file is Ogg Vorbis first, and
// Ogg Opus or Ogg FLAC when the Vorbis reader refuses it, since those are
// named so too.

#include "FlacInfo.h"
#include "Id3v1Tag.h"
#include "Id3v2Tag.h"
#include "Mp4Info.h"
#include "MpegAudioInfo.h"
#include "OggOpusInfo.h"
#include "OggVorbisInfo.h"
#include "ReplayGain.h"
#include "WavInfo.h"
#include "WmaInfo.h"

#include <cstdint>
#include <string>

namespace cadenzo::mediainfo {

// Technical figures and tag texts of one file. Texts are UTF-8; numbers are 0
// and texts empty when the file was not described.
struct TStreamInfo {
    std::string FileName;
    int64_t FileSize = 0;    // bytes, as the reader reports it
    uint32_t SampleRate = 0; // Hz
    uint32_t BitRate = 0;    // kbit/s
    uint32_t Duration = 0;   // milliseconds
    uint16_t Channels = 0;
    std::string Codec;          // "MPEG-1 Layer 3", "Vorbis", "PCM", "WMA", "FLAC", "Opus", ...
    uint16_t BitsPerSample = 0; // 0 where the format has none
    std::string Title;
    std::string Artist;
    std::string Album;
    std::string Year;
    std::string Genre;
    uint8_t GenreIndex = 0; // ID3v1 genre byte; 0 without an ID3v1 tag
    uint8_t Track = 0;      // low 8 bits of the reader's track number
    std::string Comment;
    TReplayGain Gain; // what the file's tags say of its loudness
};

// Which reader a file goes to, by its extension alone (.OGG and .OGA: Ogg,
// whose describing may end in the Opus or the FLAC reader).
enum class TFileKind { Other, Wav, Mp3, Ogg, Wma, Flac, Opus, Mp4 };

// The extension from the last period on, period included, upper-cased; empty
// when the name has no period after its last path separator.
std::string UpperExtension(const std::string& fileName);
TFileKind FileKindByExtension(const std::string& fileName);

// Reader seconds to whole milliseconds, halves to the even neighbour; negative,
// NaN and out-of-range values give 0.
uint32_t SecondsToMilliseconds(double seconds);

// The readers a describer reuses for every file, and the step that turns
// a reader's result into a TStreamInfo. Not thread-safe: one per thread.
class TFileDescriber {
public:
    // Clears `info`, sets its FileName, selects the reader by extension and,
    // when that reader accepts the file, fills the fields it provides. Returns
    // true when the file is described. An .OGG (or .OGA) file that the Vorbis
    // reader opens but refuses goes to the Opus reader, then to the FLAC
    // reader, and the first that accepts it describes it. An .OGG (or .OGA)
    // file that cannot be opened raises FileOpenError (the one failure that
    // reaches the caller); every other failure simply leaves the file
    // undescribed.
    bool Describe(const std::string& fileName, TStreamInfo& info);

    // The kind of the reader the last Describe ended with, so callers can look
    // at it: the extension's, or Opus or Flac for an Ogg file those described.
    TFileKind LastKind() const { return lastKind_; }
    // Whether the last Describe opened the file (a readable regular file with
    // an extension a reader takes), described or not.
    bool LastOpened() const { return lastOpened_; }

    const TWavInfo& Wav() const { return wav_; }
    const TMpegAudioInfo& Mpeg() const { return mpeg_; }
    const TOggVorbisInfo& Ogg() const { return ogg_; }
    const TWmaInfo& Wma() const { return wma_; }
    const TMp4Info& Mp4() const { return mp4_; }
    const TFlacInfo& Flac() const { return flac_; }
    const TOggOpusInfo& Opus() const { return opus_; }

private:
    bool describeOtherOgg(ByteSource& source, TStreamInfo& info);
    void resetReaderOf(TFileKind kind);
    void fillFromMpeg(TStreamInfo& info) const;
    void fillFromFlac(TStreamInfo& info) const;
    void fillFromOpus(TStreamInfo& info) const;
    static void fillFromComments(const TVorbisComment& tags, TStreamInfo& info);

    TWavInfo wav_;
    TMpegAudioInfo mpeg_;
    TOggVorbisInfo ogg_;
    TWmaInfo wma_;
    TMp4Info mp4_;
    TFlacInfo flac_;
    TOggOpusInfo opus_;
    TFileKind lastKind_ = TFileKind::Other;
    bool lastOpened_ = false;
};

} // namespace cadenzo::mediainfo
