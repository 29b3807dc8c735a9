#pragma once
// The player's sound effects: a flanger computed here on the decoded samples,
// and the engine's equaliser (ten bands), echo and reverb. The caller picks a
// set; the set is kept and applied again to every channel the player opens.
//
// Threads: FlangerDSP runs on the channel's engine thread; everything else
// runs on the UI thread. The flanger's state belongs to the TSoundEffects
// and reaches the callback as its user pointer. The UI thread resets it only
// while no flanger callback is installed (right before installing one), and
// the engine guarantees that a removed or freed channel's callback no longer
// runs, so from the reset on the state belongs to the engine thread alone and
// needs no lock.

#include "CadenzoEngine.h"

#include <array>
#include <cstdint>

namespace cadenzo::player {

// Bits of an effect set.
using TEffectSet = uint8_t;
inline constexpr TEffectSet kFlangerEffect = 1;
inline constexpr TEffectSet kEqualizerEffect = 2;
inline constexpr TEffectSet kEchoEffect = 4;
inline constexpr TEffectSet kReverbEffect = 8;

inline constexpr int kEqualizerBands = 10;
inline constexpr int kEchoHandle = 10;   // index in the effect handles
inline constexpr int kReverbHandle = 11; // index in the effect handles
inline constexpr int kEffectHandleCount = 12;

struct TEqualizerBand {
    float Center = 0;    // Hz
    float Bandwidth = 0; // semitones
    float Gain = 0;      // dB
};

struct TEqualizerTable {
    uint16_t BandCount = 0;
    std::array<TEqualizerBand, kEqualizerBands> Bands{};
};

// The table as the device's start fills it: ten bands, every gain 0.
TEqualizerTable DefaultEqualizerTable();

inline constexpr uint16_t kDefaultEchoLevel = 16;
inline constexpr uint16_t kDefaultReverbLevel = 16;

// The flanger's state: its ring of past frames and its sweep.
inline constexpr int kFlangerRingFrames = 350;
struct TFlangerState {
    std::array<std::array<int16_t, 2>, kFlangerRingFrames> Ring{}; // left, right
    int32_t Position = 0;
    float Sweep = 0;
    float Step = 0;
};

// The engine operations the effects use; the player passes the engine's own.
struct TEffectsApi {
    PFN_BASS_ChannelSetDSP ChannelSetDSP = nullptr;
    PFN_BASS_ChannelRemoveDSP ChannelRemoveDSP = nullptr;
    PFN_BASS_ChannelSetFX ChannelSetFX = nullptr;
    PFN_BASS_ChannelRemoveFX ChannelRemoveFX = nullptr;
    PFN_BASS_FXSetParameters FXSetParameters = nullptr;
    PFN_BASS_FXGetParameters FXGetParameters = nullptr;
};

// The effects applied to the player's current channel, with their handles.
class TSoundEffects {
public:
    // Fills the equaliser table and the levels (when the device starts).
    void FillTables();

    // Brings `channel` in line with `set`: installs what is in the set and
    // not installed yet, removes what is installed and not in the set. With
    // `dx8EffectReady` false only the flanger is touched; the other bits stay
    // in the set and take effect on no channel.
    void Apply(const TEffectsApi& api, HCHANNEL channel, TEffectSet set, bool dx8EffectReady);

    // Forgets the handles (the channel they belonged to is gone) without
    // asking the engine to remove anything. The effect handles are forgotten
    // only when `dx8EffectReady`.
    void ClearEffectHandles(bool dx8EffectReady);

    HDSP FlangerHandle() const { return flangerHandle_; }
    // The flanger's state. For tests: read it only while no flanger callback
    // is installed or running.
    const TFlangerState& Flanger() const { return flanger_; }
    const std::array<HFX, kEffectHandleCount>& EffectHandles() const { return effectHandles_; }
    const TEqualizerTable& EqualizerTable() const { return equalizer_; }
    uint16_t EchoLevel() const { return echoLevel_; }
    uint16_t ReverbLevel() const { return reverbLevel_; }

private:
    void removeEffect(const TEffectsApi& api, HCHANNEL channel, int index);

    HDSP flangerHandle_ = 0;
    TFlangerState flanger_{};
    std::array<HFX, kEffectHandleCount> effectHandles_{};
    TEqualizerTable equalizer_{};
    uint16_t echoLevel_ = 0;
    uint16_t reverbLevel_ = 0;
};

// Ring all 0, position 0, sweep 175, step 0.002. Only while no flanger
// callback runs on `state`.
void ResetFlanger(TFlangerState& state);

// The flanger: adds to each 16-bit stereo frame a copy of the signal delayed
// by a sweep between 0 and 350 frames, limited to the 16-bit range. `length`
// is in bytes; a trailing partial frame is left as it is. `user` is the
// TFlangerState it works on (nothing is done without one).
// Thread: the channel's engine thread.
void FlangerDSP(HDSP handle, HCHANNEL channel, void* buffer, uint32_t length, void* user);

} // namespace cadenzo::player
