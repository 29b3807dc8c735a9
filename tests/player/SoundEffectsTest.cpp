// The sound effects: the flanger's arithmetic on frames built in memory, the
// rules for installing and removing effects against a recording stand-in for
// the engine, and the effect set on the player's channels with the real
// engine.

#include "player/SoundEffects.h"

#include "PlayerTestSupport.h"

#include <cstring>
#include <map>

namespace cadenzo::playertest {
namespace {

using player::FlangerDSP;
using player::kFlangerRingFrames;
using player::ResetFlanger;
using player::TEffectSet;
using player::TSoundEffects;

// Builds interleaved stereo, so the vector holds 2 * count samples and frame n sits at indexes 2n
// (left) and 2n + 1 (right). A count of 0 gives an empty vector.
std::vector<int16_t> Frames(size_t count, int16_t left, int16_t right) {
    std::vector<int16_t> samples;
    for (size_t i = 0; i < count; ++i) {
        samples.push_back(left);
        samples.push_back(right);
    }
    return samples;
}

// Calls the callback directly, without an engine. The length goes in as bytes, not samples or
// frames: 700 stereo frames are 1400 samples, or 2800 bytes. The handle and channel are
// placeholders, and the state travels through the user pointer as it does when an engine makes the
// call.
void RunFlanger(std::vector<int16_t>& samples, player::TFlangerState& state) {
    FlangerDSP(1, 1, samples.data(), uint32_t(samples.size() * sizeof(int16_t)), &state);
}

// The delayed copy reads 175 frames ahead in the ring, which holds nothing
// until the write position wraps to it; once it carries full-scale samples
// their sum must stay at the 16-bit limits instead of wrapping.
TEST(Flanger, AFullScaleSumIsLimitedToTheSixteenBitRange) {
    player::TFlangerState state;
    ResetFlanger(state);
    // Opposite extremes on the two sides test both limits at once. Unlimited, 32767 + 32767 =
    // 65534 would wrap to -2 in 16 bits, and -32768 - 32768 would wrap to 0.
    std::vector<int16_t> samples = Frames(2 * kFlangerRingFrames, INT16_MAX, INT16_MIN);
    RunFlanger(samples, state);
    // From frame 175 on, both ring entries that the delayed copy is interpolated from have been
    // written, so the sum is at full strength.
    for (size_t frame = 175; frame < 2 * kFlangerRingFrames; ++frame) {
        ASSERT_EQ(samples[2 * frame], INT16_MAX) << frame;
        ASSERT_EQ(samples[2 * frame + 1], INT16_MIN) << frame;
    }
}

TEST(Flanger, TheDelayedCopyIsAddedOnceTheRingHasFilled) {
    player::TFlangerState state;
    ResetFlanger(state);
    std::vector<int16_t> samples = Frames(2 * kFlangerRingFrames, 1000, -2000);
    RunFlanger(samples, state);
    // Frame n reads at n + 175 + 0.002n. Frame 173 therefore reads at 348.346, between entries 348
    // and 349, which are both still zero, so the input must come through exactly.
    for (size_t frame = 0; frame < 174; ++frame) {
        ASSERT_EQ(samples[2 * frame], 1000) << frame;
        ASSERT_EQ(samples[2 * frame + 1], -2000) << frame;
    }
    // Frame 174 reads between the last empty entry and the first written
    // one: a fraction 0.348 of the delayed sample.
    EXPECT_NEAR(samples[2 * 174], 1000 + 348, 1);
    EXPECT_NEAR(samples[2 * 174 + 1], -2000 - 696, 1);
    // The level must stay at twice the input on the second lap too, which shows that the ring
    // stores the input and not the sum. Frame 350 reads near entry 175, written by frame 175; had
    // that entry held the sum of 2000, the result here would be 3000.
    for (size_t frame = 175; frame < 2 * kFlangerRingFrames; ++frame) {
        ASSERT_NEAR(samples[2 * frame], 2000, 1) << frame;
        ASSERT_NEAR(samples[2 * frame + 1], -4000, 1) << frame;
    }
    EXPECT_EQ(state.Position, 0); // 700 frames: twice round the ring
    // The sweep is a float built up by 700 small additions, so it is compared with a tolerance
    // around 176.4.
    EXPECT_NEAR(state.Sweep, 175.0f + 700 * 0.002f, 1e-3);
}

TEST(Flanger, APartialTrailingFrameIsLeftAlone) {
    player::TFlangerState state;
    ResetFlanger(state);
    // Six bytes make one whole four-byte frame and half of another. The whole frame also comes out
    // unchanged because the ring is still empty, so the position of 1 is what proves that it was
    // processed and that the half frame was not counted.
    std::vector<uint8_t> bytes = {0x10, 0x00, 0x20, 0x00, 0xAB, 0xCD};
    FlangerDSP(1, 1, bytes.data(), uint32_t(bytes.size()), &state);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x10, 0x00, 0x20, 0x00, 0xAB, 0xCD}));
    EXPECT_EQ(state.Position, 1);
}

TEST(Flanger, TheSweepTurnsAtTheEndsOfTheRing) {
    player::TFlangerState state;
    ResetFlanger(state);
    // 175 / 0.002 frames take the sweep from the middle to the far end.
    std::vector<int16_t> samples = Frames(100000, 0, 0);
    // The far end at 350 is reached after 87500 frames. The remaining 12500 bring the sweep back
    // by about 25, to roughly 325, which is why the step must be negative and the sweep still
    // above 300.
    RunFlanger(samples, state);
    EXPECT_LT(state.Step, 0.0f);
    // The small margin leaves room for the sweep to pass the end slightly before it turns, and for
    // float rounding.
    EXPECT_LE(state.Sweep, float(kFlangerRingFrames) + 0.01f);
    EXPECT_GT(state.Sweep, 300.0f);
}

// A stand-in for the engine's effect operations that hands out handles and
// records what was asked of it.
struct FakeEffectsEngine {
    // The callbacks made by api() capture nothing and find their engine through this pointer. Only
    // one instance may therefore be alive at a time, and it must outlive any use of the table it
    // handed out.
    static FakeEffectsEngine* current;
    // DSPs and effects draw from the same counter, so a handle is not reused within one engine. It
    // starts above 0 because 0 means "not installed" in the handles the tests inspect.
    uint32_t nextHandle = 100;
    int dspInstalls = 0;
    int fxInstalls = 0;
    std::map<uint32_t, uint32_t> fxKinds; // live effect handle -> kind
    std::map<uint32_t, DSPPROC> dsps;     // live DSP handle -> callback
    std::map<uint32_t, void*> dspUsers;   // DSP handle -> its user pointer
    // Raw bytes by effect handle, sized by the effect's kind, so one map can hold the different
    // parameter structures.
    std::map<uint32_t, std::vector<uint8_t>> parameters;
    bool refuseRemovals = false;

    FakeEffectsEngine() { current = this; }
    ~FakeEffectsEngine() { current = nullptr; }

    // The channel argument is ignored by these callbacks; handles alone identify what is
    // installed.
    player::TEffectsApi api() {
        player::TEffectsApi api;
        api.ChannelSetDSP = [](HCHANNEL, DSPPROC proc, void* user) -> HDSP {
            ++current->dspInstalls;
            const uint32_t handle = current->nextHandle++;
            current->dsps[handle] = proc;
            current->dspUsers[handle] = user;
            return handle;
        };
        api.ChannelRemoveDSP = [](HCHANNEL, HDSP dsp) -> int {
            // A refusal short-circuits before the erase, so the entry stays live. An unknown or
            // already removed handle also reports failure, since nothing is erased.
            return !current->refuseRemovals && current->dsps.erase(dsp) == 1;
        };
        api.ChannelSetFX = [](HCHANNEL, uint32_t kind) -> HFX {
            ++current->fxInstalls;
            const uint32_t handle = current->nextHandle++;
            current->fxKinds[handle] = kind;
            // Echo and reverb start with stored defaults so that code reading them first, changing
            // some fields and writing them back can be checked. An equalizer band gets none, so
            // reading its parameters fails until they have been set once.
            if (kind == BASS_FX_ECHO) {
                // The two delays differ so that a swap would show, and the mix and feedback differ
                // from the values the test expects after Apply.
                const BASS_FXECHO defaults{50, 50, 500, 700, 1};
                store(handle, &defaults, sizeof defaults);
            } else if (kind == BASS_FX_REVERB) {
                const BASS_FXREVERB defaults{0, 0, 1000, 0.001f};
                store(handle, &defaults, sizeof defaults);
            }
            return handle;
        };
        api.ChannelRemoveFX = [](HCHANNEL, HFX fx) -> int {
            return !current->refuseRemovals && current->fxKinds.erase(fx) == 1;
        };
        api.FXSetParameters = [](HFX fx, const void* params) -> int {
            const auto kind = current->fxKinds.find(fx);
            if (kind == current->fxKinds.end()) {
                return 0;
            }
            // The caller passes an untyped pointer, so the number of bytes to copy has to come
            // from the kind recorded at installation.
            store(fx, params, sizeOf(kind->second));
            return 1;
        };
        api.FXGetParameters = [](HFX fx, void* params) -> int {
            const auto stored = current->parameters.find(fx);
            if (stored == current->parameters.end()) {
                return 0;
            }
            std::memcpy(params, stored->second.data(), stored->second.size());
            return 1;
        };
        return api;
    }

    // Params must be the structure that belongs to the handle's kind, because sizeof params bytes
    // are copied without comparing sizes. A handle with no stored parameters makes at() throw,
    // which fails the test.
    template <typename Params> Params read(uint32_t handle) const {
        Params params{};
        const auto& bytes = parameters.at(handle);
        std::memcpy(&params, bytes.data(), sizeof params);
        return params;
    }

private:
    static size_t sizeOf(uint32_t kind) {
        switch (kind) {
        case BASS_FX_ECHO:
            return sizeof(BASS_FXECHO);
        case BASS_FX_REVERB:
            return sizeof(BASS_FXREVERB);
        default:
            return sizeof(BASS_FXPARAMEQ);
        }
    }
    static void store(uint32_t handle, const void* params, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(params);
        current->parameters[handle].assign(bytes, bytes + size);
    }
};
FakeEffectsEngine* FakeEffectsEngine::current = nullptr;

constexpr TEffectSet kAllEffects =
    player::kFlangerEffect | player::kEqualizerEffect | player::kEchoEffect | player::kReverbEffect;

TEST(SoundEffects, TheFullSetInstallsEveryEffectWithItsParametersOnce) {
    FakeEffectsEngine engine;
    TSoundEffects effects;
    effects.FillTables();
    effects.Apply(engine.api(), 7, kAllEffects, true);
    ASSERT_EQ(engine.dspInstalls, 1);
    // Ten equalizer bands, one echo and one reverb.
    ASSERT_EQ(engine.fxInstalls, 12);
    EXPECT_NE(effects.FlangerHandle(), 0u);
    EXPECT_EQ(engine.dsps.at(effects.FlangerHandle()), &FlangerDSP);

    const auto& handles = effects.EffectHandles();
    const float centers[] = {80, 170, 310, 600, 1000, 3000, 6000, 10000, 12000, 14000};
    const float bandwidths[] = {4, 4, 4, 4, 5, 6, 5, 4, 3, 3};
    for (int band = 0; band < player::kEqualizerBands; ++band) {
        SCOPED_TRACE(band);
        ASSERT_EQ(engine.fxKinds.at(handles[band]), BASS_FX_PARAMEQ);
        const auto eq = engine.read<BASS_FXPARAMEQ>(handles[band]);
        EXPECT_EQ(eq.center, centers[band]);
        EXPECT_EQ(eq.bandwidth, bandwidths[band]);
        EXPECT_EQ(eq.gain, 0.0f);
    }
    ASSERT_EQ(engine.fxKinds.at(handles[player::kEchoHandle]), BASS_FX_ECHO);
    const auto echo = engine.read<BASS_FXECHO>(handles[player::kEchoHandle]);
    // 19.2 has no exact float form, so this comparison allows a few units in the last place, while
    // whole numbers such as 30 are compared exactly.
    EXPECT_FLOAT_EQ(echo.wetDryMix, 19.2f);
    EXPECT_EQ(echo.feedback, 30.0f);
    EXPECT_EQ(echo.leftDelay, 500.0f); // kept as read
    EXPECT_EQ(echo.rightDelay, 700.0f);
    EXPECT_EQ(echo.panDelay, 1);
    ASSERT_EQ(engine.fxKinds.at(handles[player::kReverbHandle]), BASS_FX_REVERB);
    const auto reverb = engine.read<BASS_FXREVERB>(handles[player::kReverbHandle]);
    EXPECT_EQ(reverb.inGain, 0.0f);
    EXPECT_EQ(reverb.reverbMix, -8.0f);
    EXPECT_EQ(reverb.reverbTime, 1000.0f);
    EXPECT_FLOAT_EQ(reverb.highFreqRTRatio, 0.1f);

    // The same set again changes nothing that is installed.
    const auto before = effects.EffectHandles();
    const HDSP flanger = effects.FlangerHandle();
    effects.Apply(engine.api(), 7, kAllEffects, true);
    EXPECT_EQ(engine.dspInstalls, 1);
    EXPECT_EQ(engine.fxInstalls, 12);
    EXPECT_EQ(effects.EffectHandles(), before);
    EXPECT_EQ(effects.FlangerHandle(), flanger);
}

TEST(SoundEffects, WithoutEffectsLevelEightOnlyTheFlangerIsInstalled) {
    FakeEffectsEngine engine;
    TSoundEffects effects;
    effects.FillTables();
    // The last argument says whether effects level 8 is available. It overrides the requested set
    // for the equalizer, echo and reverb, but not for the flanger, which is installed as a DSP
    // callback.
    effects.Apply(engine.api(), 7, kAllEffects, false);
    EXPECT_EQ(engine.dspInstalls, 1);
    EXPECT_EQ(engine.fxInstalls, 0);
    EXPECT_NE(effects.FlangerHandle(), 0u);
    for (HFX handle : effects.EffectHandles()) {
        EXPECT_EQ(handle, 0u);
    }
}

TEST(SoundEffects, EffectsLeftOutOfTheSetAreRemovedWhenTheEngineConfirms) {
    FakeEffectsEngine engine;
    TSoundEffects effects;
    effects.FillTables();
    effects.Apply(engine.api(), 7, kAllEffects, true);

    // With removals refused, the handles must be kept. Dropping them would leave the effects
    // running with no way to remove them later.
    engine.refuseRemovals = true;
    effects.Apply(engine.api(), 7, player::kEchoEffect, true);
    EXPECT_NE(effects.FlangerHandle(), 0u);
    EXPECT_NE(effects.EffectHandles()[0], 0u);

    engine.refuseRemovals = false;
    // Repeating the same call retries the removals. Flanger, ten bands and reverb go; the echo
    // stays, and a single remaining effect shows that it was not installed a second time.
    effects.Apply(engine.api(), 7, player::kEchoEffect, true);
    EXPECT_EQ(effects.FlangerHandle(), 0u);
    EXPECT_TRUE(engine.dsps.empty());
    for (int index = 0; index < player::kEffectHandleCount; ++index) {
        EXPECT_EQ(effects.EffectHandles()[index] != 0, index == player::kEchoHandle) << index;
    }
    EXPECT_EQ(engine.fxKinds.size(), 1u);
}

TEST(SoundEffects, ForgettingHandlesAsksTheEngineForNothing) {
    FakeEffectsEngine engine;
    TSoundEffects effects;
    effects.FillTables();
    effects.Apply(engine.api(), 7, kAllEffects, true);
    const auto handles = effects.EffectHandles();

    effects.ClearEffectHandles(false); // the effect handles stay without level 8
    EXPECT_EQ(effects.FlangerHandle(), 0u);
    EXPECT_EQ(effects.EffectHandles(), handles);
    effects.ClearEffectHandles(true);
    for (HFX handle : effects.EffectHandles()) {
        EXPECT_EQ(handle, 0u);
    }
    // The engine still holds everything, so the handles were only forgotten, not removed. That
    // suits a channel that has been freed along with its effects.
    EXPECT_EQ(engine.dsps.size(), 1u);
    EXPECT_EQ(engine.fxKinds.size(), 12u);
}

// A new channel gets a new flanger whose ring, position and sweep start over.
TEST(SoundEffects, ANewChannelGetsAFlangerWithAFreshState) {
    FakeEffectsEngine engine;
    TSoundEffects effects;
    effects.FillTables();
    effects.Apply(engine.api(), 7, player::kFlangerEffect, true);
    const HDSP first = effects.FlangerHandle();
    std::vector<int16_t> samples = Frames(500, 1234, -1234);
    // Runs the installed callback with its registered user pointer, as an engine would, to make
    // the state dirty. 500 frames leave the position at 500 - 350 = 150; a multiple of 350 would
    // bring it back to 0 and the later check would prove nothing.
    engine.dsps.at(first)(first, 7, samples.data(), uint32_t(samples.size() * 2),
                          engine.dspUsers.at(first));
    ASSERT_NE(effects.Flanger().Position, 0);

    engine.dsps.erase(first); // the channel was freed
    effects.ClearEffectHandles(true);
    effects.Apply(engine.api(), 8, player::kFlangerEffect, true);
    ASSERT_NE(effects.FlangerHandle(), 0u);
    EXPECT_NE(effects.FlangerHandle(), first);
    // The callback works on the state inside the effects object itself, so that object must stay
    // at its address while the flanger is installed.
    EXPECT_EQ(engine.dspUsers.at(effects.FlangerHandle()), &effects.Flanger());
    EXPECT_EQ(effects.Flanger().Position, 0);
    EXPECT_EQ(effects.Flanger().Sweep, 175.0f);
    EXPECT_EQ(effects.Flanger().Step, 0.002f);
    for (const auto& frame : effects.Flanger().Ring) {
        ASSERT_EQ(frame[0], 0);
        ASSERT_EQ(frame[1], 0);
    }
}

using SoundEffectsPlayerTest = PlayerTest;

TEST_F(SoundEffectsPlayerTest, ASetStoredWithoutAChannelIsAppliedByTheNextOpen) {
    auto player = makePlayer();
    // Without effects level 8 the equalizer, echo and reverb handles would stay 0 and the checks
    // below could not hold.
    ASSERT_TRUE(player->DX8EffectReady());
    player->SetSoundEffects(kAllEffects);
    // With no channel open, the set is only remembered; Open has to install it.
    EXPECT_EQ(player->Effects().FlangerHandle(), 0u);

    WavSpec spec;
    spec.frames = 22050;
    ASSERT_TRUE(player->Open(wav("tone.wav", spec)));
    const HDSP flanger = player->Effects().FlangerHandle();
    const auto handles = player->Effects().EffectHandles();
    EXPECT_NE(flanger, 0u);
    for (HFX handle : handles) {
        EXPECT_NE(handle, 0u);
    }

    // The same set again: no second flanger, no second effect.
    player->SetSoundEffects(kAllEffects);
    EXPECT_EQ(player->Effects().FlangerHandle(), flanger);
    EXPECT_EQ(player->Effects().EffectHandles(), handles);

    // A new file: the old channel's handles are forgotten, fresh ones made.
    ASSERT_TRUE(player->Open(wav("other.wav", spec)));
    EXPECT_NE(player->Effects().FlangerHandle(), 0u);
    EXPECT_NE(player->Effects().FlangerHandle(), flanger);
    for (int index = 0; index < player::kEffectHandleCount; ++index) {
        EXPECT_NE(player->Effects().EffectHandles()[index], 0u);
        // Compared slot by slot, so a single stale handle carried over from the old channel would
        // be caught.
        EXPECT_NE(player->Effects().EffectHandles()[index], handles[index]);
    }

    // And it plays to its end with every effect on.
    player->Play();
    ASSERT_TRUE(waitUntil([&] { return player->State() == player::TPlayerState::Stopped; }));
    // Clearing the set after playback has ended must still leave no handle behind.
    player->SetSoundEffects(0);
    EXPECT_EQ(player->Effects().FlangerHandle(), 0u);
    for (HFX handle : player->Effects().EffectHandles()) {
        EXPECT_EQ(handle, 0u);
    }
    EXPECT_TRUE(boxes().empty());
}

} // namespace
} // namespace cadenzo::playertest
