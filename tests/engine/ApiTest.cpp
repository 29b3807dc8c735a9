// The API's contract apart from sound: device set-up, the information
// record, volumes and attributes, handles, effects' parameters, and the
// functions outside the engine's scope. Runs on SDL's dummy driver.
#include "EngineTestSupport.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <limits>
#include <strings.h>
#include <thread>

using namespace enginetest;

namespace {

// Callers share these structs and handles with the engine as plain bytes, so their sizes and
// offsets are part of the contract. A field added or widened stops the build here instead of
// shifting every later field for callers that still use the old layout.
static_assert(sizeof(BASS_INFO) == 56);
static_assert(offsetof(BASS_INFO, soundSystemVersion) == 40);
static_assert(sizeof(BASS_FXPARAMEQ) == 12);
static_assert(sizeof(BASS_FXECHO) == 20);
static_assert(sizeof(BASS_FXREVERB) == 16);
static_assert(sizeof(HSTREAM) == 4 && sizeof(BASS_BYTES) == 8);

// Gives each test a freshly initialised engine on the dummy driver. TearDown runs even when an
// assertion has ended SetUp or the test early, and it ignores the result of BASS_Free, so a test
// may free the engine itself. Members are destroyed after TearDown, which is why the bytes in
// kept_ outlive every stream that reads them.
class Api : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr)) << BASS_ErrorGetCode();
    }
    void TearDown() override { BASS_Free(); }

    // A stream on `bytes`, which stay alive until the engine is freed.
    HSTREAM stream(std::vector<uint8_t> bytes) {
        // The stream gets a pointer into the stored vector, not into the argument, which is gone
        // when this method returns. The leading 1 in the create call says that the source is
        // memory; StreamTagsAreListed passes 0 and a path.
        const std::vector<uint8_t>& kept = kept_.emplace_back(std::move(bytes));
        HSTREAM h =
            BASS_StreamCreateFile(1, kept.data(), 0, static_cast<BASS_BYTES>(kept.size()), 0);
        EXPECT_NE(h, 0u) << BASS_ErrorGetCode();
        return h;
    }
    // Stereo at 16 bits makes 4 bytes a frame, so `tone(2.0)` holds 2 * kRate * 4 bytes of sound.
    // DspCallbackMayAskAboutItsOwnChannel counts on that length.
    HSTREAM tone(double seconds = 0.5) { return stream(sineWav(kRate, 2, 16, seconds, 440, 0.5)); }
    const std::vector<uint8_t>& keep(std::vector<uint8_t> bytes) {
        return kept_.emplace_back(std::move(bytes));
    }

private:
    // A deque, because adding at its end leaves references to earlier elements valid. keep() hands
    // such references out, and a growing vector would break them.
    std::deque<std::vector<uint8_t>> kept_;
};

// Uses no fixture, since it has to see the engine before any successful Init. Each Init that
// succeeds here is paired with a Free; one left open would make the next fixture's SetUp fail with
// BASS_ERROR_ALREADY.
TEST(Device, InitFailsCleanlyAndTheEngineCanBeInitialisedAgain) {
    EXPECT_EQ(BASS_GetVersion(), 0x00080001u);
    // The driver name is taken from the environment during Init, so it has to be set before the
    // call. It goes back to "dummy" before the next checks, so that they fail for their own reason
    // (the rate of 100, the device 250) and not for the driver.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_FALSE(BASS_Init(-1, kRate, 0, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DRIVER);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_FALSE(BASS_Init(-1, 100, 0, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLEGAL_PARAM);
    EXPECT_FALSE(BASS_Init(250, kRate, 0, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    // Three refused Inits must leave nothing behind: Free still finds an engine that was never
    // initialised.
    EXPECT_FALSE(BASS_Free());
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOT_INIT);
    // Several rounds show that Free returns the engine to a state from which Init works again, not
    // just once. The second Init in a round is refused without harming the first, as Start and the
    // playback after it prove.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr));
        EXPECT_FALSE(BASS_Init(-1, kRate, 0, nullptr));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
        EXPECT_TRUE(BASS_Start());
        std::vector<uint8_t> wav = sineWav(kRate, 2, 16, 0.1, 440, 0.5);
        HSTREAM h = BASS_StreamCreateFile(1, wav.data(), 0, static_cast<BASS_BYTES>(wav.size()), 0);
        ASSERT_NE(h, 0u);
        ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
        // Freed while playing: every thread is joined, every channel gone.
        EXPECT_TRUE(BASS_Free());
        // BASS_ACTIVE_STOPPED is also the answer for a live channel that is not playing. Only the
        // error code tells that the handle itself is gone.
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    }
    // The null device plays at real time without any sound system.
    ASSERT_TRUE(BASS_Init(BASS_DEVICE_NULL, kRate, 0, nullptr));
    std::vector<uint8_t> wav = sineWav(kRate, 2, 16, 0.2, 440, 0.5);
    HSTREAM h = BASS_StreamCreateFile(1, wav.data(), 0, static_cast<BASS_BYTES>(wav.size()), 0);
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    EXPECT_TRUE(waitUntil([h] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }));
    // At the end the position equals the whole sound: the file's size less its 44 header bytes.
    // Positions count bytes of sound, not bytes of the file.
    EXPECT_EQ(BASS_ChannelGetPosition(h), static_cast<BASS_BYTES>(wav.size() - 44));
    EXPECT_STREQ(BASS_GetDeviceDescription(0), "No sound");
    EXPECT_TRUE(BASS_Free());
}

TEST_F(Api, InformationRecord) {
    // The caller states the struct's size before the call. With the zero left by `{}` the engine
    // refuses, so that it does not write into a record of unknown length.
    BASS_INFO info{};
    EXPECT_FALSE(BASS_GetInfo(&info)) << "size not set";
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLEGAL_PARAM);
    info.size = sizeof info;
    ASSERT_TRUE(BASS_GetInfo(&info));
    uint32_t atForty;
    // Reads the field by its raw offset, as a caller with a fixed layout would, and not through
    // its name. Together with the offset assertion at the top this ties soundSystemVersion to byte
    // 40.
    std::memcpy(&atForty, reinterpret_cast<const uint8_t*>(&info) + 40, 4);
    EXPECT_GE(atForty, 8u) << "effects are available";
    EXPECT_EQ(info.outputRate, kRate);
    EXPECT_EQ(info.outputChannels, 2u);
    EXPECT_EQ(info.size, 56u);
}

TEST_F(Api, GlobalVolumesKeepWhatIsNotSet) {
    int music = 0, sample = 0, stream = 0;
    ASSERT_TRUE(BASS_GetGlobalVolumes(&music, &sample, &stream));
    EXPECT_EQ(music, 100);
    EXPECT_EQ(stream, 100);
    // -1 leaves a volume as it is. The two calls set one volume each, and reading back 30 and 70
    // shows that the second did not reset the first. The read also passes null for a volume it
    // does not want.
    ASSERT_TRUE(BASS_SetGlobalVolumes(30, -1, -1));
    ASSERT_TRUE(BASS_SetGlobalVolumes(-1, -1, 70));
    ASSERT_TRUE(BASS_GetGlobalVolumes(&music, nullptr, &stream));
    EXPECT_EQ(music, 30);
    EXPECT_EQ(stream, 70);
    // The range ends at 100, and -1 is a marker, not the start of a negative range: -2 is refused.
    EXPECT_FALSE(BASS_SetGlobalVolumes(101, -1, -1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLEGAL_PARAM);
    EXPECT_FALSE(BASS_SetGlobalVolumes(-1, -1, -2));
    ASSERT_TRUE(BASS_SetVolume(40));
    EXPECT_EQ(BASS_GetVolume(), 40);
}

TEST_F(Api, AttributesAndSlides) {
    HSTREAM h = tone();
    uint32_t freq = 0, volume = 0;
    int pan = 7;
    ASSERT_TRUE(BASS_ChannelGetAttributes(h, &freq, &volume, &pan));
    EXPECT_EQ(freq, kRate);
    EXPECT_EQ(volume, 100u);
    EXPECT_EQ(pan, 0);
    ASSERT_TRUE(BASS_ChannelSetAttributes(h, 22050, 40, 60));
    // Passing -1 three times must change nothing, so the read that follows still finds 22050, 40
    // and 60 from the call before.
    ASSERT_TRUE(BASS_ChannelSetAttributes(h, -1, -1, -1)) << "all unchanged";
    ASSERT_TRUE(BASS_ChannelGetAttributes(h, &freq, &volume, &pan));
    EXPECT_EQ(freq, 22050u);
    EXPECT_EQ(volume, 40u);
    EXPECT_EQ(pan, 60);
    // Each call has one value out of range and -1 for the others, so a refusal can only come from
    // that value: volume 101, pan 101, rate 50.
    EXPECT_FALSE(BASS_ChannelSetAttributes(h, -1, 101, -1));
    EXPECT_FALSE(BASS_ChannelSetAttributes(h, -1, -1, 101));
    EXPECT_FALSE(BASS_ChannelSetAttributes(h, 50, -1, -1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLEGAL_PARAM);

    // A slide moves the attribute over its time (the channel's engine thread
    // drives it), then stops.
    ASSERT_TRUE(BASS_ChannelSlideAttributes(h, -1, 0, -1, 200));
    EXPECT_TRUE(BASS_ChannelIsSliding(h));
    ASSERT_TRUE(waitUntil([h] { return !BASS_ChannelIsSliding(h); }));
    ASSERT_TRUE(BASS_ChannelGetAttributes(h, nullptr, &volume, nullptr));
    EXPECT_EQ(volume, 0u);
    // A minute is far longer than the test needs to reach the next line, so the slide is certainly
    // still running when the volume is set and cannot have ended by itself.
    ASSERT_TRUE(BASS_ChannelSlideAttributes(h, -1, 100, -1, 60000));
    ASSERT_TRUE(BASS_ChannelSetAttributes(h, -1, 80, -1));
    EXPECT_FALSE(BASS_ChannelIsSliding(h)) << "setting an attribute ends its slide";
}

TEST_F(Api, EffectParametersReadBackWhatWasSet) {
    HSTREAM h = tone();
    HFX echo = BASS_ChannelSetFX(h, BASS_FX_ECHO);
    HFX eq = BASS_ChannelSetFX(h, BASS_FX_PARAMEQ);
    HFX reverb = BASS_ChannelSetFX(h, BASS_FX_REVERB);
    ASSERT_NE(echo, 0u);
    ASSERT_NE(eq, 0u);
    ASSERT_NE(reverb, 0u);
    // Type 5 is not supported. The failure value is 0, which is why the handles above are checked
    // against 0 before use.
    EXPECT_EQ(BASS_ChannelSetFX(h, 5), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLEGAL_TYPE);

    // The player reads the echo, changes two fields and writes it back.
    BASS_FXECHO e{};
    // Starts from the engine's defaults, here a left delay of 500, so the fields that are not
    // changed carry valid values back. Writing a zeroed struct instead would set every other field
    // to 0.
    ASSERT_TRUE(BASS_FXGetParameters(echo, &e));
    EXPECT_FLOAT_EQ(e.leftDelay, 500);
    e.wetDryMix = 19.2f;
    e.feedback = 30;
    ASSERT_TRUE(BASS_FXSetParameters(echo, &e));
    BASS_FXECHO back{};
    ASSERT_TRUE(BASS_FXGetParameters(echo, &back));
    // Compares the bytes, so each field must come back exactly, including those the test did not
    // touch. Rounding or clamping inside the engine would show up here.
    EXPECT_EQ(std::memcmp(&back, &e, sizeof e), 0);

    BASS_FXPARAMEQ band{14000, 3, -6};
    ASSERT_TRUE(BASS_FXSetParameters(eq, &band));
    BASS_FXPARAMEQ bandBack{};
    ASSERT_TRUE(BASS_FXGetParameters(eq, &bandBack));
    EXPECT_EQ(std::memcmp(&bandBack, &band, sizeof band), 0);

    BASS_FXREVERB r{};
    ASSERT_TRUE(BASS_FXGetParameters(reverb, &r));
    r.inGain = 0;
    r.reverbMix = -8;
    r.reverbTime = 1000;
    r.highFreqRTRatio = 0.1f;
    ASSERT_TRUE(BASS_FXSetParameters(reverb, &r));
    BASS_FXREVERB rBack{};
    ASSERT_TRUE(BASS_FXGetParameters(reverb, &rBack));
    EXPECT_EQ(std::memcmp(&rBack, &r, sizeof r), 0);

    // Out of range: refused, and the values in force stay.
    BASS_FXPARAMEQ bad{14000, 3, 40};
    EXPECT_FALSE(BASS_FXSetParameters(eq, &bad));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLEGAL_PARAM);
    ASSERT_TRUE(BASS_FXGetParameters(eq, &bandBack));
    EXPECT_FLOAT_EQ(bandBack.gain, -6);

    // The second removal fails because the first one ended the handle. The parameter read then
    // confirms it with BASS_ERROR_HANDLE.
    EXPECT_TRUE(BASS_ChannelRemoveFX(h, echo));
    EXPECT_FALSE(BASS_ChannelRemoveFX(h, echo));
    EXPECT_FALSE(BASS_FXGetParameters(echo, &e));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // Freeing the channel takes its effects along.
    ASSERT_TRUE(BASS_StreamFree(h));
    EXPECT_FALSE(BASS_FXGetParameters(eq, &bandBack));
}

TEST_F(Api, AChannelsGainIsKeptAndOnlyASaneOneIsTaken) {
    HSTREAM h = tone();
    float gain = 0;
    ASSERT_TRUE(CADENZO_ChannelGetGain(h, &gain));
    EXPECT_EQ(gain, 1.0f) << "a channel starts at unity";
    // Both ends of the range, 0 and 1000, are allowed. The order matters: 1000 comes last, and the
    // loop of refused values expects to find it still in force.
    for (float taken : {0.0f, 0.5f, 3.98f, 1000.0f}) {
        ASSERT_TRUE(CADENZO_ChannelSetGain(h, taken)) << taken;
        ASSERT_TRUE(CADENZO_ChannelGetGain(h, &gain));
        EXPECT_EQ(gain, taken);
    }
    // NaN needs a case of its own, since every ordered comparison with it is false: a test such as
    // `gain < 0 || gain > 1000` would let it through. Infinity and 1000.5 lie above the range and
    // -0.1 below it.
    for (float refused : {-0.1f, 1000.5f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity()}) {
        EXPECT_FALSE(CADENZO_ChannelSetGain(h, refused)) << refused;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLEGAL_PARAM);
        ASSERT_TRUE(CADENZO_ChannelGetGain(h, &gain));
        EXPECT_EQ(gain, 1000.0f) << "the gain in force stays";
    }
    // The volume is not touched by the gain.
    uint32_t volume = 0;
    ASSERT_TRUE(BASS_ChannelGetAttributes(h, nullptr, &volume, nullptr));
    EXPECT_EQ(volume, 100u);
    ASSERT_TRUE(BASS_StreamFree(h));
    EXPECT_FALSE(CADENZO_ChannelSetGain(h, 1.0f));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_FALSE(CADENZO_ChannelGetGain(h, &gain));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST_F(Api, HandlesOfOneKindAreNotTakenForAnother) {
    HSTREAM h = tone();
    // An effect's handle is valid, but not as a channel. The engine has to look at the kind of a
    // handle and not just at whether it exists.
    HFX fx = BASS_ChannelSetFX(h, BASS_FX_ECHO);
    EXPECT_FALSE(BASS_StreamPlay(fx, 0, 0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_FALSE(BASS_MusicPlay(h)) << "a stream is not module music";
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // Handle 0 never names a channel. Each query has its own failure value: all bits set for the
    // flags, -1 for the position, where 0 would be a real answer. BASS_ChannelIsActive has no
    // value to spare, so the error code must be asked for.
    EXPECT_EQ(BASS_ChannelGetFlags(0), 0xFFFFFFFFu);
    EXPECT_EQ(BASS_ChannelGetPosition(0), -1);
    EXPECT_EQ(BASS_ChannelIsActive(0), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_FALSE(BASS_ChannelSetSync(
        h, 7, 0, [](HSYNC, HCHANNEL, uint32_t, void*) {}, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLEGAL_TYPE);
    EXPECT_FALSE(BASS_StreamPlay(h, 0, 3));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLEGAL_PARAM);
    EXPECT_TRUE(BASS_StreamFree(h));
    EXPECT_FALSE(BASS_StreamFree(h));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST_F(Api, LinkedChannelsStartAndStopTogether) {
    HSTREAM a = tone(2.0);
    HSTREAM b = stream(sineWav(kRate, 2, 16, 2.0, 1000, 0.5));
    // Play, pause and stop are called on `a` alone, and each must reach `b` through the link. Both
    // tones last two seconds so that neither ends by itself between the checks.
    ASSERT_TRUE(BASS_ChannelSetLink(a, b));
    ASSERT_TRUE(BASS_StreamPlay(a, 0, 0));
    EXPECT_EQ(BASS_ChannelIsActive(b), BASS_ACTIVE_PLAYING);
    ASSERT_TRUE(BASS_ChannelPause(a));
    EXPECT_EQ(BASS_ChannelIsActive(b), BASS_ACTIVE_PAUSED);
    ASSERT_TRUE(BASS_ChannelStop(a));
    EXPECT_EQ(BASS_ChannelIsActive(b), BASS_ACTIVE_STOPPED);
    // Both channels are stopped at this point. Once the link is removed, playing `a` must leave
    // `b` as it was.
    ASSERT_TRUE(BASS_ChannelRemoveLink(a, b));
    ASSERT_TRUE(BASS_StreamPlay(a, 0, 0));
    EXPECT_EQ(BASS_ChannelIsActive(b), BASS_ACTIVE_STOPPED);
    // A channel cannot be linked to itself.
    EXPECT_FALSE(BASS_ChannelSetLink(a, a));
}

TEST_F(Api, StoppedOutputRefusesToPlayUntilStarted) {
    HSTREAM h = tone();
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    // BASS_Stop also stops the channels that were playing. BASS_Start allows playing again, and
    // the test then plays the stream anew instead of waiting for it to go on.
    ASSERT_TRUE(BASS_Stop());
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    EXPECT_FALSE(BASS_StreamPlay(h, 0, 0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOT_STARTED);
    ASSERT_TRUE(BASS_Start());
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    EXPECT_TRUE(waitUntil([h] { return BASS_ChannelGetPosition(h) > 0; }));
    EXPECT_TRUE(BASS_Update());
    EXPECT_GE(BASS_GetCPU(), 0.0f);
}

// With nothing playing for its grace (two seconds, shortened here through
// the engine's test setting) the engine closes its output; play and resume
// open it again before they return. The waits outlast that grace: whether
// the output is open cannot be asked for.
TEST_F(Api, PlayAndResumeOpenTheOutputClosedWhileNothingPlayed) {
    constexpr int kGraceMs = 100;
    constexpr auto kBeyondGrace = std::chrono::milliseconds(3 * kGraceMs);
    // SetUp has already initialised the engine with the normal grace. The setting is given around
    // a new Init, so the running engine has to be freed first.
    ASSERT_TRUE(BASS_Free());
    setenv("CADENZO_ENGINE_IDLE_GRACE_MS", std::to_string(kGraceMs).c_str(), 1);
    const bool initialised = BASS_Init(-1, kRate, 0, nullptr);
    // Removed before the result is asserted, because a failed assertion leaves the test at once
    // and the short grace would stay in the environment for the tests after it.
    unsetenv("CADENZO_ENGINE_IDLE_GRACE_MS");
    ASSERT_TRUE(initialised) << BASS_ErrorGetCode();
    // Three seconds of sound are far more than the test plays, so the stream is still active at
    // the last check. The sleeps do not use it up, since nothing plays during them.
    HSTREAM h = tone(3.0);
    std::this_thread::sleep_for(kBeyondGrace);
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    ASSERT_TRUE(waitUntil([h] { return BASS_ChannelGetPosition(h) > 0; }));
    ASSERT_TRUE(BASS_ChannelPause(h));
    // Read after the pause, so it is the point where the channel came to rest. It must not move
    // while the output is closed, and after the resume it must grow from here, not from 0.
    const BASS_BYTES paused = BASS_ChannelGetPosition(h);
    std::this_thread::sleep_for(kBeyondGrace);
    EXPECT_EQ(BASS_ChannelGetPosition(h), paused);
    ASSERT_TRUE(BASS_ChannelResume(h));
    EXPECT_TRUE(waitUntil([h, paused] { return BASS_ChannelGetPosition(h) > paused; }));
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
}

TEST_F(Api, ModuleMusicPositionsByOrderAndRow) {
    // The module is loaded from memory, so its bytes go into the fixture's store and stay there
    // until the engine is freed.
    const std::vector<uint8_t>& mod = keep(makeModule());
    HMUSIC h = BASS_MusicLoad(1, mod.data(), 0, static_cast<BASS_BYTES>(mod.size()),
                              BASS_MUSIC_CALC_LENGTH);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    // Order 1, row 0: one pattern of 64 rows of 0.12 s in.
    ASSERT_TRUE(BASS_MusicPlayEx(h, 1, -1, 1));
    // Before a scaler is set, the position is in bytes, which can be turned into seconds: 64 *
    // 0.12 = 7.68. The tolerance of 0.05 s is less than half a row, so a start on a neighbouring
    // row would fail.
    BASS_BYTES at = BASS_ChannelGetPosition(h);
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(h, at), 7.68, 0.05);
    // From here on the position is a pair: the order in the low 16 bits and the row, times the
    // scale, in the high 16. With a scale of 4, row 3 of order 1 reads as 12 above and 1 below.
    ASSERT_TRUE(BASS_MusicSetPositionScaler(h, 4));
    BASS_BYTES orderRow = BASS_ChannelGetPosition(h);
    EXPECT_EQ(orderRow & 0xFFFF, 1);
    // Waits for row 3 or later, as row 0 would pass the next check with any scale.
    ASSERT_TRUE(waitUntil([h] { return (BASS_ChannelGetPosition(h) >> 16) >= 4 * 3; }));
    EXPECT_EQ((BASS_ChannelGetPosition(h) >> 16) % 4, 0) << "rows times the scale";
    EXPECT_FALSE(BASS_MusicPlayEx(h, 7, -1, 1)) << "no order 7";
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
    EXPECT_TRUE(BASS_MusicSetAmplify(h, 50));
    EXPECT_TRUE(BASS_MusicSetPanSep(h, 50));
    EXPECT_FALSE(BASS_MusicSetAmplify(h, 101));
    EXPECT_TRUE(BASS_MusicFree(h));
}

TEST_F(Api, BufferLengthAndPrebuffering) {
    // The call returns the length now in force, so a request that is too long shows its limit: 60
    // becomes 5. A negative request is an error, reported by a negative result.
    EXPECT_FLOAT_EQ(BASS_SetBufferLength(0.3f), 0.3f);
    EXPECT_FLOAT_EQ(BASS_SetBufferLength(60.0f), 5.0f) << "limited";
    EXPECT_LT(BASS_SetBufferLength(-1.0f), 0.0f);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLEGAL_PARAM);
    ASSERT_GT(BASS_SetBufferLength(0.5f), 0.0f);
    BASS_INFO info{};
    info.size = sizeof info;
    ASSERT_TRUE(BASS_GetInfo(&info));
    // The length is set in seconds and reported in milliseconds, so 0.5 reads as 500.
    EXPECT_EQ(info.bufferMs, 500u);

    HSTREAM h = tone(1.0);
    ASSERT_TRUE(BASS_StreamPreBuf(h));
    // Filled ahead, yet nothing played.
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(BASS_ChannelGetPosition(h), 0);
    // Shows that decoding ran ahead. 44 is the header, and 4 * kRate / 4 bytes are a quarter of a
    // second of sound, half of the buffer set above. The position stays at 0 all the same, because
    // it counts what was played and not what was decoded.
    EXPECT_GT(BASS_StreamGetFilePosition(h, BASS_FILEPOS_DECODE), 44 + 4 * kRate / 4);
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    EXPECT_TRUE(waitUntil([h] { return BASS_ChannelGetPosition(h) > 0; }));
}

TEST_F(Api, StreamTagsAreListed) {
    HSTREAM h = BASS_StreamCreateFile(0, dataFile("sine440.ogg").c_str(), 0, 0, 0);
    ASSERT_NE(h, 0u);
    const char* tags = BASS_StreamGetTags(h, BASS_TAG_META);
    ASSERT_NE(tags, nullptr);
    // The title given by the fixture script; the list ends with an empty string.
    bool foundTitle = false;
    // The tags lie one after another, each with its own zero byte, as in "a=1\0b=2\0\0". Stepping
    // by the length plus one lands on the next tag, or on the final zero that ends the loop. Case
    // is ignored when comparing.
    for (const char* t = tags; *t != '\0'; t += std::strlen(t) + 1)
        foundTitle = foundTitle || strcasecmp(t, "title=Engine Tone") == 0;
    EXPECT_TRUE(foundTitle);
    EXPECT_EQ(BASS_StreamGetTags(h, 99), nullptr);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLEGAL_TYPE);
    EXPECT_GT(BASS_StreamGetFilePosition(h, BASS_FILEPOS_END), 0);
}

// Everything outside the engine's scope fails with "not available" and its
// failure value; none of it pretends to work.
// Runs `body`; if it has not returned after `limit` (a deadlock), ends the
// test program with a failure instead of leaving the suite hanging.
void withWatchdog(std::chrono::seconds limit, const std::function<void()>& body) {
    std::promise<void> finished;
    std::thread dog([&limit, done = finished.get_future()] {
        if (done.wait_for(limit) != std::future_status::ready) {
            std::fprintf(stderr, "watchdog: no return within %lld s (deadlock)\n",
                         static_cast<long long>(limit.count()));
            // Ends the process without running destructors or exit handlers, which might wait for
            // the very locks that are stuck.
            std::_Exit(1);
        }
    });
    body();
    finished.set_value();
    dog.join();
}

// What a DSP callback saw when it asked about its own channel.
struct SelfQueries {
    std::atomic<int> calls{0};
    // The answers of the first call.
    std::atomic<BASS_BYTES> length{0};
    std::atomic<BASS_BYTES> filePosition{-2};
    std::atomic<bool> tagsListed{false};
    std::atomic<int> preBuf{-1};
    std::atomic<BASS_BYTES> position{-2};
    std::atomic<int> attributes{-1};
    // Calls the header forbids from a DSP callback: each fails with its code.
    std::atomic<int> setDspError{-1};
    std::atomic<int> freeError{-1};
    std::atomic<int> engineFreeError{-1};
    std::atomic<int> engineInitError{-1};
};

void CALLBACK_askAboutOwnChannel(HDSP, HCHANNEL channel, void*, uint32_t, void* user) {
    auto& q = *static_cast<SelfQueries*>(user);
    // Every call asks; the first one's answers are kept (later ones may come
    // while the channel is being freed, when the handle is already gone).
    const BASS_BYTES length = BASS_StreamGetLength(channel);
    const BASS_BYTES filePosition = BASS_StreamGetFilePosition(channel, BASS_FILEPOS_DECODE);
    const bool tagsListed = BASS_StreamGetTags(channel, BASS_TAG_META) != nullptr;
    const int preBuf = BASS_StreamPreBuf(channel);
    const BASS_BYTES position = BASS_ChannelGetPosition(channel);
    uint32_t rate = 0;
    const int attributes = BASS_ChannelGetAttributes(channel, &rate, nullptr, nullptr);
    // The error code is read straight after each refused call, on the same thread, because codes
    // are kept per thread and the next engine call may replace it. BASS_OK here means that a
    // forbidden call went through.
    const int setDspError = BASS_ChannelSetDSP(channel, CALLBACK_askAboutOwnChannel, user) == 0
                                ? BASS_ErrorGetCode()
                                : BASS_OK;
    const int freeError = BASS_StreamFree(channel) ? BASS_OK : BASS_ErrorGetCode();
    const int engineFreeError = BASS_Free() ? BASS_OK : BASS_ErrorGetCode();
    const int engineInitError = BASS_Init(-1, kRate, 0, nullptr) ? BASS_OK : BASS_ErrorGetCode();
    // fetch_add returns the count before the increment, so only the first call sees 0 and stores
    // its answers.
    if (q.calls.fetch_add(1) == 0) {
        q.length = length;
        q.filePosition = filePosition;
        q.tagsListed = tagsListed;
        q.preBuf = preBuf;
        q.position = position;
        q.attributes = attributes;
        q.setDspError = setDspError;
        q.freeError = freeError;
        q.engineFreeError = engineFreeError;
        q.engineInitError = engineInitError;
    }
}

TEST_F(Api, DspCallbackMayAskAboutItsOwnChannel) {
    withWatchdog(std::chrono::seconds(60), [&] {
        SelfQueries q;
        HSTREAM h = tone(2.0);
        ASSERT_NE(BASS_ChannelSetDSP(h, CALLBACK_askAboutOwnChannel, &q), 0u);
        ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
        // The first call raises the counter before it stores its answers, so a count of 1 would be
        // too early to read them. By the third call the first has returned, as a channel's
        // callbacks run one after another.
        ASSERT_TRUE(waitUntil([&] { return q.calls >= 3; }));
        // Freed while its callback keeps asking: both sides return.
        EXPECT_TRUE(BASS_StreamFree(h));
        EXPECT_EQ(q.length, static_cast<BASS_BYTES>(2 * kRate * 4));
        EXPECT_GE(q.filePosition, 0);
        EXPECT_TRUE(q.tagsListed);
        EXPECT_EQ(q.preBuf, 1);
        EXPECT_GE(q.position, 0);
        EXPECT_EQ(q.attributes, 1);
        // BUSY, and not a deadlock or a success: adding a DSP, freeing the channel and freeing or
        // initialising the engine are refused while the callback runs.
        EXPECT_EQ(q.setDspError, BASS_ERROR_BUSY);
        EXPECT_EQ(q.freeError, BASS_ERROR_BUSY);
        EXPECT_EQ(q.engineFreeError, BASS_ERROR_BUSY);
        EXPECT_EQ(q.engineInitError, BASS_ERROR_BUSY);
    });
}

TEST_F(Api, OutOfScopeFunctionsAreNotAvailable) {
    BASS_3DVECTOR v{};
    BASS_SAMPLE sample{};
    BASS_RECORDINFO record{};
    float f = 0;
    uint32_t u = 0;
    struct Case {
        const char* name;
        // The failure value differs between functions (0, null, -1 or all bits set), so each case
        // compares with its own and only reports whether it matched.
        std::function<bool()> callFails; // calls, true when it gave its failure value
    };
    const Case cases[] = {
        {"Set3DAlgorithm", [&] { return BASS_Set3DAlgorithm(1) == 0; }},
        {"GetDSoundObject", [&] { return BASS_GetDSoundObject(0) == nullptr; }},
        {"Set3DFactors", [&] { return BASS_Set3DFactors(1, 1, 1) == 0; }},
        {"Get3DFactors", [&] { return BASS_Get3DFactors(&f, &f, &f) == 0; }},
        {"Set3DPosition", [&] { return BASS_Set3DPosition(&v, &v, &v, &v) == 0; }},
        {"Get3DPosition", [&] { return BASS_Get3DPosition(&v, &v, &v, &v) == 0; }},
        {"Apply3D", [&] { return BASS_Apply3D() == 0; }},
        {"SetEAXParameters", [&] { return BASS_SetEAXParameters(0, 0, 0, 0) == 0; }},
        {"GetEAXParameters", [&] { return BASS_GetEAXParameters(&u, &f, &f, &f) == 0; }},
        {"SampleLoad", [&] { return BASS_SampleLoad(0, "x.wav", 0, 0, 1, 0) == 0; }},
        {"SampleCreate", [&] { return BASS_SampleCreate(100, kRate, 1, 0) == nullptr; }},
        {"SampleCreateDone", [&] { return BASS_SampleCreateDone() == 0; }},
        {"SampleFree", [&] { return BASS_SampleFree(1) == 0; }},
        {"SampleGetInfo", [&] { return BASS_SampleGetInfo(1, &sample) == 0; }},
        {"SampleSetInfo", [&] { return BASS_SampleSetInfo(1, &sample) == 0; }},
        {"SamplePlay", [&] { return BASS_SamplePlay(1) == 0; }},
        {"SamplePlayEx", [&] { return BASS_SamplePlayEx(1, 0, -1, -1, -101, -1) == 0; }},
        {"SamplePlay3D", [&] { return BASS_SamplePlay3D(1, &v, &v, &v) == 0; }},
        {"SamplePlay3DEx", [&] { return BASS_SamplePlay3DEx(1, &v, &v, &v, 0, -1, -1, -1) == 0; }},
        {"SampleStop", [&] { return BASS_SampleStop(1) == 0; }},
        {"CDInit", [&] { return BASS_CDInit(nullptr) == 0; }},
        {"CDFree", [&] { return BASS_CDFree() == 0; }},
        {"CDInDrive", [&] { return BASS_CDInDrive() == 0; }},
        {"CDPlay", [&] { return BASS_CDPlay(1, 0, 0) == 0; }},
        {"CDGetTracks", [&] { return BASS_CDGetTracks() == -1; }},
        {"CDGetTrackLength", [&] { return BASS_CDGetTrackLength(1) == -1; }},
        {"CDGetID", [&] { return BASS_CDGetID(0) == nullptr; }},
        {"CDDoor", [&] { return BASS_CDDoor(1) == 0; }},
        {"ChannelSet3DAttributes",
         [&] { return BASS_ChannelSet3DAttributes(1, 0, 0, 0, 0, 0, 0) == 0; }},
        {"ChannelGet3DAttributes",
         [&] { return BASS_ChannelGet3DAttributes(1, &u, &f, &f, &u, &u, &u) == 0; }},
        {"ChannelSet3DPosition", [&] { return BASS_ChannelSet3DPosition(1, &v, &v, &v) == 0; }},
        {"ChannelGet3DPosition", [&] { return BASS_ChannelGet3DPosition(1, &v, &v, &v) == 0; }},
        {"ChannelSetEAXMix", [&] { return BASS_ChannelSetEAXMix(1, 0) == 0; }},
        {"ChannelGetEAXMix", [&] { return BASS_ChannelGetEAXMix(1, &f) == 0; }},
        {"StreamCreateURL",
         [&] { return BASS_StreamCreateURL("http://example.invalid/a.mp3", 0, 0, nullptr) == 0; }},
        {"SetNetConfig", [&] { return BASS_SetNetConfig(0, 0) == 0xFFFFFFFFu; }},
        {"SetCLSID", [&] { return BASS_SetCLSID(0, nullptr) == 0; }},
        {"RecordGetDeviceDescription",
         [&] { return BASS_RecordGetDeviceDescription(0) == nullptr; }},
        {"RecordInit", [&] { return BASS_RecordInit(-1) == 0; }},
        {"RecordFree", [&] { return BASS_RecordFree() == 0; }},
        {"RecordGetInfo", [&] { return BASS_RecordGetInfo(&record) == 0; }},
        {"RecordStart", [&] { return BASS_RecordStart(kRate, 0, nullptr, nullptr) == 0; }},
        {"RecordGetInputName", [&] { return BASS_RecordGetInputName(0) == nullptr; }},
        {"RecordSetInput", [&] { return BASS_RecordSetInput(0, 0) == 0; }},
        {"RecordGetInput", [&] { return BASS_RecordGetInput(0) == -1; }},
        {"WMA_GetIWMReader", [&] { return BASS_WMA_GetIWMReader(1) == nullptr; }},
        {"WMA_EncodeGetRates", [&] { return BASS_WMA_EncodeGetRates(kRate, 0) == nullptr; }},
        {"WMA_EncodeOpenFile",
         [&] { return BASS_WMA_EncodeOpenFile(kRate, 0, 128000, "/tmp/x.wma") == 0; }},
        {"WMA_EncodeOpenNetwork",
         [&] { return BASS_WMA_EncodeOpenNetwork(kRate, 0, 128000, 8000, 1) == 0; }},
        {"WMA_EncodeGetPort", [&] { return BASS_WMA_EncodeGetPort(1) == 0; }},
        {"WMA_EncodeSetNotify", [&] { return BASS_WMA_EncodeSetNotify(1, nullptr, nullptr) == 0; }},
        {"WMA_EncodeGetClients", [&] { return BASS_WMA_EncodeGetClients(1) == -1; }},
        {"WMA_EncodeSetTag", [&] { return BASS_WMA_EncodeSetTag(1, "Title", "x") == 0; }},
        {"WMA_EncodeWrite", [&] { return BASS_WMA_EncodeWrite(1, &u, 4) == 0; }},
        {"WMA_EncodeClose", [&] { return BASS_WMA_EncodeClose(1) == 0; }},
    };
    for (const Case& c : cases) {
        // Without this, the code left by the case before would satisfy the check below even if the
        // current function set none. That check also tells "not available" from a plain refusal of
        // the dummy handles and arguments.
        BASS_GetVersion(); // clears the code
        EXPECT_TRUE(c.callFails()) << c.name;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOT_AVAILABLE) << c.name;
    }
}

TEST_F(Api, ErrorCodesBelongToTheirThread) {
    EXPECT_EQ(BASS_Set3DAlgorithm(1), 0);
    // Neither a success nor an expected code, so it shows if the thread never stored its answer. A
    // plain int is enough, because join() comes before the read.
    int other = -2;
    std::thread([&] {
        // Clears the code of the new thread only. The last check finds the failure from the first
        // line still in place on the test's own thread.
        BASS_GetVersion();
        other = BASS_ErrorGetCode();
    }).join();
    EXPECT_EQ(other, BASS_OK);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOT_AVAILABLE);
}

} // namespace
