#include "MpegAudioInfo.h"

#include "TextCodec.h"
#include "cadenzo/MpegBitrates.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace cadenzo::mediainfo {

namespace {

constexpr uint8_t kVersionReserved = 1;
constexpr uint8_t kVersionMpeg1 = 3;
constexpr uint8_t kLayerReserved = 0;
constexpr uint8_t kLayerI = 3;
constexpr uint8_t kBitRateFree = 0;
constexpr uint8_t kBitRateBad = 15;
constexpr uint8_t kSampleRateReserved = 3;
constexpr uint8_t kEmphasisReserved = 2;
constexpr uint8_t kChannelModeMono = 3;

// Hz by version bits and sample rate index.
constexpr uint16_t kSampleRates[4][4] = {
    {11025, 12000, 8000, 0},
    {0, 0, 0, 0},
    {22050, 24000, 16000, 0},
    {44100, 48000, 32000, 0},
};

// Bytes per frame at 1 kbit/s and 1 kHz, by layer bits, for MPEG 1 and for
// the other versions. A Layer I frame holds 384 samples in every version, so
// its factor is 48 for MPEG 2 and 2.5 too; half that would measure every such
// frame at half its length and never confirm the next header.
constexpr uint16_t kLengthFactorMpeg1[4] = {144, 144, 144, 48};
constexpr uint16_t kLengthFactorOther[4] = {72, 72, 144, 48};

constexpr uint16_t kLayerIPaddingBytes = 4;
constexpr uint16_t kOtherPaddingBytes = 1;

// Where a Xing or VBRI header sits after the frame start (side information
// size plus the 4 header bytes).
constexpr size_t kVbrOffsetMpeg1Mono = 21;
constexpr size_t kVbrOffsetMpeg1 = 36;
constexpr size_t kVbrOffsetOtherMono = 13;
constexpr size_t kVbrOffsetOther = 21;

// Parts of a Xing header read at fixed offsets (its flags word is ignored).
constexpr size_t kXingFramesAt = 8;
constexpr size_t kXingBytesAt = 12;
constexpr size_t kXingQualityAt = 119;
constexpr size_t kXingEncoderAt = 120;
constexpr size_t kXingEncoderBytes = 8;
constexpr size_t kXingBytes = kXingEncoderAt + kXingEncoderBytes;
// ... and of a VBRI header.
constexpr size_t kVbriQualityAt = 9;
constexpr size_t kVbriBytesAt = 10;
constexpr size_t kVbriFramesAt = 14;
constexpr size_t kVbriBytes = kVbriFramesAt + 4;

// The LAME tag after a Xing or Info header: the header's flags say which of
// its optional fields (frame count, byte count, table of contents, quality)
// are stored, and the tag follows them.
constexpr size_t kXingFlagsAt = 4;
constexpr size_t kXingFixedBytes = 8;
constexpr uint32_t kXingHasFrames = 0x1;
constexpr uint32_t kXingHasBytes = 0x2;
constexpr uint32_t kXingHasToc = 0x4;
constexpr uint32_t kXingHasQuality = 0x8;
constexpr size_t kXingTocBytes = 100;
constexpr size_t kLamePeakAt = 11;
constexpr size_t kLameRadioGainAt = 15;
constexpr size_t kLameAudiophileGainAt = 17;
constexpr size_t kLameGainFieldsEnd = kLameAudiophileGainAt + 2;
// A replay gain field: name code (3 bits), originator (3 bits), sign, and
// the gain in tenths of a dB (9 bits).
constexpr uint16_t kLameNameRadio = 1;
constexpr uint16_t kLameNameAudiophile = 2;
constexpr double kLameTenthsPerDb = 10.0;
// The peak is stored as an unsigned fixed-point number, 1 << 23 being full
// scale: lame 3.100 writes 0x003CFC54 (0.4764) for a file whose decoded
// highest sample is 0.47644 (mpg123, sox stats), not the float some
// descriptions of the tag give.
constexpr double kLamePeakFullScale = double(1u << 23);

// The encoder signature is looked for backwards from the block's last 8 bytes.
constexpr size_t kEncoderMarkBytes = 8;
constexpr int64_t kEncoderMarkLast = int64_t(kMpegBlockBytes - kEncoderMarkBytes);
// At most this many frames' worth of positions are searched for it.
constexpr int64_t kEncoderMarkFrames = 5;

constexpr uint16_t kMinValidBitRate = 8;
constexpr uint16_t kMaxValidBitRate = 448;
constexpr double kMinValidSeconds = 0.1;

constexpr std::string_view kChannelModes[] = {"Stereo", "Joint Stereo", "Dual Channel", "Mono",
                                              "Unknown"};

// Reset values that read as "nothing known": reserved version and sample
// rate, emphasis 2, and mode values outside the 2-bit range.
constexpr uint8_t kResetChannelMode = 4;
constexpr uint8_t kResetModeExtension = 4;

bool hasMarker(std::span<const uint8_t> block, size_t at, const char (&marker)[5]) {
    return std::memcmp(block.data() + at, marker, 4) == 0;
}

int32_t loadI32BE(const uint8_t* p) {
    return static_cast<int32_t>(loadU32BE(p));
}

} // namespace

bool HeaderBytesValid(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return b0 == 0xFF && (b1 & 0xE0) == 0xE0 && ((b1 >> 3) & 3) != kVersionReserved &&
           ((b1 >> 1) & 3) != kLayerReserved && (b2 >> 4) != kBitRateBad &&
           (b2 >> 4) != kBitRateFree && ((b2 >> 2) & 3) != kSampleRateReserved &&
           (b3 & 3) != kEmphasisReserved;
}

MPEGFrame DecodeFrameHeader(const std::array<uint8_t, 4>& bytes) {
    MPEGFrame f;
    f.HeaderBytes = bytes;
    f.VersionBits = (bytes[1] >> 3) & 3;
    f.LayerBits = (bytes[1] >> 1) & 3;
    f.CrcProtected = (bytes[1] & 1) == 0;
    f.BitRateIndex = bytes[2] >> 4;
    f.SampleRateIndex = (bytes[2] >> 2) & 3;
    f.PaddingFlag = (bytes[2] & 2) != 0;
    f.PrivateFlag = (bytes[2] & 1) != 0;
    f.ChannelModeBits = bytes[3] >> 6;
    f.ModeExtensionBits = (bytes[3] >> 4) & 3;
    f.CopyrightFlag = (bytes[3] & 8) != 0;
    f.OriginalFlag = (bytes[3] & 4) != 0;
    f.EmphasisBits = bytes[3] & 3;
    return f;
}

uint16_t TableBitRate(const MPEGFrame& frame) {
    if (frame.VersionBits > 3 || frame.LayerBits > 3 || frame.BitRateIndex > 15) {
        return 0;
    }
    // MPEG 2.5 shares the MPEG 2 rates; the reserved version and layer have
    // none.
    if (frame.VersionBits == kVersionReserved || frame.LayerBits == kLayerReserved) {
        return 0;
    }
    return mpeg::bitrateKbps(frame.VersionBits == kVersionMpeg1, 4 - frame.LayerBits,
                             frame.BitRateIndex);
}

uint16_t TableSampleRate(const MPEGFrame& frame) {
    if (frame.VersionBits > 3 || frame.SampleRateIndex > 3) {
        return 0;
    }
    return kSampleRates[frame.VersionBits][frame.SampleRateIndex];
}

uint16_t LengthFactor(const MPEGFrame& frame) {
    const uint8_t layer = frame.LayerBits & 3;
    return frame.VersionBits == kVersionMpeg1 ? kLengthFactorMpeg1[layer]
                                              : kLengthFactorOther[layer];
}

uint16_t PaddingBytes(const MPEGFrame& frame) {
    if (!frame.PaddingFlag) {
        return 0;
    }
    return frame.LayerBits == kLayerI ? kLayerIPaddingBytes : kOtherPaddingBytes;
}

uint16_t FrameBytes(const MPEGFrame& frame) {
    const uint32_t bitRate = TableBitRate(frame);
    const uint32_t sampleRate = TableSampleRate(frame);
    if (bitRate == 0 || sampleRate == 0) {
        return 0;
    }
    const uint32_t product = uint32_t(LengthFactor(frame)) * bitRate * 1000u;
    const auto length = static_cast<uint32_t>(double(product) / double(sampleRate));
    return static_cast<uint16_t>(length + PaddingBytes(frame));
}

size_t VBRHeaderOffset(const MPEGFrame& frame) {
    const bool mono = frame.ChannelModeBits == kChannelModeMono;
    if (frame.VersionBits == kVersionMpeg1) {
        return mono ? kVbrOffsetMpeg1Mono : kVbrOffsetMpeg1;
    }
    return mono ? kVbrOffsetOtherMono : kVbrOffsetOther;
}

VBRData LocateVBRHeader(std::span<const uint8_t> block, size_t offset) {
    VBRData vbr;
    if (offset >= block.size()) {
        return vbr;
    }
    const size_t room = block.size() - offset;
    const uint8_t* p = block.data() + offset;
    if (room >= kXingBytes && hasMarker(block, offset, "Xing")) {
        vbr.Present = true;
        vbr.Marker = "Xing";
        vbr.FrameCount = loadI32BE(p + kXingFramesAt);
        vbr.ByteCount = loadI32BE(p + kXingBytesAt);
        vbr.Quality = p[kXingQualityAt];
        vbr.EncoderTag.assign(reinterpret_cast<const char*>(p + kXingEncoderAt), kXingEncoderBytes);
    } else if (room >= kVbriBytes && hasMarker(block, offset, "VBRI")) {
        vbr.Present = true;
        vbr.Marker = "VBRI";
        vbr.Quality = p[kVbriQualityAt];
        vbr.ByteCount = loadI32BE(p + kVbriBytesAt);
        vbr.FrameCount = loadI32BE(p + kVbriFramesAt);
    }
    return vbr;
}

bool LocateFrame(MpegBlock block, MPEGFrame& frame, VBRData& vbrHeader) {
    frame = MPEGFrame{};
    for (size_t i = 0; i <= kMpegBlockBytes - kFrameSearchTail; ++i) {
        if (!HeaderBytesValid(block[i], block[i + 1], block[i + 2], block[i + 3])) {
            continue;
        }
        frame = DecodeFrameHeader({block[i], block[i + 1], block[i + 2], block[i + 3]});
        const uint16_t length = FrameBytes(frame);
        // The following frame's header must lie wholly inside the block; one
        // that would run past it is not taken as confirmation.
        const size_t next = i + length;
        if (next + 4 > kMpegBlockBytes ||
            !HeaderBytesValid(block[next], block[next + 1], block[next + 2], block[next + 3])) {
            continue;
        }
        frame.Found = true;
        frame.BlockOffset = static_cast<int32_t>(i);
        frame.FrameLength = length;
        vbrHeader = LocateVBRHeader(block, i + VBRHeaderOffset(frame));
        return true;
    }
    return false;
}

namespace {

// One replay gain field of a LAME tag, when it is set and holds the kind its
// place is for. Checked on lame 3.100's --replaygain-accurate output: the
// radio field holds the gain lame prints ("ReplayGain: -9.2dB" is stored as
// name 1, originator 3, sign set, 92). Its reference is ReplayGain's first
// one, 89 dB, which the REPLAYGAIN_* tags share: on stereo 44.1 kHz pink
// noise (at two levels) and a 1 kHz tone lame's figure came within 0.6 dB of
// ffmpeg's replaygain filter (the same 89 dB measure), so it is taken as it
// is. An EBU R128 measure against -18 LUFS (ffmpeg's ebur128 filter) gave
// 4.3 to 4.4 dB less on those synthetic signals; that is the difference of
// the two measures, not of their reference, which the later one defines as
// the same level.
std::optional<double> lameGainField(const uint8_t* p, uint16_t nameCode) {
    const uint16_t field = uint16_t((p[0] << 8) | p[1]);
    const uint16_t name = field >> 13;
    const uint16_t originator = (field >> 10) & 7;
    const bool negative = (field >> 9) & 1;
    const uint16_t tenths = field & 0x1FF;
    if (name != nameCode || originator == 0) {
        return std::nullopt;
    }
    const double db = tenths / kLameTenthsPerDb;
    if (db > kMaxGainDb) {
        return std::nullopt; // 9 bits reach 51.1 dB
    }
    return negative ? -db : db;
}

} // namespace

TReplayGain LocateLameReplayGain(std::span<const uint8_t> frame, size_t offset) {
    TReplayGain gain;
    if (offset > frame.size() || frame.size() - offset < kXingFixedBytes ||
        !(hasMarker(frame, offset, "Xing") || hasMarker(frame, offset, "Info"))) {
        return gain;
    }
    const uint32_t flags = loadU32BE(frame.data() + offset + kXingFlagsAt);
    size_t at = offset + kXingFixedBytes;
    at += (flags & kXingHasFrames) ? 4 : 0;
    at += (flags & kXingHasBytes) ? 4 : 0;
    at += (flags & kXingHasToc) ? kXingTocBytes : 0;
    at += (flags & kXingHasQuality) ? 4 : 0;
    if (at > frame.size() || frame.size() - at < kLameGainFieldsEnd) {
        return gain;
    }
    if (!hasMarker(frame, at, "LAME") && !hasMarker(frame, at, "Lavc")) {
        return gain;
    }
    const uint8_t* lame = frame.data() + at;
    const uint32_t peak = loadU32BE(lame + kLamePeakAt);
    if (peak != 0) {
        gain.TrackPeak = double(peak) / kLamePeakFullScale;
    }
    gain.TrackGainDb = lameGainField(lame + kLameRadioGainAt, kLameNameRadio);
    gain.AlbumGainDb = lameGainField(lame + kLameAudiophileGainAt, kLameNameAudiophile);
    return gain;
}

std::string LocateEncoderMark(MpegBlock block, int64_t limit) {
    const int64_t last = std::min(limit, kEncoderMarkLast);
    for (int64_t k = 0; k <= last; ++k) {
        const auto s = static_cast<size_t>(kEncoderMarkLast - k);
        if (hasMarker(block, s, "LAME")) {
            return std::string(reinterpret_cast<const char*>(block.data() + s), kEncoderMarkBytes);
        }
        if (hasMarker(block, s, "GOGO")) {
            return "GOGO";
        }
    }
    return {};
}

void TMpegAudioInfo::Reset() {
    fileSize_ = 0;
    encoderMark_.clear();
    vbrHeader_ = VBRData{};
    firstFrame_ = MPEGFrame{};
    firstFrame_.VersionBits = kVersionReserved;
    firstFrame_.SampleRateIndex = kSampleRateReserved;
    firstFrame_.ChannelModeBits = kResetChannelMode;
    firstFrame_.ModeExtensionBits = kResetModeExtension;
    firstFrame_.EmphasisBits = kEmphasisReserved;
    id3v1Tag_.Reset();
    id3v2Tag_.Reset();
    apeTag_.Reset();
    lameGain_ = TReplayGain{};
    replayGain_ = TReplayGain{};
}

bool TMpegAudioInfo::Read(const std::string& fileName) {
    Reset();
    const std::unique_ptr<FileSource> source = FileSource::open(fileName);
    return source && Read(*source);
}

bool TMpegAudioInfo::Read(ByteSource& source) {
    Reset();
    // The ID3v1 tag is only read when the ID3v2 read went through.
    const bool result = id3v2Tag_.Read(source) && id3v1Tag_.Read(source) && readAudio(source);
    if (!firstFrame_.Found) {
        Reset();
        return result;
    }
    replayGain_ = id3v2Tag_.ReplayGain();
    if (replayGain_.Empty()) {
        apeTag_.Read(source);
        replayGain_ = apeTag_.ReplayGain().Empty() ? lameGain_ : apeTag_.ReplayGain();
    }
    return result;
}

// Searches the start of the audio, then the middle of the file, for the first
// frame, and the end of the audio for an encoder signature. False only when
// the file is too short for the end block; what was found before stays.
bool TMpegAudioInfo::readAudio(ByteSource& source) {
    fileSize_ = source.size();
    const int64_t audioStart = id3v2Tag_.TagSize();
    std::array<uint8_t, kMpegBlockBytes> block{};

    const size_t got = source.readAt(audioStart, block.data(), block.size());
    LocateFrame(block, firstFrame_, vbrHeader_);
    if (firstFrame_.Found) {
        lameGain_ = LocateLameReplayGain(
            std::span<const uint8_t>(block).subspan(size_t(firstFrame_.BlockOffset)),
            VBRHeaderOffset(firstFrame_));
    }
    if (!firstFrame_.Found && got == kMpegBlockBytes) {
        // Junk before the audio: try the middle of the file, where frames are
        // all but certain. The offset is taken from the file start.
        block.fill(0);
        source.readAt((fileSize_ - audioStart) / 2, block.data(), block.size());
        LocateFrame(block, firstFrame_, vbrHeader_);
    }

    if (firstFrame_.Found && !vbrHeader_.Present) {
        const int64_t endBlockAt =
            fileSize_ - int64_t(kMpegBlockBytes) - (id3v1Tag_.Present() ? TId3v1Tag::kTagBytes : 0);
        if (endBlockAt < 0) {
            return false;
        }
        block.fill(0);
        source.readAt(endBlockAt, block.data(), block.size());
        encoderMark_ =
            legacyToUtf8(LocateEncoderMark(block, kEncoderMarkFrames * firstFrame_.FrameLength));
    }
    return true;
}

bool TMpegAudioInfo::hasVbrFrames() const {
    return vbrHeader_.Present && vbrHeader_.FrameCount > 0;
}

uint16_t TMpegAudioInfo::SampleRate() const {
    return TableSampleRate(firstFrame_);
}

uint16_t TMpegAudioInfo::BitRate() const {
    if (!hasVbrFrames()) {
        return TableBitRate(firstFrame_);
    }
    const double bytesPerFrame =
        double(vbrHeader_.ByteCount) / double(vbrHeader_.FrameCount) - PaddingBytes(firstFrame_);
    const double kbits =
        std::nearbyint(bytesPerFrame * SampleRate() / LengthFactor(firstFrame_) / 1000.0);
    // A damaged header can state any counts: out-of-range rates saturate
    // rather than wrap, so they can never pass as a plausible rate.
    return static_cast<uint16_t>(std::clamp(kbits, 0.0, 65535.0));
}

double TMpegAudioInfo::Duration() const {
    if (!firstFrame_.Found) {
        return 0.0;
    }
    if (hasVbrFrames()) {
        const uint16_t sampleRate = SampleRate();
        if (sampleRate == 0) {
            return 0.0;
        }
        const int64_t samples = int64_t(LengthFactor(firstFrame_)) * vbrHeader_.FrameCount * 8;
        return double(samples) / sampleRate;
    }
    const uint16_t bitRate = TableBitRate(firstFrame_);
    if (bitRate == 0) {
        return 0.0;
    }
    const int64_t audioBytes = fileSize_ - id3v2Tag_.TagSize() -
                               (id3v1Tag_.Present() ? TId3v1Tag::kTagBytes : 0) -
                               firstFrame_.BlockOffset;
    // A frame confirmed by bytes of the ID3v1 tag can leave less than nothing.
    if (audioBytes <= 0) {
        return 0.0;
    }
    return double(audioBytes) / bitRate / 1000.0 * 8.0;
}

bool TMpegAudioInfo::Valid() const {
    const uint16_t bitRate = BitRate();
    return firstFrame_.Found && bitRate >= kMinValidBitRate && bitRate <= kMaxValidBitRate &&
           Duration() >= kMinValidSeconds;
}

std::string TMpegAudioInfo::ChannelMode() const {
    const size_t mode = std::min<size_t>(firstFrame_.ChannelModeBits, std::size(kChannelModes) - 1);
    return std::string(kChannelModes[mode]);
}

std::string TMpegAudioInfo::Codec() const {
    // Indexed by the version and layer bits; the reserved values never pass
    // the header check that finds a frame.
    static constexpr const char* kVersions[4] = {"MPEG-2.5", "", "MPEG-2", "MPEG-1"};
    static constexpr const char* kLayers[4] = {"", "3", "2", "1"};
    if (!firstFrame_.Found || firstFrame_.VersionBits > 3 || firstFrame_.LayerBits > 3) {
        return {};
    }
    return std::string(kVersions[firstFrame_.VersionBits]) + " Layer " +
           kLayers[firstFrame_.LayerBits];
}

} // namespace cadenzo::mediainfo
