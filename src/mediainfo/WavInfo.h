#pragma once
// Describes a RIFF WAVE file from its canonical 44-byte header alone: "fmt "
// right after the "WAVE" form type and the samples right after the header.
// No chunks are walked; beyond the header only the two bytes that name the
// coding of an extensible format are read.
//
// One instance is reused for many files; every Read starts from Reset. Not
// thread-safe: one thread uses an instance at a time.

#include "mediainfo/ByteSource.h"

#include <cstdint>
#include <string>

namespace cadenzo::mediainfo {

class TWavInfo {
public:
    TWavInfo() { Reset(); }

    // True when 44 bytes could be read, whatever they hold; false when the
    // file cannot be opened or is shorter. Never throws.
    bool Read(const std::string& fileName);
    bool Read(ByteSource& source);

    void Reset();

    // The header names RIFF, WAVE and "fmt " exactly and one or two channels.
    bool Valid() const { return valid_; }
    uint8_t Channels() const { return channels_; }
    // Hz, as stored.
    uint32_t SampleRate() const { return sampleRate_; }
    uint8_t BitsPerSample() const { return bitsPerSample_; }
    // The format tag of the header (1 PCM, 3 IEEE float, ...); for the
    // extensible format (0xFFFE) the tag its sub-format names, when present.
    uint16_t FormatTag() const { return formatTag_; }
    // The coding FormatTag names: "PCM", "IEEE float", "A-law", "mu-law",
    // "ADPCM", "IMA ADPCM", or "WAVE format 0xNNNN" for another; empty when
    // not valid.
    std::string Codec() const;
    // RIFF chunk size + 8.
    int64_t FileSize() const { return fileSize_; }

    // Seconds of sample data, inferred from the RIFF size; 0 when the header
    // is not valid or its figures cannot give a duration.
    double Duration() const;

private:
    bool valid_;
    uint8_t channels_;
    uint32_t sampleRate_;
    uint8_t bitsPerSample_;
    uint16_t formatTag_;
    int64_t fileSize_;
};

} // namespace cadenzo::mediainfo
