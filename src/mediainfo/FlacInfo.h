#pragma once
// Describes a native FLAC file from its metadata blocks: STREAMINFO gives the
// rate, channels, sample size and sample count, the VORBIS_COMMENT block the
// tag texts, and every other block is stepped over by its length without
// being read. An ID3v2 tag in front of the stream, as some taggers write, is
// stepped over by its size. Of the audio only the first two bytes are read,
// to see a frame begin where the metadata ends.
//
// One instance is reused for many files; every Read starts from Reset. Not
// thread-safe: one thread uses an instance at a time.

#include "mediainfo/ByteSource.h"
#include "mediainfo/ReplayGain.h"
#include "mediainfo/VorbisComment.h"

#include <cstdint>
#include <string>

namespace cadenzo::mediainfo {

class TFlacInfo {
public:
    TFlacInfo() { Reset(); }

    // Reads the file; the result is Valid(). A file that cannot be opened is
    // not valid. Never throws.
    bool Read(const std::string& fileName);
    // True when the source holds a FLAC stream whose metadata blocks all lie
    // inside it, the last one marked as last, with a plausible STREAMINFO
    // first and a frame starting right after the last block. Otherwise false,
    // with every member reset.
    bool Read(ByteSource& source);

    void Reset();

    bool Valid() const { return valid_; }
    int64_t FileSize() const { return fileSize_; }
    // Size of a leading ID3v2 tag, header and footer included; 0 when none.
    int64_t ID3v2Size() const { return id3v2Size_; }

    // STREAMINFO, as stored.
    uint16_t MinBlockSize() const { return minBlockSize_; }
    uint16_t MaxBlockSize() const { return maxBlockSize_; }
    uint32_t MinFrameSize() const { return minFrameSize_; }
    uint32_t MaxFrameSize() const { return maxFrameSize_; }
    uint32_t SampleRate() const { return sampleRate_; } // Hz
    uint8_t Channels() const { return channels_; }
    uint8_t BitsPerSample() const { return bitsPerSample_; }
    // Samples per channel; 0 when the encoder did not know it.
    uint64_t SampleCount() const { return sampleCount_; }
    // The MD5 signature of the decoded audio, 32 lower-case hex digits.
    const std::string& AudioMd5() const { return audioMd5_; }

    // Metadata blocks walked, STREAMINFO included.
    int MetadataBlocks() const { return metadataBlocks_; }
    // Where the first frame begins: everything from here on is audio.
    int64_t AudioOffset() const { return audioOffset_; }
    // A VORBIS_COMMENT block was found (the first one is the one read).
    bool HasVorbisComment() const { return hasVorbisComment_; }
    const TVorbisComment& Tags() const { return tags_; }
    // The loudness figures of the TXXX frames of a leading ID3v2 tag; empty
    // without one.
    const TReplayGain& ID3v2ReplayGain() const { return id3v2Gain_; }

    // Seconds from the sample count; 0 when it is not known.
    double Duration() const;
    // Average bit rate of the audio bytes in kbit/s, rounded; 0 without a
    // duration.
    uint32_t BitRate() const;

private:
    bool readStreamInfo(ByteSource& source, int64_t offset);

    bool valid_;
    int64_t fileSize_;
    int64_t id3v2Size_;
    uint16_t minBlockSize_;
    uint16_t maxBlockSize_;
    uint32_t minFrameSize_;
    uint32_t maxFrameSize_;
    uint32_t sampleRate_;
    uint8_t channels_;
    uint8_t bitsPerSample_;
    uint64_t sampleCount_;
    std::string audioMd5_;
    int metadataBlocks_;
    int64_t audioOffset_;
    bool hasVorbisComment_;
    TVorbisComment tags_;
    TReplayGain id3v2Gain_;
};

} // namespace cadenzo::mediainfo
