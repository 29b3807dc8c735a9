// Functions on any channel: playback control, attributes, position, data,
// syncs, DSP callbacks, effects and links.
#include "api/ApiCommon.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <kiss_fftr.h>
#include <mutex>
#include <vector>

using namespace cadenzo::engine;

namespace {

// A transform over 512 samples puts the bins rate / 512 apart, about 86 Hz at a device rate of
// 44100.
constexpr int kFftSize = 512;
// A real transform gives N/2 + 1 bins. The last one, at half the rate, is computed but not handed
// out, so callers get 256.
constexpr int kFftBins = kFftSize / 2;
// A full-scale sine gives N/4 in its bin through a Hann window.
constexpr float kFftScale = 4.0f / kFftSize;
// The levels look at the last 20 ms.
constexpr uint32_t kLevelWindowPerSecond = 50;
// Failure value where 0 is a valid answer, such as no flags set or silence.
constexpr uint32_t kFailed32 = 0xFFFFFFFFu;

int mapUnchanged(int value) {
    return value == -1 ? -1 : value;
}

// -1 needs its own case for rate and volume but already lies inside the pan range; the callers
// turn a pan of -1 into kPanUnchanged. A rate of 0 stands for the channel's own rate, so it passes
// although it is below kMinChannelRate.
bool validAttributes(int freq, int volume, int pan) {
    bool rateOk =
        freq == -1 || freq == 0 ||
        (freq >= static_cast<int>(kMinChannelRate) && freq <= static_cast<int>(kMaxChannelRate));
    bool volumeOk = volume >= -1 && volume <= 100;
    bool panOk = pan >= -100 && pan <= 100;
    return rateOk && volumeOk && panOk;
}

// Mixes the audible history to mono, windows it and writes one magnitude per bin. `out` must have
// room for 256 floats (1024 bytes), whatever length the API caller had in mind.
int32_t fftMagnitudes(Channel& channel, float* out) {
    // Read 30 times a second while the spectrum shows: nothing allocated.
    std::array<float, kFftSize * 2> frames;
    channel.audibleFrames(frames.data(), kFftSize);
    // One configuration for all calls, made on first use.
    static kiss_fftr_cfg config = kiss_fftr_alloc(kFftSize, 0, nullptr, nullptr);
    // A Hann window dividing by N: 0 at i = 0 and 1 at i = 256. It is built once, since the
    // language runs a local static's initialiser a single time even when threads race to it.
    static const std::vector<float> window = [] {
        std::vector<float> w(kFftSize);
        for (int i = 0; i < kFftSize; ++i)
            w[static_cast<size_t>(i)] =
                0.5f *
                (1.0f - std::cos(2.0f * 3.14159265358979f * static_cast<float>(i) / kFftSize));
        return w;
    }();
    std::array<kiss_fft_scalar, kFftSize> in;
    // Averaging left and right keeps the mono signal within full scale, but sound in opposite
    // phase on the two sides cancels out and does not show.
    for (size_t i = 0; i < kFftSize; ++i)
        in[i] = 0.5f * (frames[2 * i] + frames[2 * i + 1]) * window[i];
    std::array<kiss_fft_cpx, kFftBins + 1> spectrum;
    {
        // The configuration holds scratch space, so one transform at a time.
        static std::mutex fftMutex;
        std::lock_guard<std::mutex> lk(fftMutex);
        kiss_fftr(config, in.data(), spectrum.data());
    }
    // For a full-scale sine centred on a bin the magnitude is 512 / 4 = 128, and 128 x 4 / 512
    // gives 1.0.
    for (size_t k = 0; k < kFftBins; ++k)
        out[k] = std::hypot(spectrum[k].r, spectrum[k].i) * kFftScale;
    return kFftBins * static_cast<int32_t>(sizeof(float));
}

} // namespace

uint32_t BASS_ChannelGetFlags(HCHANNEL handle) {
    ChannelPtr channel = channelOrFail(handle);
    return channel != nullptr ? succeed(channel->flags()) : kFailed32;
}

// The linked channels are stopped only once this one has stopped, and their own errors are
// dropped: the result speaks for `handle` alone. Links of linked channels are not followed.
int BASS_ChannelStop(HCHANNEL handle) {
    ChannelPtr channel = channelOrFail(handle);
    if (channel == nullptr)
        return 0;
    int error = withLinks(*channel, [](Channel& c) { return c.stop(); });
    return error == BASS_OK ? succeed(1) : fail(error, 0);
}

int BASS_ChannelPause(HCHANNEL handle) {
    ChannelPtr channel = channelOrFail(handle);
    if (channel == nullptr)
        return 0;
    int error = withLinks(*channel, [](Channel& c) { return c.pause(); });
    return error == BASS_OK ? succeed(1) : fail(error, 0);
}

int BASS_ChannelResume(HCHANNEL handle) {
    ChannelPtr channel = channelOrFail(handle);
    if (channel == nullptr)
        return 0;
    int error = withLinks(*channel, [](Channel& c) { return c.resume(); });
    return error == BASS_OK ? succeed(1) : fail(error, 0);
}

// An unknown handle also reads as stopped; only the error code tells the two apart.
int BASS_ChannelIsActive(HCHANNEL handle) {
    ChannelPtr channel = channelOrFail(handle);
    return channel != nullptr ? succeed(channel->activity()) : BASS_ACTIVE_STOPPED;
}

// All three values are checked before any is applied, so a refused call changes nothing. Linked
// channels are not touched.
int BASS_ChannelSetAttributes(HCHANNEL handle, int freq, int volume, int pan) {
    ChannelPtr channel = channelOrFail(handle);
    if (channel == nullptr)
        return 0;
    if (!validAttributes(freq, volume, pan))
        return fail(BASS_ERROR_ILLEGAL_PARAM, 0);
    // The channel takes a negative rate or volume as "leave it". A negative pan is a real position
    // to the left, so pan needs the marker -1000, outside its range.
    channel->setAttributes(mapUnchanged(freq), mapUnchanged(volume),
                           pan == -1 ? kPanUnchanged : pan);
    return succeed(1);
}

// Each output pointer may be null when the caller does not want that value.
int BASS_ChannelGetAttributes(HCHANNEL handle, uint32_t* freq, uint32_t* volume, int* pan) {
    ChannelPtr channel = channelOrFail(handle);
    if (channel == nullptr)
        return 0;
    uint32_t f = 0, v = 0;
    int p = 0;
    channel->getAttributes(f, v, p);
    if (freq != nullptr)
        *freq = f;
    if (volume != nullptr)
        *volume = v;
    if (pan != nullptr)
        *pan = p;
    return succeed(1);
}

int BASS_ChannelIsSliding(HCHANNEL handle) {
    ChannelPtr channel = channelOrFail(handle);
    if (channel == nullptr)
        return 0;
    return succeed(channel->sliding() ? 1 : 0);
}

// Far above any loudness correction (+60 dB), so that a wild value from a
// caller is refused rather than heard.
constexpr float kMaxChannelGain = 1000.0f;

int CADENZO_ChannelSetGain(HCHANNEL handle, float gain) {
    ChannelPtr channel = channelOrFail(handle);
    if (channel == nullptr)
        return 0;
    // Written as a negated range test so that NaN, which fails every comparison, is refused too.
    if (!(gain >= 0.0f && gain <= kMaxChannelGain))
        return fail(BASS_ERROR_ILLEGAL_PARAM, 0);
    channel->setGain(gain);
    return succeed(1);
}

int CADENZO_ChannelGetGain(HCHANNEL handle, float* gain) {
    ChannelPtr channel = channelOrFail(handle);
    if (channel == nullptr)
        return 0;
    if (gain != nullptr)
        *gain = channel->gain();
    return succeed(1);
}

int BASS_ChannelSlideAttributes(HCHANNEL handle, int freq, int volume, int pan, uint32_t timeMs) {
    ChannelPtr channel = channelOrFail(handle);
    if (channel == nullptr)
        return 0;
    // A slide with all three at -1 would have nothing to move and is refused, whereas
    // BASS_ChannelSetAttributes accepts the same values.
    if (!validAttributes(freq, volume, pan) || (freq == -1 && volume == -1 && pan == -1))
        return fail(BASS_ERROR_ILLEGAL_PARAM, 0);
    channel->slideAttributes(freq, volume, pan == -1 ? kPanUnchanged : pan, timeMs);
    return succeed(1);
}

int BASS_ChannelSetPosition(HCHANNEL handle, BASS_BYTES position) {
    ChannelPtr channel = channelOrFail(handle);
    if (channel == nullptr)
        return 0;
    if (position < 0)
        return fail(BASS_ERROR_POSITION, 0);
    // The division rounds down to a whole frame: with 4-byte frames, byte 10 becomes frame 2,
    // which starts at byte 8. A position past the end is left to seek() to judge.
    int error = channel->seek(position / channel->frameBytes());
    return error == BASS_OK ? succeed(1) : fail(error, 0);
}

BASS_BYTES BASS_ChannelGetPosition(HCHANNEL handle) {
    ChannelPtr channel = channelOrFail(handle);
    if (channel == nullptr)
        return -1;
    uint32_t scale = channel->positionScaler();
    uint32_t musicPosition = 0;
    // Order goes in the low 16 bits and row x scale above them: order 3, row 8 at scale 4 gives 3
    // | 32 << 16 = 2097155. When the channel has no such position, the byte position below is
    // used.
    if (scale != 0 && channel->musicPosition(scale, musicPosition))
        return succeed<BASS_BYTES>(musicPosition);
    return succeed<BASS_BYTES>(channel->position() * channel->frameBytes());
}

uint32_t BASS_ChannelGetLevel(HCHANNEL handle) {
    ChannelPtr channel = channelOrFail(handle);
    if (channel == nullptr)
        return kFailed32;
    if (channel->decodeOnly())
        return fail(BASS_ERROR_DECODE_ONLY, kFailed32);
    // Anything but playing counts as silence: 0 with success, not kFailed32.
    if (channel->activity() != BASS_ACTIVE_PLAYING)
        return succeed(0u);
    // At 44100 Hz this is 882 frames.
    size_t frames = Engine::instance().deviceRate() / kLevelWindowPerSecond;
    std::vector<float> data(frames * 2);
    channel->audibleFrames(data.data(), frames);
    float peak[2] = {0, 0};
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            peak[c] = std::max(peak[c], std::fabs(data[2 * i + static_cast<size_t>(c)]));
    // Each side runs from 0 to 32768, left in the low word and right in the high word. A peak of
    // 0.5 gives 16384, and louder than full scale stays at 32768, so a level can never equal
    // kFailed32.
    auto level = [](float p) { return static_cast<uint32_t>(std::min(32768.0f, p * 32768.0f)); };
    return succeed(level(peak[0]) | (level(peak[1]) << 16));
}

// `length` is either a byte count or the FFT request, and the kind of channel decides where bytes
// come from: decode-only channels decode further and move on, others copy what was just heard
// without consuming it.
int32_t BASS_ChannelGetData(HCHANNEL handle, void* buffer, uint32_t length) {
    ChannelPtr channel = channelOrFail(handle);
    if (channel == nullptr)
        return -1;
    if (buffer == nullptr)
        return fail(BASS_ERROR_ILLEGAL_PARAM, -1);
    if (length == BASS_DATA_FFT512) {
        if (channel->decodeOnly())
            return fail(BASS_ERROR_DECODE_ONLY, -1);
        return succeed(fftMagnitudes(*channel, static_cast<float*>(buffer)));
    }
    // The FFT flag mixed with other bits is refused rather than read as a byte count.
    if ((length & BASS_DATA_FFT512) != 0)
        return fail(BASS_ERROR_ILLEGAL_PARAM, -1);
    if (channel->decodeOnly()) {
        uint32_t got = 0;
        int error = channel->readDecoded(buffer, length, got);
        // Reaching the end is not a failure: the bytes read before it are still returned, with
        // BASS_ERROR_ENDED left as the error code for the caller to see.
        if (error != BASS_OK && error != BASS_ERROR_ENDED)
            return fail(error, -1);
        setError(error);
        return static_cast<int32_t>(got);
    }
    // The most recent audible output, 16-bit stereo at the device rate.
    size_t frames = std::min<size_t>(length / 4, kHistoryFrames);
    // Only whole 4-byte frames are given, at most kHistoryFrames of them, so the result can be
    // less than `length`: 10 bytes asked for yields 8.
    std::vector<float> data(frames * 2);
    channel->audibleFrames(data.data(), frames);
    auto* out = static_cast<int16_t*>(buffer);
    // A sample of 1.0 scales to 32768, one more than 16 bits hold, so it is clamped to 32767
    // instead of wrapping to a negative value.
    for (size_t i = 0; i < frames * 2; ++i)
        out[i] =
            static_cast<int16_t>(std::lrintf(std::clamp(data[i] * 32768.0f, -32768.0f, 32767.0f)));
    return succeed(static_cast<int32_t>(frames * 4));
}

HSYNC BASS_ChannelSetSync(HCHANNEL handle, uint32_t type, BASS_BYTES param, SYNCPROC proc,
                          void* user) {
    ChannelPtr channel = channelOrFail(handle);
    if (channel == nullptr)
        return 0;
    if (type != BASS_SYNC_END)
        return fail(BASS_ERROR_ILLEGAL_TYPE, 0u);
    if (proc == nullptr || param != 0)
        return fail(BASS_ERROR_ILLEGAL_PARAM, 0u);
    // The handle is registered first because the channel stores it with the sync.
    uint32_t sync = Engine::instance().registerSub(handle);
    channel->addSync(sync, type, proc, user);
    return succeed(sync);
}

int BASS_ChannelRemoveSync(HCHANNEL handle, HSYNC sync) {
    ChannelPtr channel = channelOrFail(handle);
    if (channel == nullptr)
        return 0;
    // The owner check comes first, so another channel's sync is refused before this channel's list
    // is searched. removeSync then refuses handles that are this channel's but not syncs, since
    // DSPs and effects are registered in the same way.
    if (Engine::instance().ownerOf(sync) != handle || !channel->removeSync(sync))
        return fail(BASS_ERROR_HANDLE, 0);
    Engine::instance().unregisterSub(sync);
    return succeed(1);
}

HDSP BASS_ChannelSetDSP(HCHANNEL handle, DSPPROC proc, void* user) {
    ChannelPtr channel = channelOrFail(handle);
    if (channel == nullptr)
        return 0;
    if (proc == nullptr)
        return fail(BASS_ERROR_ILLEGAL_PARAM, 0u);
    // Decode-only reads give the decoder's data untouched.
    if (channel->decodeOnly())
        return fail(BASS_ERROR_DECODE_ONLY, 0u);
    // A DSP callback runs on the engine thread with the work lock held, and the DSP list is
    // guarded by that lock. Changing the list from inside a callback would make the thread wait
    // for itself, so the call is refused as busy.
    if (channel->isWorkerThread())
        return fail(BASS_ERROR_BUSY, 0u);
    uint32_t dsp = Engine::instance().registerSub(handle);
    channel->addDsp(dsp, proc, user);
    return succeed(dsp);
}

int BASS_ChannelRemoveDSP(HCHANNEL handle, HDSP dsp) {
    ChannelPtr channel = channelOrFail(handle);
    if (channel == nullptr)
        return 0;
    if (channel->isWorkerThread())
        return fail(BASS_ERROR_BUSY, 0);
    // As for syncs, the handle must belong to this channel and name a DSP; it is unregistered only
    // after the channel has let go of it.
    if (Engine::instance().ownerOf(dsp) != handle || !channel->removeDsp(dsp))
        return fail(BASS_ERROR_HANDLE, 0);
    Engine::instance().unregisterSub(dsp);
    return succeed(1);
}

HFX BASS_ChannelSetFX(HCHANNEL handle, uint32_t type) {
    ChannelPtr channel = channelOrFail(handle);
    if (channel == nullptr)
        return 0;
    if (channel->decodeOnly())
        return fail(BASS_ERROR_DECODE_ONLY, 0u);
    if (channel->isWorkerThread())
        return fail(BASS_ERROR_BUSY, 0u);
    // Effects run before the resampler, so they are built for the channel's own rate, not the
    // device's. Creating the effect before registering a handle means an unknown type leaves no
    // handle behind.
    std::unique_ptr<Effect> effect = createEffect(type, channel->format().rate);
    if (effect == nullptr)
        return fail(BASS_ERROR_ILLEGAL_TYPE, 0u);
    uint32_t fx = Engine::instance().registerSub(handle);
    channel->addEffect(fx, std::move(effect));
    return succeed(fx);
}

int BASS_ChannelRemoveFX(HCHANNEL handle, HFX fx) {
    ChannelPtr channel = channelOrFail(handle);
    if (channel == nullptr)
        return 0;
    if (channel->isWorkerThread())
        return fail(BASS_ERROR_BUSY, 0);
    if (Engine::instance().ownerOf(fx) != handle || !channel->removeEffect(fx))
        return fail(BASS_ERROR_HANDLE, 0);
    Engine::instance().unregisterSub(fx);
    return succeed(1);
}

int BASS_FXSetParameters(HFX fx, const void* params) {
    // Only the effect handle is passed in, so its channel is found through the owner recorded when
    // the effect was registered.
    ChannelPtr channel = Engine::instance().find(Engine::instance().ownerOf(fx));
    if (channel == nullptr)
        return fail(BASS_ERROR_HANDLE, 0);
    if (params == nullptr)
        return fail(BASS_ERROR_ILLEGAL_PARAM, 0);
    if (channel->isWorkerThread())
        return fail(BASS_ERROR_BUSY, 0);
    int error = channel->setEffectParameters(fx, params);
    return error == BASS_OK ? succeed(1) : fail(error, 0);
}

int BASS_FXGetParameters(HFX fx, void* params) {
    ChannelPtr channel = Engine::instance().find(Engine::instance().ownerOf(fx));
    if (channel == nullptr)
        return fail(BASS_ERROR_HANDLE, 0);
    if (params == nullptr)
        return fail(BASS_ERROR_ILLEGAL_PARAM, 0);
    if (channel->isWorkerThread())
        return fail(BASS_ERROR_BUSY, 0);
    // False here means the handle has a channel but names no effect on it, for example a sync
    // handle.
    return channel->getEffectParameters(fx, params) ? succeed(1) : fail(BASS_ERROR_HANDLE, 0);
}

int BASS_ChannelSetLink(HCHANNEL handle, HCHANNEL other) {
    ChannelPtr channel = channelOrFail(handle);
    // Both channels must be live when linked. Since links are kept as handles, one whose channel
    // is gone later is simply skipped by withLinks.
    if (channel == nullptr || channelOrFail(other) == nullptr)
        return 0;
    if (handle == other)
        return fail(BASS_ERROR_ILLEGAL_PARAM, 0);
    channel->link(other);
    return succeed(1);
}

int BASS_ChannelRemoveLink(HCHANNEL handle, HCHANNEL other) {
    ChannelPtr channel = channelOrFail(handle);
    if (channel == nullptr)
        return 0;
    // `other` is not looked up, so a link to a channel that no longer exists can still be removed.
    return channel->unlink(other) ? succeed(1) : fail(BASS_ERROR_HANDLE, 0);
}

float BASS_ChannelBytes2Seconds(HCHANNEL handle, BASS_BYTES bytes) {
    ChannelPtr channel = channelOrFail(handle);
    if (channel == nullptr)
        return -1.0f;
    if (bytes < 0)
        return fail(BASS_ERROR_ILLEGAL_PARAM, -1.0f);
    // 16-bit stereo at 44100 Hz makes 176400 bytes a second, so 88200 bytes are 0.5 s. The
    // division is done in double because float holds large byte counts only roughly.
    double perSecond = static_cast<double>(channel->format().rate) * channel->frameBytes();
    return succeed(static_cast<float>(static_cast<double>(bytes) / perSecond));
}

BASS_BYTES BASS_ChannelSeconds2Bytes(HCHANNEL handle, float seconds) {
    ChannelPtr channel = channelOrFail(handle);
    if (channel == nullptr)
        return -1;
    // The negated test catches NaN as well as negative times; infinity passes it and needs the
    // second test.
    if (!(seconds >= 0) || !std::isfinite(seconds))
        return fail<BASS_BYTES>(BASS_ERROR_ILLEGAL_PARAM, -1);
    // Beyond the longest channel there is no byte position to give (and the
    // product would overflow).
    double frames = std::round(static_cast<double>(seconds) * channel->format().rate);
    if (frames > static_cast<double>(kMaxChannelFrames))
        return fail<BASS_BYTES>(BASS_ERROR_ILLEGAL_PARAM, -1);
    // Rounding was done in frames, so the result always falls on a frame boundary: 0.5 s at 44100
    // Hz is 22050 frames, or 88200 bytes with 4-byte frames.
    return succeed<BASS_BYTES>(static_cast<int64_t>(frames) * channel->frameBytes());
}
