/*
 * Three effects that change interleaved stereo float blocks in place, each made by createEffect()
 * for one sample rate and driven through the Effect interface. setParameters() checks a whole
 * parameter block before storing it, so a rejected one leaves the old sound running. process()
 * carries filter memory and delay lines from one block to the next, so blocks must come in playing
 * order. Nothing here locks: setParameters() and process() share plain fields and must not
 * overlap.
 */
#include "core/Effects.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace cadenzo::engine {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Peaking equaliser band: the biquad of the well-known audio equaliser
// cookbook, bandwidth given in semitones (12 to the octave).
class ParamEq final : public Effect {
public:
    explicit ParamEq(uint32_t rate) : rate_(rate) { update(); }
    uint32_t type() const override { return BASS_FX_PARAMEQ; }

    bool setParameters(const void* p) override {
        BASS_FXPARAMEQ v = *static_cast<const BASS_FXPARAMEQ*>(p);
        // Each range is written as a negated "inside" test so that a NaN, which fails every
        // comparison, is rejected too.
        if (!(v.center >= 80 && v.center <= 16000) || !(v.bandwidth >= 1 && v.bandwidth <= 36) ||
            !(v.gain >= -15 && v.gain <= 15))
            return false;
        params_ = v;
        // Only the coefficients change; the filter memory is kept, so the sound runs on from where
        // it was.
        update();
        return true;
    }
    void getParameters(void* p) const override { *static_cast<BASS_FXPARAMEQ*>(p) = params_; }

    void process(float* x, size_t count) override {
        for (size_t i = 0; i < count; ++i) {
            for (int c = 0; c < 2; ++c) {
                double in = x[2 * i + c];
                // The output comes first because both memories are updated from it, and z1_ must
                // take the old z2_ before that is overwritten.
                double out = b0_ * in + z1_[c];
                z1_[c] = b1_ * in - a1_ * out + z2_[c];
                z2_[c] = b2_ * in - a2_ * out;
                x[2 * i + c] = static_cast<float>(out);
            }
        }
    }

private:
    // Turns the parameters into coefficients. The limit on the centre applies here only: at a rate
    // of 22050, a centre of 16000 is filtered at 9922.5 while getParameters() still returns 16000.
    void update() {
        // A centre at or above the Nyquist frequency has no meaning for the
        // filter; it is kept just below.
        double f0 = std::min<double>(params_.center, 0.45 * rate_);
        double w0 = 2 * kPi * f0 / rate_;
        // This is the square root of the linear gain, since the peak reaches a * a: 12 dB gives
        // about 2 here and 4 at the centre. At 0 dB it is 1, which makes the b and a coefficients
        // match and the band pass unchanged.
        double a = std::pow(10.0, params_.gain / 40.0);
        double octaves = params_.bandwidth / 12.0;
        double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2 * octaves * w0 / std::sin(w0));
        // Every coefficient is divided by a0, so process() can leave it out.
        double a0 = 1 + alpha / a;
        b0_ = (1 + alpha * a) / a0;
        b1_ = -2 * std::cos(w0) / a0;
        b2_ = (1 - alpha * a) / a0;
        a1_ = -2 * std::cos(w0) / a0;
        a2_ = (1 - alpha / a) / a0;
    }

    uint32_t rate_;
    BASS_FXPARAMEQ params_{8000, 12, 0};
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double z1_[2] = {0, 0};
    double z2_[2] = {0, 0};
};

// Echo: one delay line per side; the delayed signal is fed back into the
// line (into the other side's line with pan delay) and mixed with the dry
// signal by the wet/dry percentage.
class Echo final : public Effect {
public:
    explicit Echo(uint32_t rate) : rate_(rate) {
        // The extra slot lets the longest delay fit: at 44100 the line has 88201 slots and 2000 ms
        // is 88200 frames back.
        size_t max = static_cast<size_t>(rate) * 2 + 1; // 2000 ms
        line_[0].assign(max, 0.0f);
        line_[1].assign(max, 0.0f);
    }
    uint32_t type() const override { return BASS_FX_ECHO; }

    bool setParameters(const void* p) override {
        BASS_FXECHO v = *static_cast<const BASS_FXECHO*>(p);
        if (!(v.wetDryMix >= 0 && v.wetDryMix <= 100) || !(v.feedback >= 0 && v.feedback <= 100) ||
            !(v.leftDelay >= 1 && v.leftDelay <= 2000) ||
            !(v.rightDelay >= 1 && v.rightDelay <= 2000))
            return false;
        params_ = v;
        // Nothing is derived here because process() reads the parameters at each block; a new
        // delay picks up sound already in the lines.
        return true;
    }
    void getParameters(void* p) const override { *static_cast<BASS_FXECHO*>(p) = params_; }

    void process(float* x, size_t count) override {
        const size_t size = line_[0].size();
        size_t delay[2] = {delayFrames(params_.leftDelay), delayFrames(params_.rightDelay)};
        float wet = params_.wetDryMix / 100.0f;
        float feedback = params_.feedback / 100.0f;
        bool cross = params_.panDelay != 0;
        for (size_t i = 0; i < count; ++i) {
            // Both sides are read before the feedback is formed, as with pan delay each line needs
            // the other's sample. Adding the size first keeps the unsigned index from wrapping
            // below zero.
            float delayed[2];
            for (int c = 0; c < 2; ++c)
                delayed[c] = line_[c][(pos_ + size - delay[c]) % size];
            for (int c = 0; c < 2; ++c) {
                float back = delayed[cross ? 1 - c : c];
                float in = x[2 * i + c];
                // The line takes the input before the wet/dry mix, so the mix does not affect how
                // repeats fade. With mix and feedback at 50 and no pan delay, a single 1.0 comes
                // out as 0.5, then 0.5 after one delay and 0.25 after two.
                line_[c][pos_] = in + back * feedback;
                x[2 * i + c] = in * (1 - wet) + delayed[c] * wet;
            }
            pos_ = (pos_ + 1) % size;
        }
    }

private:
    size_t delayFrames(float ms) const {
        size_t d = static_cast<size_t>(std::lround(ms * rate_ / 1000.0));
        // A delay of 0 or of the full size would both land on the slot about to be written, which
        // holds the oldest sample.
        return std::clamp<size_t>(d, 1, line_[0].size() - 1);
    }

    uint32_t rate_;
    BASS_FXECHO params_{50, 50, 500, 500, 0};
    std::vector<float> line_[2];
    size_t pos_ = 0;
};

// Reverb: parallel comb filters with damped feedback, then all-pass
// diffusers, per side. The comb gains make the tail fall by 60 dB in the
// reverb time; the damping shortens the high frequencies' decay by the
// high-frequency ratio. Output: the dry signal plus the reverberated one at
// the reverb mix level.
class Reverb final : public Effect {
public:
    explicit Reverb(uint32_t rate) : rate_(rate) {
        static const int kCombs[kCombCount] = {1116, 1188, 1277, 1356};
        static const int kAllpasses[kAllpassCount] = {556, 441};
        // The lengths are in frames at 44100 and are scaled to keep the same times: at 48000 the
        // first comb of side 0 gets 1215 slots. The added slot also keeps a line from being empty,
        // which the modulo in process() relies on.
        double scale = rate / 44100.0;
        for (int c = 0; c < 2; ++c) {
            // A small spread between the sides keeps the tail wide.
            int spread = c * 23;
            for (int i = 0; i < kCombCount; ++i)
                comb_[c][i].line.assign(static_cast<size_t>((kCombs[i] + spread) * scale) + 1,
                                        0.0f);
            for (int i = 0; i < kAllpassCount; ++i)
                allpass_[c][i].line.assign(
                    static_cast<size_t>((kAllpasses[i] + spread) * scale) + 1, 0.0f);
        }
        // Must follow the sizing of the lines, since the comb gains are computed from their
        // lengths.
        update();
    }
    uint32_t type() const override { return BASS_FX_REVERB; }

    bool setParameters(const void* p) override {
        BASS_FXREVERB v = *static_cast<const BASS_FXREVERB*>(p);
        if (!(v.inGain >= -96 && v.inGain <= 0) || !(v.reverbMix >= -96 && v.reverbMix <= 0) ||
            !(v.reverbTime >= 0.001f && v.reverbTime <= 3000) ||
            !(v.highFreqRTRatio >= 0.001f && v.highFreqRTRatio <= 0.999f))
            return false;
        params_ = v;
        update();
        return true;
    }
    void getParameters(void* p) const override { *static_cast<BASS_FXREVERB*>(p) = params_; }

    void process(float* x, size_t count) override {
        for (size_t i = 0; i < count; ++i) {
            for (int c = 0; c < 2; ++c) {
                float in = x[2 * i + c] * inGain_;
                float sum = 0;
                for (int k = 0; k < kCombCount; ++k) {
                    Comb& cb = comb_[c][k];
                    float out = cb.line[cb.pos];
                    // A one-pole low-pass inside the loop: highs lose a little more on each pass,
                    // so they die away sooner than lows.
                    cb.filter = out * (1 - damping_) + cb.filter * damping_;
                    cb.line[cb.pos] = in + cb.filter * cb.gain;
                    cb.pos = (cb.pos + 1) % cb.line.size();
                    sum += out;
                }
                float y = sum * (1.0f / kCombCount);
                for (int k = 0; k < kAllpassCount; ++k) {
                    Allpass& ap = allpass_[c][k];
                    float buffered = ap.line[ap.pos];
                    ap.line[ap.pos] = y + buffered * 0.5f;
                    // Uses the y that was just stored in the line, so these two steps cannot be
                    // swapped.
                    y = buffered - y;
                    ap.pos = (ap.pos + 1) % ap.line.size();
                }
                // The dry sample stays at full level; the input gain and the mix level act on the
                // reverberated part alone.
                x[2 * i + c] += y * mix_;
            }
        }
    }

private:
    static constexpr int kCombCount = 4;
    static constexpr int kAllpassCount = 2;
    struct Comb {
        std::vector<float> line;
        size_t pos = 0;
        float filter = 0;
        float gain = 0;
    };
    struct Allpass {
        std::vector<float> line;
        size_t pos = 0;
    };

    void update() {
        inGain_ = static_cast<float>(std::pow(10.0, params_.inGain / 20.0));
        mix_ = static_cast<float>(std::pow(10.0, params_.reverbMix / 20.0));
        double seconds = params_.reverbTime / 1000.0;
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < kCombCount; ++k) {
                double delay = static_cast<double>(comb_[c][k].line.size()) / rate_;
                // One pass through a comb must lose its share of 60 dB. At 44100 a line of 1117
                // slots lasts about 25.3 ms, so a reverb time of 1000 ms gives a gain of about
                // 0.84. The time's lower bound in setParameters() keeps the divisor above zero.
                comb_[c][k].gain = static_cast<float>(std::pow(10.0, -3.0 * delay / seconds));
            }
        // A ratio of 0.5 gives a damping of 0.5; the default 0.001 would give 0.999 and is held at
        // 0.95, so the low-pass still lets some signal through.
        damping_ = static_cast<float>(std::clamp(1.0 - params_.highFreqRTRatio, 0.0, 0.95));
    }

    uint32_t rate_;
    BASS_FXREVERB params_{0, 0, 1000, 0.001f};
    Comb comb_[2][kCombCount];
    Allpass allpass_[2][kAllpassCount];
    float inGain_ = 1;
    float mix_ = 1;
    float damping_ = 0;
};

} // namespace

// The effect starts with its default parameters and with its delay lines already allocated, so
// process() allocates nothing. An unknown type gives null, which the caller must check.
std::unique_ptr<Effect> createEffect(uint32_t type, uint32_t rate) {
    switch (type) {
    case BASS_FX_PARAMEQ:
        return std::make_unique<ParamEq>(rate);
    case BASS_FX_ECHO:
        return std::make_unique<Echo>(rate);
    case BASS_FX_REVERB:
        return std::make_unique<Reverb>(rate);
    default:
        return nullptr;
    }
}

} // namespace cadenzo::engine
