// MPEG audio frame headers (MPEG 1, 2 and 2.5, layers I to III) and the
// encoder's information frame (Xing/Info with the encoder's delay and
// padding, or VBRI) that may open a stream.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cadenzo::engine {

struct MpegFrameHeader {
    int version = 0; // 10 = MPEG 1, 20 = MPEG 2, 25 = MPEG 2.5
    int layer = 0;   // 1, 2 or 3
    int bitrateKbps = 0;
    int sampleRate = 0;
    int channels = 0;
    int frameBytes = 0; // whole frame, header included
    int samplesPerFrame = 0;
    int sideInfoBytes = 0; // layer III side information after the header (and CRC)
    bool crc = false;
};

// Parses 4 header bytes; false for anything that is not a usable frame
// header (free-format bit rates included).
bool parseMpegFrameHeader(const uint8_t* bytes, MpegFrameHeader& header);

// Two headers belong to one stream when version, layer and rate agree.
bool sameMpegStream(const MpegFrameHeader& a, const MpegFrameHeader& b);

struct MpegInfoFrame {
    bool present = false;      // the frame is an information frame, not audio
    int64_t frames = -1;       // audio frames in the stream, -1 when not given
    int64_t bytes = -1;        // bytes from this frame to the end of the audio, -1 when not given
    bool constantRate = false; // marked as a constant bit rate stream ("Info")
    bool hasEncoderDelay = false;
    int encoderDelay = 0;   // samples the encoder put before the audio
    int encoderPadding = 0; // samples it added at the end
};

// Looks for an information frame in `frame` (`size` bytes, a whole frame
// whose header is `header`).
MpegInfoFrame parseMpegInfoFrame(const uint8_t* frame, size_t size, const MpegFrameHeader& header);

// Size of the frames of `header`'s stream at its lowest and highest bit rate
// (without padding).
int minMpegFrameBytes(const MpegFrameHeader& header);
int maxMpegFrameBytes(const MpegFrameHeader& header);

} // namespace cadenzo::engine
