// Helpers for the engine tests: WAV files built in memory, waiting for
// conditions, capturing what SDL's disk driver wrote, and measuring tones.
#pragma once

#include "CadenzoEngine.h"
#include "Waiting.h"
#include "WavFile.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace enginetest {

constexpr uint32_t kRate = 44100;

// A WAV file in memory. bits: 8 (unsigned), 16, 24, 32 (integer) or -32
// (float). `sample(frame, channel)` gives values in [-1, 1].
inline std::vector<uint8_t> makeWav(uint32_t rate, uint16_t channels, int bits, size_t frames,
                                    const std::function<double(size_t, int)>& sample) {
    return cadenzo::testing::makeWav({rate, channels, bits}, frames, sample);
}
// A sine of `frequency` Hz at `amplitude` (1 = full scale) in every channel.
std::vector<uint8_t> sineWav(uint32_t rate, uint16_t channels, int bits, double seconds,
                             double frequency, double amplitude);

// One Ogg page holding one packet (under 255 bytes), with its checksum.
std::vector<uint8_t> oggPage(uint32_t serial, uint8_t flags, int64_t granule, uint32_t sequence,
                             const std::vector<uint8_t>& packet);

// A four-channel module built in memory: one square-wave sample struck on
// channel 0 in row 0, two orders of one 64-row pattern (15.36 s at the
// default speed and tempo).
std::vector<uint8_t> makeModule();

using cadenzo::testing::waitUntil;

std::string dataFile(const std::string& name);
std::vector<uint8_t> readFile(const std::string& path);

// Decodes a whole decode-only channel's data.
std::vector<int16_t> decodeAll(HSTREAM handle);

// Reads the raw 16-bit stereo file SDL's disk driver wrote.
std::vector<int16_t> readCapture(const std::string& path);

// One channel of interleaved stereo samples, scaled to [-1, 1].
std::vector<float> channelOf(const std::vector<int16_t>& stereo, int channel, int channels = 2);

// Frames [first, last) where the signal's magnitude passes `threshold`; both
// 0 when it never does.
struct Span {
    size_t first = 0;
    size_t last = 0;
    size_t length() const { return last - first; }
};
Span activeSpan(const std::vector<float>& samples, float threshold);

// Peak of a spectrum of `samples` (Hann-windowed FFT of 8192 points from the
// middle): its frequency and the sine amplitude it stands for.
struct Tone {
    double frequency = 0;
    double amplitude = 0;
};
Tone measureTone(const std::vector<float>& samples, uint32_t rate);

// Root mean square of samples [first, last).
double rms(const std::vector<float>& samples, size_t first, size_t last);

// Amplitude of the component at `frequency` in samples [first, last).
double amplitudeAt(const std::vector<float>& samples, size_t first, size_t last, double frequency,
                   uint32_t rate);

// Plays through SDL's disk driver into a fresh temporary file for the life of
// the object: sets the environment and initialises the engine; `finish()`
// frees the engine and returns what was written.
class DiskCapture {
public:
    DiskCapture();
    ~DiskCapture();
    bool initialised() const { return initialised_; }
    std::vector<int16_t> finish();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool initialised_ = false;
};

} // namespace enginetest
