/*
 * Brings the effects on a playing channel into line with a requested set. The equalizer, echo and
 * reverb are the engine's own effects, tuned from stored levels, while the flanger is computed
 * here, sample by sample, in a callback the engine runs. A nonzero handle means the effect is
 * already set, so Apply can be repeated on the same channel and only adds, retunes or removes.
 * Once a channel is gone, ClearEffectHandles must run before Apply is used on the next one.
 */
#include "player/SoundEffects.h"

#include <cmath>
#include <cstring>

namespace cadenzo::player {

namespace {

// Band centres in Hz, paired by index with the bandwidths below, which are in semitones.
constexpr std::array<float, kEqualizerBands> kEqualizerCenters = {80,   170,  310,   600,   1000,
                                                                  3000, 6000, 10000, 12000, 14000};
constexpr std::array<float, kEqualizerBands> kEqualizerBandwidths = {4, 4, 4, 4, 5, 6, 5, 4, 3, 3};

constexpr float kEchoWetDryPerLevel = 1.2f;
constexpr float kEchoFeedback = 30.0f;
constexpr float kReverbMixPerLevel = 0.5f;
constexpr float kReverbMixOffset = -16.0f;
constexpr float kReverbTimeMs = 1000.0f;
constexpr float kReverbHighFreqRatio = 0.1f;

constexpr float kFlangerStartSweep = 175.0f;
// Added once per frame, so the delay shifts by one whole frame every 500 frames.
constexpr float kFlangerSweepStep = 0.002f;

int16_t ClampSample(int64_t value) {
    if (value > INT16_MAX) {
        return INT16_MAX;
    }
    if (value < INT16_MIN) {
        return INT16_MIN;
    }
    return static_cast<int16_t>(value);
}

} // namespace

// A gain of 0 dB in each band leaves the sound flat until the user changes it.
TEqualizerTable DefaultEqualizerTable() {
    TEqualizerTable table;
    table.BandCount = kEqualizerBands;
    for (int band = 0; band < kEqualizerBands; ++band) {
        table.Bands[band] = {kEqualizerCenters[band], kEqualizerBandwidths[band], 0.0f};
    }
    return table;
}

// Changes only the stored values; effects already running keep their old settings until the next
// Apply.
void TSoundEffects::FillTables() {
    equalizer_ = DefaultEqualizerTable();
    echoLevel_ = kDefaultEchoLevel;
    reverbLevel_ = kDefaultReverbLevel;
}

// The handle is kept when the engine refuses the removal, so a later Apply tries again instead of
// losing track of an effect that still sounds.
void TSoundEffects::removeEffect(const TEffectsApi& api, HCHANNEL channel, int index) {
    if (effectHandles_[index] != 0 && api.ChannelRemoveFX(channel, effectHandles_[index])) {
        effectHandles_[index] = 0;
    }
}

void TSoundEffects::Apply(const TEffectsApi& api, HCHANNEL channel, TEffectSet set,
                          bool dx8EffectReady) {
    if (set & kFlangerEffect) {
        if (flangerHandle_ == 0) {
            // No flanger runs anywhere now, so the state may be reset.
            ResetFlanger(flanger_);
            // The engine keeps this address and passes it to each callback, so this object must
            // stay in place while the flanger is set.
            flangerHandle_ = api.ChannelSetDSP(channel, FlangerDSP, &flanger_);
        }
    } else if (flangerHandle_ != 0 && api.ChannelRemoveDSP(channel, flangerHandle_)) {
        flangerHandle_ = 0;
    }

    // The flanger is handled above because it is a plain DSP callback and does not depend on these
    // effects being available.
    if (!dx8EffectReady) {
        return;
    }

    for (int band = 0; band < kEqualizerBands; ++band) {
        if (set & kEqualizerEffect) {
            if (effectHandles_[band] == 0) {
                effectHandles_[band] = api.ChannelSetFX(channel, BASS_FX_PARAMEQ);
            }
            const TEqualizerBand& table = equalizer_.Bands[band];
            const BASS_FXPARAMEQ params{table.Center, table.Bandwidth, table.Gain};
            api.FXSetParameters(effectHandles_[band], &params);
        } else {
            removeEffect(api, channel, band);
        }
    }

    if (set & kEchoEffect) {
        HFX& echo = effectHandles_[kEchoHandle];
        if (echo == 0) {
            echo = api.ChannelSetFX(channel, BASS_FX_ECHO);
        }
        BASS_FXECHO params{};
        // Read first, so that the fields not set here, such as the delays, keep the values the
        // effect already has.
        if (echo != 0 && api.FXGetParameters(echo, &params)) {
            params.wetDryMix = echoLevel_ * kEchoWetDryPerLevel;
            params.feedback = kEchoFeedback;
            api.FXSetParameters(echo, &params);
        }
    } else {
        removeEffect(api, channel, kEchoHandle);
    }

    if (set & kReverbEffect) {
        HFX& reverb = effectHandles_[kReverbHandle];
        if (reverb == 0) {
            reverb = api.ChannelSetFX(channel, BASS_FX_REVERB);
        }
        BASS_FXREVERB params{};
        if (reverb != 0 && api.FXGetParameters(reverb, &params)) {
            params.inGain = 0.0f;
            // The level maps linearly to decibels: 20 gives 20 * 0.5 - 16 = -6 dB.
            params.reverbMix = reverbLevel_ * kReverbMixPerLevel + kReverbMixOffset;
            params.reverbTime = kReverbTimeMs;
            params.highFreqRTRatio = kReverbHighFreqRatio;
            api.FXSetParameters(reverb, &params);
        }
    } else {
        removeEffect(api, channel, kReverbHandle);
    }
}

// Forgets the handles without calling the engine, for a channel that no longer exists. Left
// nonzero, they would make the next Apply skip creating the effects on the new channel.
void TSoundEffects::ClearEffectHandles(bool dx8EffectReady) {
    flangerHandle_ = 0;
    if (dx8EffectReady) {
        effectHandles_.fill(0);
    }
}

void ResetFlanger(TFlangerState& state) {
    state.Ring = {};
    state.Position = 0;
    state.Sweep = kFlangerStartSweep;
    state.Step = kFlangerSweepStep;
}

void FlangerDSP(HDSP, HCHANNEL, void* buffer, uint32_t length, void* user) {
    if (user == nullptr) {
        return;
    }
    TFlangerState& flanger = *static_cast<TFlangerState*>(user);
    auto* bytes = static_cast<unsigned char*>(buffer);
    // A frame is two 16-bit samples, left and right; leftover bytes short of a frame stay
    // untouched.
    const uint32_t frames = length / 4;
    for (uint32_t frame = 0; frame < frames; ++frame) {
        unsigned char* at = bytes + size_t(frame) * 4;
        const float whole = std::trunc(flanger.Sweep);
        const float fraction = flanger.Sweep - whole;
        // Position is the oldest frame, so a larger sweep reads a newer one and shortens the
        // delay. With Position 10 and Sweep 175.25, d is 185 before wrapping, and the result mixes
        // 0.75 of that frame with 0.25 of the next.
        const int d = ((flanger.Position + static_cast<int>(whole)) % kFlangerRingFrames +
                       kFlangerRingFrames) %
                      kFlangerRingFrames;
        const int d1 = (d + 1) % kFlangerRingFrames;
        for (int side = 0; side < 2; ++side) {
            int16_t x;
            std::memcpy(&x, at + side * 2, sizeof x);
            const double delayed = (1.0 - fraction) * flanger.Ring[d][side] +
                                   double(fraction) * flanger.Ring[d1][side];
            const int64_t y = static_cast<int64_t>(std::trunc(delayed)) + x;
            // The dry input is stored, not the mix, so the delayed copy does not feed back. It is
            // written after the read because d can equal Position.
            flanger.Ring[flanger.Position][side] = x;
            // The sum can leave the 16-bit range: 30000 + 10000 becomes 32767 instead of wrapping
            // to a negative sample.
            const int16_t out = ClampSample(y);
            std::memcpy(at + side * 2, &out, sizeof out);
        }
        if (++flanger.Position >= kFlangerRingFrames) {
            flanger.Position = 0;
        }
        flanger.Sweep += flanger.Step;
        // Turns the sweep round at either end of the ring, so the delay glides back and forth
        // without a jump.
        if (flanger.Sweep < 0.0f || flanger.Sweep > float(kFlangerRingFrames)) {
            flanger.Step = -flanger.Step;
        }
    }
}

} // namespace cadenzo::player
