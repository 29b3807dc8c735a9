// A libavcodec audio decoder fed one packet at a time, giving 16-bit
// interleaved frames. Used by the Ogg Vorbis decoder (which finds the packets
// itself) and by the WMA add-on. libavcodec comes through AvLibraries.h (the
// first decoder opened loads it); when it cannot be loaded, `open` fails and
// the stream is refused with BASS_ERROR_CODEC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVCodecParameters;

namespace cadenzo::engine {

struct AvCodecApi;

class AvCodecAudio {
public:
    AvCodecAudio() = default;
    ~AvCodecAudio();
    AvCodecAudio(const AvCodecAudio&) = delete;
    AvCodecAudio& operator=(const AvCodecAudio&) = delete;

    // Opens the decoder for `codecId` (an AVCodecID), single-threaded.
    // `outChannels` is the channel count the output is converted to.
    bool open(int codecId, int rate, int channels, const uint8_t* extradata, size_t extradataSize,
              int outChannels);
    // Opens from a demuxer's stream parameters.
    bool open(const AVCodecParameters* parameters, int outChannels);

    // Decodes one packet. Decoded frames are appended to `out` as 16-bit
    // interleaved samples in outChannels; returns the number of frames
    // appended, or -1 when the decoder failed hard. `firstPts` receives the
    // packet timestamp of the first frame appended (the `pts` passed in for
    // one packet in, one frame out codecs), or INT64_MIN when none.
    int decode(const uint8_t* data, size_t size, int64_t pts, std::vector<int16_t>& out,
               int64_t* firstPts = nullptr);
    // Decodes an already filled packet (from a demuxer).
    int decodePacket(AVPacket* packet, std::vector<int16_t>& out, int64_t* firstPts = nullptr);
    void flush();

    int outChannels() const { return outChannels_; }

private:
    bool bindLibraries();
    int receive(std::vector<int16_t>& out, int64_t* firstPts);

    const AvCodecApi* av_ = nullptr;
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int outChannels_ = 2;
};

// Appends a decoded frame of any of the sample formats decoders give to `out`
// as 16-bit interleaved samples in `outChannels`: float rounded and clipped,
// wider integers cut to their top 16 bits (as WAV data is), extra channels
// mixed into mono or dropped, missing ones repeated.
void appendFrameAsS16(const AvCodecApi& av, const AVFrame* frame, int outChannels,
                      std::vector<int16_t>& out);

// Converts `frames` frames of planar or interleaved float to interleaved
// 16-bit with rounding and clipping.
void floatToS16(const float* const* planes, bool planar, int inChannels, size_t frames,
                int outChannels, int16_t* out);

} // namespace cadenzo::engine
