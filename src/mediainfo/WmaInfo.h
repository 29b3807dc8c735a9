#pragma once
// Describes a WMA file from the header object of its ASF container alone: the
// file and stream properties objects give the figures, the content description
// and extended content description objects give the titles. The header's child
// objects are visited by seeking; nothing after the header object is read.
//
// Texts are converted from the file's UTF-16 to UTF-8, as every reader hands
// them out.
// One instance is reused for many files; every Read starts from Reset. Not
// thread-safe: one thread uses an instance at a time.

#include "mediainfo/ByteSource.h"

#include <cstdint>
#include <string>

namespace cadenzo::mediainfo {

class TWmaInfo {
public:
    TWmaInfo() { Reset(); }

    // True when the file could be opened and its header objects read without
    // running past its end, whatever they hold (a file that is not ASF at all
    // reads as true and not valid). False otherwise, with every member reset.
    // A child object smaller than its own 24-byte head counts as running off
    // the structure and fails the read too. Never throws.
    bool Read(const std::string& fileName);
    bool Read(ByteSource& source);

    void Reset();

    // The figures are plausible for WMA audio; every other member is reset
    // (0 or empty) while this is false.
    bool Valid() const { return valid_; }
    int64_t FileSize() const { return fileSize_; }
    uint8_t Channels() const { return channels_; }
    int32_t SampleRate() const { return sampleRate_; }
    // Seconds: the whole file at the maximum bit rate.
    double Duration() const { return duration_; }
    // Average bit rate of the audio stream in kbit/s.
    int32_t BitRate() const { return bitRate_; }
    // The codec tag of the stream's audio format (0x0161 for WMA 2).
    uint16_t FormatTag() const { return formatTag_; }
    // "WMA 1", "WMA 2", "WMA Pro", "WMA Lossless" or "WMA Voice" by the
    // format tag, "WMA" for another; empty when not valid.
    std::string Codec() const;

    const std::string& Title() const { return title_; }
    const std::string& Artist() const { return artist_; }
    const std::string& Album() const { return album_; }
    // 0 when the track text is not a whole number.
    int32_t Track() const { return track_; }
    const std::string& Year() const { return year_; }
    const std::string& Genre() const { return genre_; }
    const std::string& Comment() const { return comment_; }

private:
    bool valid_;
    int64_t fileSize_;
    uint8_t channels_;
    int32_t sampleRate_;
    double duration_;
    int32_t bitRate_;
    uint16_t formatTag_;
    std::string title_;
    std::string artist_;
    std::string album_;
    int32_t track_;
    std::string year_;
    std::string genre_;
    std::string comment_;
};

} // namespace cadenzo::mediainfo
