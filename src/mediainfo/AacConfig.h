#pragma once
// The two small structures an MPEG-4 file uses to describe an AAC stream: the
// elementary stream descriptor of its `esds` box (object type and bit rates)
// and the AudioSpecificConfig inside it (object type, rate, channels, and
// whether spectral band replication or parametric stereo is signalled).
//
// Both parse from a span of bytes the caller has read; every field is checked
// against the span's end before it is taken, so damaged bytes only ever come
// out as a false result.

#include <cstdint>
#include <span>

namespace cadenzo::mediainfo {

// What an AudioSpecificConfig says. Rates are in Hz; 0 where not given.
struct TAudioSpecificConfig {
    uint8_t ObjectType = 0; // 2 = AAC-LC, 5 = SBR, 29 = PS, ...
    uint32_t SampleRate = 0;
    uint8_t ChannelConfiguration = 0; // 0: given by a program config element
    // Spectral band replication (HE-AAC), signalled explicitly: either the
    // object type is SBR or PS, or a backward-compatible extension says so.
    bool Sbr = false;
    bool ParametricStereo = false;
    // The rate SBR decodes at; 0 without SBR.
    uint32_t ExtensionSampleRate = 0;
    // The object type of the core coder (AAC-LC under SBR).
    uint8_t CoreObjectType = 0;

    // The rate the stream decodes at: the extension rate under SBR.
    uint32_t OutputSampleRate() const {
        return Sbr && ExtensionSampleRate ? ExtensionSampleRate : SampleRate;
    }
    // The channel count for `ChannelConfiguration`, parametric stereo making a
    // mono core stereo; 0 when the configuration does not say.
    uint16_t OutputChannels() const;
};

// What the elementary stream descriptor of an `esds` box says.
struct TEsDescriptor {
    uint8_t ObjectTypeIndication = 0; // 0x40: MPEG-4 audio; 0x66-0x68: MPEG-2 AAC
    uint32_t MaxBitRate = 0;          // bit/s
    uint32_t AvgBitRate = 0;          // bit/s, 0 for a variable rate
    bool HasAudioConfig = false;
    TAudioSpecificConfig AudioConfig;

    // The object type names AAC (MPEG-4 audio or one of the MPEG-2 AAC profiles).
    bool IsAac() const;
};

// Parses an AudioSpecificConfig; false when it ends before its fields do or
// names no sampling rate.
bool ParseAudioSpecificConfig(std::span<const uint8_t> bytes, TAudioSpecificConfig& config);

// Parses the body of an `esds` box (after its 8-byte box header, version and
// flags included). False when the ES and decoder config descriptors are not
// there whole, or the decoder-specific info is there but not a readable
// AudioSpecificConfig; a missing one only leaves HasAudioConfig false.
bool ParseEsdsBody(std::span<const uint8_t> body, TEsDescriptor& descriptor);

} // namespace cadenzo::mediainfo
