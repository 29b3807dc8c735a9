#pragma once
// Describes an Ogg Vorbis file from three small regions of it: the first page
// with the Vorbis identification header, the page after it with the comment
// header, and the last page found near the end, whose granule position gives
// the sample count. A leading ID3v2 tag is stepped over. The audio packets are
// never read.
//
// One instance is reused for many files; every Read starts from Reset. Not
// thread-safe: one thread uses an instance at a time.

#include "mediainfo/ByteSource.h"
#include "mediainfo/ReplayGain.h"
#include "mediainfo/VorbisComment.h"

#include <cstdint>
#include <string>

namespace cadenzo::mediainfo {

class TOggVorbisInfo {
public:
    TOggVorbisInfo() { Reset(); }

    // Opens `fileName` and reads it. Throws FileOpenError when the file cannot
    // be opened (every member then stays reset); any other outcome is the
    // result of Read(ByteSource&).
    bool Read(const std::string& fileName);

    // True when the source holds an Ogg page with a Vorbis identification
    // header at the expected place; false otherwise, with every member reset.
    // A missing comment header or last page is not a failure. Never throws.
    bool Read(ByteSource& source);

    void Reset();

    int64_t FileSize() const { return fileSize_; }
    uint8_t Channels() const { return channels_; }
    // Hz, as stored.
    uint32_t SampleRate() const { return sampleRate_; }
    // Nominal bit rate of the identification header in kbit/s.
    uint16_t NominalBitRate() const { return nominalBitRate_; }
    // Granule position of the last page found near the end, 0 when none.
    int32_t SampleCount() const { return sampleCount_; }
    int32_t ID3v2Size() const { return id3v2Size_; }

    // The comment header's list; empty when there is none.
    const TVorbisComment& Tags() const { return comments_; }
    // Comment texts, UTF-8.
    const std::string& Title() const { return comments_.Title(); }
    const std::string& Artist() const { return comments_.Artist(); }
    const std::string& Album() const { return comments_.Album(); }
    // Low byte of the track number, 0 when the text holds no number.
    uint16_t Track() const { return comments_.Track(); }
    const std::string& Date() const { return comments_.Date(); }
    const std::string& Genre() const { return comments_.Genre(); }
    const std::string& Comment() const { return comments_.Comment(); }
    const std::string& Vendor() const { return comments_.Vendor(); }
    // The REPLAYGAIN_* comments' figures.
    const TReplayGain& ReplayGain() const { return comments_.ReplayGain(); }

    // Seconds: from the sample count, or estimated from the nominal bit rate
    // when no last page was found; 0 when neither can be worked out.
    double Duration() const;
    // Average bit rate in kbit/s over the Ogg data (the leading tag excluded).
    uint16_t BitRate() const;
    // One to six channels, a sample rate, more than 0.1 s and a bit rate.
    bool Valid() const;

private:
    int64_t fileSize_;
    uint8_t channels_;
    uint32_t sampleRate_;
    uint16_t nominalBitRate_;
    int32_t sampleCount_;
    int32_t id3v2Size_;
    TVorbisComment comments_;
};

} // namespace cadenzo::mediainfo
