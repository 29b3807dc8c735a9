#pragma once
// Describes an Ogg Opus file from its two header packets and its last page:
// OpusHead (channels, pre-skip, the input rate, the output gain, the channel
// mapping) and OpusTags (the comments) at the start, which may span several
// pages and are put back together, and the granule position of the stream's
// last page near the end, which less the pre-skip is the length in 48 kHz
// samples. The audio packets are never read.
//
// One instance is reused for many files; every Read starts from Reset. Not
// thread-safe: one thread uses an instance at a time.

#include "mediainfo/ByteSource.h"
#include "mediainfo/VorbisComment.h"

#include <cstdint>
#include <string>

namespace cadenzo::mediainfo {

// The loudness figures of an Opus file's comments: the R128 gains where they
// are given (the encoder's own, relative to the header's output gain, which
// the decoder always applies), else the REPLAYGAIN_* ones; the peaks are the
// REPLAYGAIN_* ones.
TReplayGain OpusReplayGain(const TVorbisComment& tags);

class TOggOpusInfo {
public:
    // The rate every Opus stream decodes at, whatever its input rate was.
    static constexpr uint32_t kDecodeRate = 48000;

    TOggOpusInfo() { Reset(); }

    // Reads the file; the result is Valid(). A file that cannot be opened is
    // not valid. Never throws.
    bool Read(const std::string& fileName);
    // True when the source starts with a page holding an OpusHead of version
    // 0.x and a channel count its mapping allows, followed by a complete
    // OpusTags packet, and a complete last page of the stream lies after
    // the headers with a granule position past the pre-skip. Otherwise
    // false, with every member reset.
    bool Read(ByteSource& source);

    void Reset();

    bool Valid() const { return valid_; }
    int64_t FileSize() const { return fileSize_; }

    // OpusHead, as stored.
    uint8_t Version() const { return version_; }
    uint8_t Channels() const { return channels_; }
    uint16_t PreSkip() const { return preSkip_; } // 48 kHz samples
    // The rate of the encoder's input: information only, never the rate of
    // the decoded stream.
    uint32_t InputSampleRate() const { return inputSampleRate_; }
    // Gain to apply on decoding, in 1/256 dB.
    int16_t OutputGain() const { return outputGain_; }
    uint8_t MappingFamily() const { return mappingFamily_; }

    // Serial number of the stream's pages.
    uint32_t Serial() const { return serial_; }
    // Size of the OpusTags packet and the pages it spans.
    int64_t CommentPacketBytes() const { return commentPacketBytes_; }
    int CommentPages() const { return commentPages_; }
    // Where the first page after the header packets begins.
    int64_t AudioOffset() const { return audioOffset_; }
    // Granule position of the last page.
    int64_t LastGranule() const { return lastGranule_; }
    const TVorbisComment& Tags() const { return tags_; }
    // The loudness figures of the comments (OpusReplayGain).
    TReplayGain ReplayGain() const { return OpusReplayGain(tags_); }

    // kDecodeRate when valid, else 0.
    uint32_t SampleRate() const { return valid_ ? kDecodeRate : 0; }
    // 48 kHz samples: the last granule position less the pre-skip.
    int64_t SampleCount() const;
    double Duration() const;
    // Average bit rate of the pages after the headers in kbit/s, rounded.
    uint32_t BitRate() const;

private:
    bool readHead(ByteSource& packet);

    bool valid_;
    int64_t fileSize_;
    uint8_t version_;
    uint8_t channels_;
    uint16_t preSkip_;
    uint32_t inputSampleRate_;
    int16_t outputGain_;
    uint8_t mappingFamily_;
    uint32_t serial_;
    int64_t commentPacketBytes_;
    int commentPages_;
    int64_t audioOffset_;
    int64_t lastGranule_;
    TVorbisComment tags_;
};

} // namespace cadenzo::mediainfo
