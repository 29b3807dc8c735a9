// libmpg123 decoding MPEG audio frames that we found ourselves, one whole
// frame at a time. The frame finder (MpegAudioDecoder.cpp) decides where the
// frames are, which to skip past damage and how much of the start and end to
// trim; the library only decodes what it is fed. Its own resync, read-ahead,
// gapless trim and information-frame parsing are off, so those decisions stay
// in one place and each frame fed gives that frame's samples at once.
//
// libmpg123 is linked: the sound libraries the engine already needs load it
// anyway, so it costs next to nothing at start-up, unlike libavcodec.
//
// Threads: one at a time, like the decoder that owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct mpg123_handle_struct;

namespace cadenzo::engine {

class Mpg123Frames {
public:
    Mpg123Frames() = default;
    ~Mpg123Frames();
    Mpg123Frames(const Mpg123Frames&) = delete;
    Mpg123Frames& operator=(const Mpg123Frames&) = delete;

    // Prepares for frames of `rate` and `channels` (1 or 2), decoded to
    // 16-bit interleaved samples in the same channels. False when the
    // library refuses (out of memory, a rate it does not know).
    bool open(long rate, int channels);
    // Forgets everything decoded so far (the bit reservoir, the synthesis
    // filter's history), as at the start of a stream: before a seek.
    void reset();
    // Decodes one whole frame (header included) and appends its samples to
    // `out`. Returns the frames appended: 0 when the library could not
    // decode it (it is then reset, so the next frame starts cleanly), -1
    // when it failed hard.
    int decode(const uint8_t* frame, size_t size, std::vector<int16_t>& out);

private:
    mpg123_handle_struct* handle_ = nullptr;
    int channels_ = 2;
};

} // namespace cadenzo::engine
