/*
 * Builds small audio files in memory, collects what the engine decodes or plays as 16-bit samples,
 * and measures those samples. Measurements work on one channel at a time: interleaved samples from
 * a decoding handle or a capture file are split into floats first, then searched for sound or
 * measured for pitch and level. Captured playback goes through SDL's disk driver, chosen by
 * process-wide environment variables, so a capture must be set up before the engine opens its
 * device and finished before its file is read.
 */
#include "EngineTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <kiss_fftr.h>
#include <unistd.h>

namespace enginetest {

using cadenzo::testing::putLittleEndian32;

std::vector<uint8_t> sineWav(uint32_t rate, uint16_t channels, int bits, double seconds,
                             double frequency, double amplitude) {
    const double w = 2 * M_PI * frequency / rate;
    return makeWav(rate, channels, bits, static_cast<size_t>(seconds * rate),
                   [&](size_t i, int) { return amplitude * std::sin(w * static_cast<double>(i)); });
}

std::vector<uint8_t> oggPage(uint32_t serial, uint8_t flags, int64_t granule, uint32_t sequence,
                             const std::vector<uint8_t>& packet) {
    std::vector<uint8_t> page{'O', 'g', 'g', 'S', 0, flags};
    // The cast to unsigned keeps the bytes of a negative granule intact: -1 becomes eight 0xFF
    // bytes.
    for (int i = 0; i < 8; ++i)
        page.push_back(static_cast<uint8_t>(static_cast<uint64_t>(granule) >> (8 * i)));
    putLittleEndian32(page, serial);
    putLittleEndian32(page, sequence);
    putLittleEndian32(page, 0); // checksum, filled in below
    page.push_back(1);
    // The page has a single lacing value, so the packet must be at most 254 bytes: 255 would say
    // that it continues in another segment, and a larger size loses its high bits here.
    page.push_back(static_cast<uint8_t>(packet.size()));
    page.insert(page.end(), packet.begin(), packet.end());
    // Ogg's checksum runs from the highest bit down, starts at zero, has no final inversion and
    // covers the whole page with its own field still zero.
    uint32_t crc = 0;
    for (uint8_t byte : page) {
        crc ^= static_cast<uint32_t>(byte) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    // The field starts at byte 22: 4 of magic, 1 version, 1 flags, 8 granule, 4 serial, 4
    // sequence.
    for (int i = 0; i < 4; ++i)
        page[22 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
    return page;
}

std::vector<uint8_t> makeModule() {
    // 1084 bytes are the 20 of the title, 31 sample headers of 30, 2 for song length and restart,
    // 128 orders and the 4 of the tag; the pattern and sample data follow in that order.
    std::vector<uint8_t> mod(1084, 0);
    std::memcpy(mod.data(), "cadenzo test", 12);
    // Sample 1: 64 words of a square wave, volume 64, looped over its length.
    uint8_t* s = mod.data() + 20;
    std::memcpy(s, "square", 6);
    s[22] = 0;
    s[23] = 32; // length in words
    s[24] = 0;  // finetune
    s[25] = 64; // volume
    s[26] = 0;
    s[27] = 0; // loop start
    s[28] = 0;
    s[29] = 32;   // loop length in words
    mod[950] = 2; // song length: two orders
    mod[951] = 127;
    mod[952] = 0; // order 0: pattern 0
    mod[953] = 0; // order 1: pattern 0
    std::memcpy(mod.data() + 1080, "M.K.", 4);
    // Pattern 0: a note on channel 0 in row 0 (sample 1, period 428).
    std::vector<uint8_t> pattern(64 * 4 * 4, 0);
    // The period is 0x1AC = 428, its top four bits in the low half of this byte. The sample number
    // is split between the high halves of bytes 0 and 2, here 0 and 1.
    pattern[0] = 0x01;
    pattern[1] = 0xAC;
    pattern[2] = 0x10;
    pattern[3] = 0x00;
    mod.insert(mod.end(), pattern.begin(), pattern.end());
    for (int i = 0; i < 64; ++i)
        mod.push_back(i < 32 ? 100 : static_cast<uint8_t>(-100));
    return mod;
}

std::string dataFile(const std::string& name) {
    return std::string(CADENZO_ENGINE_DATA_DIR) + "/" + name;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<int16_t> decodeAll(HSTREAM handle) {
    std::vector<int16_t> all;
    std::vector<int16_t> buffer(8192);
    for (;;) {
        // The count returned is in bytes, hence the halving below. End of data and an error both
        // stop the loop, and what was decoded until then is kept.
        int32_t got = BASS_ChannelGetData(handle, buffer.data(),
                                          static_cast<uint32_t>(buffer.size() * sizeof(int16_t)));
        if (got <= 0)
            break;
        all.insert(all.end(), buffer.begin(), buffer.begin() + got / 2);
    }
    return all;
}

std::vector<int16_t> readCapture(const std::string& path) {
    std::vector<uint8_t> bytes = readFile(path);
    // An odd last byte is dropped, and an unreadable file gives no samples.
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

std::vector<float> channelOf(const std::vector<int16_t>& stereo, int channel, int channels) {
    std::vector<float> out;
    out.reserve(stereo.size() / static_cast<size_t>(channels));
    for (size_t i = static_cast<size_t>(channel); i < stereo.size();
         i += static_cast<size_t>(channels))
        out.push_back(static_cast<float>(stereo[i]) / 32768.0f);
    return out;
}

// The span is half-open and includes quiet stretches between loud samples: 0, 0.5, 0, 0.5, 0 with
// threshold 0.1 gives first 1 and last 4.
Span activeSpan(const std::vector<float>& samples, float threshold) {
    Span span;
    bool found = false;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > threshold) {
            if (!found)
                span.first = i;
            found = true;
            span.last = i + 1;
        }
    }
    return span;
}

Tone measureTone(const std::vector<float>& samples, uint32_t rate) {
    constexpr int kSize = 8192;
    Tone tone;
    if (samples.size() < static_cast<size_t>(kSize))
        return tone;
    // The middle of the recording is measured, away from its start and end.
    size_t start = (samples.size() - kSize) / 2;
    kiss_fftr_cfg cfg = kiss_fftr_alloc(kSize, 0, nullptr, nullptr);
    std::vector<float> in(kSize);
    double windowSum = 0;
    for (int i = 0; i < kSize; ++i) {
        double w = 0.5 * (1 - std::cos(2 * M_PI * i / kSize));
        windowSum += w;
        in[static_cast<size_t>(i)] =
            static_cast<float>(samples[start + static_cast<size_t>(i)] * w);
    }
    std::vector<kiss_fft_cpx> out(kSize / 2 + 1);
    kiss_fftr(cfg, in.data(), out.data());
    kiss_fftr_free(cfg);
    size_t best = 1;
    double bestMag = 0;
    // Bin 0 is skipped so that a constant offset cannot win, which also keeps best - 1 valid
    // below.
    for (size_t k = 1; k < out.size(); ++k) {
        double m = std::hypot(out[k].r, out[k].i);
        if (m > bestMag) {
            bestMag = m;
            best = k;
        }
    }
    // Interpolate between the neighbouring bins for the frequency; the
    // amplitude sums the energy of the peak's bins (the window spreads it).
    double a = std::hypot(out[best - 1].r, out[best - 1].i);
    double c = best + 1 < out.size() ? std::hypot(out[best + 1].r, out[best + 1].i) : 0;
    double offset = (c - a) / (a + bestMag + c);
    tone.frequency = (static_cast<double>(best) + offset) * rate / kSize;
    double energy = 0;
    for (size_t k = best > 3 ? best - 3 : 1; k <= best + 3 && k < out.size(); ++k)
        energy += out[k].r * out[k].r + out[k].i * out[k].i;
    // Hann window: energy sum = (A * sum(w) / 2)^2 * 1.5.
    tone.amplitude = 2 * std::sqrt(energy / 1.5) / windowSum;
    return tone;
}

double rms(const std::vector<float>& samples, size_t first, size_t last) {
    last = std::min(last, samples.size());
    if (last <= first)
        return 0;
    double sum = 0;
    for (size_t i = first; i < last; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(last - first));
}

// Correlates the range with one frequency. Combining the sine and cosine sums makes the result
// independent of phase; a range of whole periods gives the cleanest value.
double amplitudeAt(const std::vector<float>& samples, size_t first, size_t last, double frequency,
                   uint32_t rate) {
    last = std::min(last, samples.size());
    if (last <= first)
        return 0;
    double re = 0, im = 0;
    const double w = 2 * M_PI * frequency / rate;
    for (size_t i = first; i < last; ++i) {
        re += samples[i] * std::cos(w * static_cast<double>(i));
        im += samples[i] * std::sin(w * static_cast<double>(i));
    }
    return 2 * std::hypot(re, im) / static_cast<double>(last - first);
}

DiskCapture::DiskCapture() {
    char name[] = "/tmp/cadenzo-capture-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0)
        close(fd);
    path_ = name;
    // Both variables must be set before BASS_Init, which opens the output.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
    initialised_ = BASS_Init(-1, kRate, 0, nullptr) != 0;
}

DiskCapture::~DiskCapture() {
    BASS_Free();
    std::remove(path_.c_str());
    // Later devices in this process get the dummy driver, whatever was set before the capture.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

std::vector<int16_t> DiskCapture::finish() {
    // Closing the device first ends the writing, so the file is complete when read.
    BASS_Free();
    initialised_ = false;
    return readCapture(path_);
}

} // namespace enginetest
