// Streams: file streams, pull streams, and what they share with module music
// (creation from a decoder).
#include "api/ApiCommon.h"

namespace cadenzo::engine {

// Owns the decoder from the moment of the call: on an early return it is destroyed with the
// parameter, and later it belongs to the channel. `handle` is written only on success, so callers
// must not rely on it after an error.
int createDecoderChannel(DecoderPtr decoder, ChannelKind kind, uint32_t flags, const void* owner,
                         uint32_t& handle) {
    // Read before the decoder is moved into the channel below; after the move the pointer is
    // empty.
    PcmFormat format = decoder->format();
    if (format.rate < kMinChannelRate || format.rate > kMaxChannelRate || format.channels < 1)
        return BASS_ERROR_FORMAT;
    // A length no recording has (years of sound) comes from damaged headers;
    // refusing it keeps every byte count far from overflowing.
    if (decoder->lengthFrames() > kMaxChannelFrames)
        return BASS_ERROR_FILE_DAMAGED;
    Engine& engine = Engine::instance();
    // The file and music loaders have already tested this, but the hook used by the WMA add-on
    // passes its decoder and flags straight here, so the rule is enforced again for it.
    if ((flags & BASS_STREAM_DECODE_ONLY) == 0 && !engine.initialised())
        return BASS_ERROR_NOT_INIT;
    uint32_t created = engine.newHandle();
    auto channel = std::make_shared<Channel>(engine, created, kind, std::move(decoder), flags);
    // Set before the channel is registered, so that once the engine can find it, it already
    // carries the owner that freeChannelsOf searches by.
    channel->setOwner(owner);
    int error = engine.addChannel(channel);
    if (error == BASS_OK)
        handle = created;
    return error;
}

} // namespace cadenzo::engine

using namespace cadenzo::engine;

namespace {

// Streams never report channel data as 8-bit, so the 8-bit flag is refused
// here rather than ignored.
constexpr uint32_t kFileStreamFlags = BASS_STREAM_DECODE_ONLY;
constexpr uint32_t kPullStreamFlags = BASS_SAMPLE_8BITS | BASS_STREAM_DECODE_ONLY;

// Refuses only module music; file streams and pull streams both pass, so functions that cannot
// serve a pull stream test for that kind themselves. For an unknown handle channelOrFail has
// already set the error.
ChannelPtr streamOrFail(HSTREAM handle) {
    ChannelPtr channel = channelOrFail(handle);
    if (channel != nullptr && channel->kind() == ChannelKind::Music) {
        setError(BASS_ERROR_HANDLE);
        return nullptr;
    }
    return channel;
}

} // namespace

// There is no decoder to supply format or data, so the caller's rate and channel count are checked
// here and the channel is built directly on `proc`, without createDecoderChannel. One or two
// channels are accepted.
HSTREAM BASS_StreamCreate(uint32_t freq, uint32_t chans, uint32_t flags, STREAMPROC proc,
                          void* user) {
    if (proc == nullptr || (flags & ~kPullStreamFlags) != 0)
        return fail(BASS_ERROR_ILLEGAL_PARAM, 0u);
    if (freq < kMinChannelRate || freq > kMaxChannelRate || chans < 1 || chans > 2)
        return fail(BASS_ERROR_FORMAT, 0u);
    Engine& engine = Engine::instance();
    if ((flags & BASS_STREAM_DECODE_ONLY) == 0 && !engine.initialised())
        return fail(BASS_ERROR_NOT_INIT, 0u);
    uint32_t handle = engine.newHandle();
    auto channel = std::make_shared<Channel>(engine, handle, freq, chans, flags, proc, user);
    int error = engine.addChannel(channel);
    // When registration fails, the local pointer releases its hold on the channel on return and
    // the new handle is not given out.
    return error == BASS_OK ? succeed(handle) : fail(error, 0u);
}

// Same path as music loading: open the source, build a decoder from it, wrap that in a channel. A
// failure at one step skips the rest, and ownership moves along with each std::move, so nothing
// needs freeing by hand.
HSTREAM BASS_StreamCreateFile(int inMemory, const void* file, BASS_BYTES offset, BASS_BYTES length,
                              uint32_t flags) {
    if ((flags & ~kFileStreamFlags) != 0)
        return fail(BASS_ERROR_ILLEGAL_PARAM, 0u);
    if ((flags & BASS_STREAM_DECODE_ONLY) == 0 && !Engine::instance().initialised())
        return fail(BASS_ERROR_NOT_INIT, 0u);
    std::unique_ptr<ByteSource> source;
    int error = openApiSource(inMemory, file, offset, length, source);
    DecoderPtr decoder;
    if (error == BASS_OK)
        error = openStreamDecoder(std::move(source), decoder);
    uint32_t handle = 0;
    if (error == BASS_OK)
        error = createDecoderChannel(std::move(decoder), ChannelKind::FileStream, flags, nullptr,
                                     handle);
    return error == BASS_OK ? succeed(handle) : fail(error, 0u);
}

int BASS_StreamFree(HSTREAM handle) {
    if (streamOrFail(handle) == nullptr)
        return 0;
    int error = Engine::instance().removeChannel(handle);
    return error == BASS_OK ? succeed(1) : fail(error, 0);
}

// The length is in bytes of channel data, not of the file: 44,100 frames at 4 bytes a frame give
// 176,400. Pull streams have no length because their data comes from a callback, and a negative
// frame count means the decoder does not know it.
BASS_BYTES BASS_StreamGetLength(HSTREAM handle) {
    ChannelPtr channel = streamOrFail(handle);
    if (channel == nullptr)
        return -1;
    if (channel->kind() == ChannelKind::PullStream)
        return fail<BASS_BYTES>(BASS_ERROR_NOT_AVAILABLE, -1);
    int64_t frames = channel->lengthFrames();
    if (frames < 0)
        return fail<BASS_BYTES>(BASS_ERROR_NOT_AVAILABLE, -1);
    return succeed<BASS_BYTES>(frames * channel->frameBytes());
}

// Flags are tested before the handle, so a call with both wrong reports the parameter. The flush
// choice is captured and applies to linked channels too, as each is started with the same lambda.
int BASS_StreamPlay(HSTREAM handle, int flush, uint32_t flags) {
    if (flags != 0)
        return fail(BASS_ERROR_ILLEGAL_PARAM, 0);
    ChannelPtr channel = streamOrFail(handle);
    if (channel == nullptr)
        return 0;
    int error = withLinks(*channel, [flush](Channel& c) { return c.play(flush != 0); });
    return error == BASS_OK ? succeed(1) : fail(error, 0);
}

BASS_BYTES BASS_StreamGetFilePosition(HSTREAM handle, uint32_t mode) {
    ChannelPtr channel = streamOrFail(handle);
    if (channel == nullptr)
        return -1;
    // Checked before `mode`, so a pull stream reports BASS_ERROR_NOT_AVAILABLE whatever mode is
    // asked for.
    if (channel->kind() == ChannelKind::PullStream)
        return fail<BASS_BYTES>(BASS_ERROR_NOT_AVAILABLE, -1);
    // The mode is unsigned, so this upper bound is the whole range test; BASS_FILEPOS_END itself
    // is accepted.
    if (mode > BASS_FILEPOS_END)
        return fail<BASS_BYTES>(BASS_ERROR_ILLEGAL_TYPE, -1);
    return succeed<BASS_BYTES>(channel->filePosition(mode));
}

int BASS_StreamPreBuf(HSTREAM handle) {
    ChannelPtr channel = streamOrFail(handle);
    if (channel == nullptr)
        return 0;
    // A decode-only channel is refused here, before any prebuffering is started.
    if (channel->decodeOnly())
        return fail(BASS_ERROR_DECODE_ONLY, 0);
    channel->prebuffer(2000);
    return succeed(1);
}

// BASS_TAG_META is the only type served. Another type is an illegal type, while a stream without
// tags gives BASS_ERROR_NOT_AVAILABLE, so callers can tell the two apart. The list pointer is
// passed on as the channel returns it, with no copy made here.
const char* BASS_StreamGetTags(HSTREAM handle, uint32_t tags) {
    ChannelPtr channel = streamOrFail(handle);
    if (channel == nullptr)
        return nullptr;
    if (tags != BASS_TAG_META)
        return fail<const char*>(BASS_ERROR_ILLEGAL_TYPE, nullptr);
    const char* list = channel->tagList();
    return list != nullptr ? succeed(list) : fail<const char*>(BASS_ERROR_NOT_AVAILABLE, nullptr);
}
