#pragma once
// MPEG audio (MPEG 1, 2 and 2.5; Layers I, II and III) described without
// decoding any audio: the first frame is found by a byte-wise search confirmed
// by the header of the frame after it, a Xing or VBRI header is looked for
// inside that frame, and bit rate, sample rate, channel mode, duration and a
// validity verdict are derived from them. Both tags are read first: the ID3v2
// tag size says where the audio begins, an ID3v1 tag where it ends. At most
// three blocks of kMpegBlockBytes are read (start of the audio, middle of the
// file, end of the audio).

#include "mediainfo/ApeTag.h"
#include "mediainfo/ByteSource.h"
#include "mediainfo/Id3v1Tag.h"
#include "mediainfo/Id3v2Tag.h"
#include "mediainfo/ReplayGain.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace cadenzo::mediainfo {

// Size of each block searched for frames or for the encoder signature.
constexpr size_t kMpegBlockBytes = 3458;
// Frames are looked for at block offsets 0 to kMpegBlockBytes - kFrameSearchTail.
constexpr size_t kFrameSearchTail = 1729;
using MpegBlock = std::span<const uint8_t, kMpegBlockBytes>;

// The decoded first frame header. Header bytes are numbered in file order and
// bit 7 is the most significant bit of a byte.
struct MPEGFrame {
    bool Found = false;       // a confirmed frame was found
    int32_t BlockOffset = 0;  // first byte's offset within the block searched
    uint16_t FrameLength = 0; // bytes, see FrameBytes
    std::array<uint8_t, 4> HeaderBytes{};
    uint8_t VersionBits = 0;   // 0 MPEG 2.5, 1 reserved, 2 MPEG 2, 3 MPEG 1
    uint8_t LayerBits = 0;     // 0 reserved, 1 Layer III, 2 Layer II, 3 Layer I
    bool CrcProtected = false; // protection bit clear
    uint16_t BitRateIndex = 0;
    uint16_t SampleRateIndex = 0;
    bool PaddingFlag = false;
    bool PrivateFlag = false;
    uint8_t ChannelModeBits = 0; // 0 stereo, 1 joint, 2 dual channel, 3 mono
    uint8_t ModeExtensionBits = 0;
    bool CopyrightFlag = false;
    bool OriginalFlag = false;
    uint8_t EmphasisBits = 0;
};

// The variable-bit-rate header found inside the first frame.
struct VBRData {
    bool Present = false;   // a Xing or VBRI header was recognised
    std::string Marker;     // "Xing" or "VBRI"
    int32_t FrameCount = 0; // as the header states; used only when above 0
    int32_t ByteCount = 0;
    uint8_t Quality = 0;
    // The 8 raw bytes after a Xing header's quality byte, zero bytes
    // included; empty for VBRI. Not necessarily valid UTF-8.
    std::string EncoderTag;
};

// True for a plausible frame header: an 11-bit sync, neither the reserved
// version nor the reserved layer, a bit rate index other than 0 (free format)
// and 15, a sample rate index other than 3 and emphasis other than 2.
bool HeaderBytesValid(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);

// Splits four header bytes into the fields of a frame (Found, BlockOffset and
// FrameLength stay 0).
MPEGFrame DecodeFrameHeader(const std::array<uint8_t, 4>& bytes);

// Table values of a frame: kbit/s and Hz (0 for reserved or free entries),
// bytes per frame at 1 kbit/s and 1 kHz, and the padding slot size.
uint16_t TableBitRate(const MPEGFrame& frame);
uint16_t TableSampleRate(const MPEGFrame& frame);
uint16_t LengthFactor(const MPEGFrame& frame);
uint16_t PaddingBytes(const MPEGFrame& frame);

// Frame length in bytes: truncate(LengthFactor x bit rate x 1000 / sample
// rate) plus the padding; 0 when the tables give no rate.
uint16_t FrameBytes(const MPEGFrame& frame);

// Offset of a Xing or VBRI header from the start of the frame.
size_t VBRHeaderOffset(const MPEGFrame& frame);

// Looks for "Xing" or "VBRI" at `offset` of `block`; all zero and empty when
// neither is there (or the header would not fit in the block).
VBRData LocateVBRHeader(std::span<const uint8_t> block, size_t offset);

// Searches `block` for the first frame whose header is followed, one frame
// length later and still inside the block, by another valid header. `frame`
// is cleared first and holds the confirmed frame (Found, BlockOffset,
// FrameLength set) when there is one; `vbrHeader` is set only then. Returns
// frame.Found.
bool LocateFrame(MpegBlock block, MPEGFrame& frame, VBRData& vbrHeader);

// The loudness figures of the LAME tag that follows a "Xing" or "Info" header
// at `offset` of `frame` (the bytes of a first frame from its header on):
// where the tag lies follows from the header's flags; its encoder string must
// begin "LAME" (or "Lavc": ffmpeg's MP3 writer lays its tag out the same way). The peak is
// fixed point with 1 << 23 as full scale, 0 when unknown; the radio field (name code 1) gives the
// track gain and the audiophile field (name code 2) the album gain, each
// ignored when its originator is 0. Empty when there is no such tag or it
// does not fit in `frame`.
TReplayGain LocateLameReplayGain(std::span<const uint8_t> frame, size_t offset);

// The encoder signature in a block that ends at the end of the audio,
// searched backwards from the block's last 8 bytes over at most `limit` + 1
// positions: "LAME" and the 4 bytes after it, or "GOGO"; empty when neither.
std::string LocateEncoderMark(MpegBlock block, int64_t limit);

class TMpegAudioInfo {
public:
    TMpegAudioInfo() { Reset(); }

    // Reads both tags, then the frame blocks, through one open file. True when
    // every file operation went through; whether the file is usable MPEG audio
    // is Valid. A file shorter than the end block still keeps its frame and
    // tags (and may be Valid) with false here.
    bool Read(const std::string& fileName);
    // The same over any source.
    bool Read(ByteSource& source);
    void Reset();

    int64_t FileSize() const { return fileSize_; }
    // "LAME" and the four characters after it, or "GOGO", found near the end
    // of the audio when the first frame has no VBR header; else empty.
    const std::string& EncoderMark() const { return encoderMark_; }
    const VBRData& VBRHeader() const { return vbrHeader_; }
    const MPEGFrame& FirstFrame() const { return firstFrame_; }
    const TId3v1Tag& ID3v1Tag() const { return id3v1Tag_; }
    const TId3v2Tag& ID3v2Tag() const { return id3v2Tag_; }
    // The APE tag at the end; read only when the ID3v2 tag has no loudness
    // figures (else not Present).
    const TApeTag& APETag() const { return apeTag_; }
    // The LAME tag's figures in the first frame, when the frame was found
    // right after the ID3v2 tag.
    const TReplayGain& LameReplayGain() const { return lameGain_; }
    // The loudness figures of the first of these that has any: the ID3v2
    // tag's TXXX frames, the APE tag, the LAME tag.
    const TReplayGain& ReplayGain() const { return replayGain_; }

    // Derived on each call.
    // A frame was found, 8 <= BitRate <= 448 and Duration >= 0.1 s.
    bool Valid() const;
    // kbit/s: from the VBR header's counts when it has frames, else the table.
    uint16_t BitRate() const;
    // Hz.
    uint16_t SampleRate() const;
    // Seconds, never negative.
    double Duration() const;
    // "Stereo", "Joint Stereo", "Dual Channel", "Mono" or "Unknown".
    std::string ChannelMode() const;
    // Version and layer of the first frame, as "MPEG-1 Layer 3", "MPEG-2
    // Layer 2" or "MPEG-2.5 Layer 3"; empty when no frame was found.
    std::string Codec() const;

private:
    bool readAudio(ByteSource& source);
    bool hasVbrFrames() const;

    int64_t fileSize_;
    std::string encoderMark_;
    VBRData vbrHeader_;
    MPEGFrame firstFrame_;
    TId3v1Tag id3v1Tag_;
    TId3v2Tag id3v2Tag_;
    TApeTag apeTag_;
    TReplayGain lameGain_;
    TReplayGain replayGain_;
};

} // namespace cadenzo::mediainfo
