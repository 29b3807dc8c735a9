// Module music.
#include "api/ApiCommon.h"

#include <algorithm>
#include <climits>

using namespace cadenzo::engine;

namespace {

constexpr uint32_t kMusicFlags = BASS_MUSIC_CALC_LENGTH | BASS_STREAM_DECODE_ONLY;
constexpr uint32_t kMaxPositionScaler = 256;
// Tested as a whole before the position is split into halves; otherwise it would be read as order
// 65535, row 65535.
constexpr uint32_t kKeepPosition = 0xFFFFFFFFu;

// Having a module is what makes a channel music here, so a live stream handle fails with the same
// error as an unknown one. The error code is already set when null comes back, which is why
// callers return their failure value directly without fail.
ChannelPtr musicOrFail(HMUSIC handle) {
    ChannelPtr channel = Engine::instance().find(handle);
    if (channel == nullptr || channel->module() == nullptr) {
        setError(BASS_ERROR_HANDLE);
        return nullptr;
    }
    return channel;
}

} // namespace

// Flags and engine state are checked before the source is opened, so a refused call never touches
// the file. After that each step runs only if the one before it succeeded, and the first error
// code is the one reported.
HMUSIC BASS_MusicLoad(int inMemory, const void* file, BASS_BYTES offset, BASS_BYTES length,
                      uint32_t flags) {
    if ((flags & ~kMusicFlags) != 0)
        return fail(BASS_ERROR_ILLEGAL_PARAM, 0u);
    // A decode-only channel needs no output, so it may be loaded before BASS_Init.
    if ((flags & BASS_STREAM_DECODE_ONLY) == 0 && !Engine::instance().initialised())
        return fail(BASS_ERROR_NOT_INIT, 0u);
    std::unique_ptr<ByteSource> source;
    int error = openApiSource(inMemory, file, offset, length, source);
    std::unique_ptr<ModuleDecoder> module;
    if (error == BASS_OK)
        error = openModule(std::move(source), module);
    uint32_t handle = 0;
    if (error == BASS_OK)
        error = createDecoderChannel(std::move(module), ChannelKind::Music, flags, nullptr, handle);
    return error == BASS_OK ? succeed(handle) : fail(error, 0u);
}

// The lookup only confirms that the handle is music; the removal works from the handle again and
// can fail on its own, so its result is checked too.
int BASS_MusicFree(HMUSIC handle) {
    if (musicOrFail(handle) == nullptr)
        return 0;
    int error = Engine::instance().removeChannel(handle);
    return error == BASS_OK ? succeed(1) : fail(error, 0);
}

const char* BASS_MusicGetName(HMUSIC handle) {
    ChannelPtr channel = musicOrFail(handle);
    if (channel == nullptr)
        return nullptr;
    return succeed(channel->musicName().c_str());
}

int32_t BASS_MusicGetLength(HMUSIC handle, int playbackLength) {
    ChannelPtr channel = musicOrFail(handle);
    if (channel == nullptr)
        return -1;
    // Zero asks for the number of orders; any other value asks for the playing length in bytes.
    if (playbackLength == 0) {
        int32_t orders = 0;
        channel->withModule([&](ModuleDecoder& m) { orders = m.orderCount(); });
        return succeed(orders);
    }
    // An unknown length is a negative frame count, and it stays negative after the multiplication,
    // so one sign test covers it.
    int64_t bytes = channel->lengthFrames() * channel->frameBytes();
    if (bytes < 0)
        return fail(BASS_ERROR_NOT_AVAILABLE, -1);
    // The return type holds only 32 bits, so longer music is reported as INT32_MAX. With 4 bytes a
    // frame, 600,000,000 frames make 2,400,000,000 bytes, which is clamped to 2,147,483,647.
    return succeed(static_cast<int32_t>(std::min<int64_t>(bytes, INT32_MAX)));
}

int BASS_MusicPlay(HMUSIC handle) {
    ChannelPtr channel = musicOrFail(handle);
    if (channel == nullptr)
        return 0;
    // Only this channel's own result decides the outcome; withLinks ignores errors from the linked
    // channels.
    int error = withLinks(*channel, [](Channel& c) { return c.play(false); });
    return error == BASS_OK ? succeed(1) : fail(error, 0);
}

int BASS_MusicPlayEx(HMUSIC handle, uint32_t position, int flags, int reset) {
    ChannelPtr channel = musicOrFail(handle);
    if (channel == nullptr)
        return 0;
    // The value -1 has every bit set and would fail the mask test, so it is let through first.
    if (flags != -1 && (static_cast<uint32_t>(flags) & ~BASS_MUSIC_CALC_LENGTH) != 0)
        return fail(BASS_ERROR_ILLEGAL_PARAM, 0);
    // The low 16 bits are the order and the high 16 bits the row: 0x00100003 seeks to order 3, row
    // 16. With kKeepPosition, a non-zero reset seeks to the start and a zero reset skips the seek.
    // The seek comes before play, and its failure returns without starting anything. Linked
    // channels are started below but not moved.
    if (reset != 0 || position != kKeepPosition) {
        uint32_t target = position == kKeepPosition ? 0 : position;
        int error = channel->seekOrderRow(static_cast<int32_t>(target & 0xFFFF),
                                          static_cast<int32_t>(target >> 16));
        if (error != BASS_OK)
            return fail(error, 0);
    }
    int error = withLinks(*channel, [](Channel& c) { return c.play(false); });
    return error == BASS_OK ? succeed(1) : fail(error, 0);
}

int BASS_MusicSetAmplify(HMUSIC handle, uint32_t amplify) {
    ChannelPtr channel = musicOrFail(handle);
    if (channel == nullptr)
        return 0;
    if (amplify > 100)
        return fail(BASS_ERROR_ILLEGAL_PARAM, 0);
    // A false result means the change could not be run on the module, which is reported as busy
    // rather than as a bad value.
    if (!channel->withModule([&](ModuleDecoder& m) { m.setAmplify(amplify); }))
        return fail(BASS_ERROR_BUSY, 0);
    return succeed(1);
}

int BASS_MusicSetPanSep(HMUSIC handle, uint32_t separation) {
    ChannelPtr channel = musicOrFail(handle);
    if (channel == nullptr)
        return 0;
    if (separation > 100)
        return fail(BASS_ERROR_ILLEGAL_PARAM, 0);
    if (!channel->withModule([&](ModuleDecoder& m) { m.setSeparation(separation); }))
        return fail(BASS_ERROR_BUSY, 0);
    return succeed(1);
}

int BASS_MusicSetPositionScaler(HMUSIC handle, uint32_t scale) {
    ChannelPtr channel = musicOrFail(handle);
    if (channel == nullptr)
        return 0;
    // Both ends are allowed, so the range is 0 to kMaxPositionScaler inclusive.
    if (scale > kMaxPositionScaler)
        return fail(BASS_ERROR_ILLEGAL_PARAM, 0);
    channel->setPositionScaler(scale);
    return succeed(1);
}

int BASS_MusicPreBuf(HMUSIC handle) {
    ChannelPtr channel = musicOrFail(handle);
    if (channel == nullptr)
        return 0;
    if (channel->decodeOnly())
        return fail(BASS_ERROR_DECODE_ONLY, 0);
    channel->prebuffer(2000);
    return succeed(1);
}

int BASS_MusicSetChannelVol(HMUSIC handle, uint32_t channelIndex, uint32_t volume) {
    ChannelPtr channel = musicOrFail(handle);
    if (channel == nullptr)
        return 0;
    if (volume > 100)
        return fail(BASS_ERROR_ILLEGAL_PARAM, 0);
    // Stays false both when the decoder refuses the channel index and when the lambda does not
    // run, so either case ends as BASS_ERROR_ILLEGAL_PARAM. The volume is passed on as a fraction:
    // 50 becomes 0.5.
    bool ok = false;
    channel->withModule([&](ModuleDecoder& m) {
        ok = m.setChannelVolume(static_cast<int32_t>(channelIndex), volume / 100.0);
    });
    if (!ok)
        return fail(BASS_ERROR_ILLEGAL_PARAM, 0);
    return succeed(1);
}

int BASS_MusicGetChannelVol(HMUSIC handle, uint32_t channelIndex) {
    ChannelPtr channel = musicOrFail(handle);
    if (channel == nullptr)
        return -1;
    // Starts negative so that a lambda that does not run looks the same as an index the decoder
    // rejects with a negative volume.
    double v = -1;
    channel->withModule(
        [&](ModuleDecoder& m) { v = m.channelVolume(static_cast<int32_t>(channelIndex)); });
    if (v < 0)
        return fail(BASS_ERROR_ILLEGAL_PARAM, -1);
    // Adding 0.5 rounds to the nearest whole number. A volume set as 29 is stored as 0.29, and
    // 0.29 * 100 gives slightly under 29 in floating point; truncation alone would return 28.
    return succeed(static_cast<int>(v * 100 + 0.5));
}
