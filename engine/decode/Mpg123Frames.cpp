#include "decode/Mpg123Frames.h"

#include <cstring>
#include <mpg123.h>

namespace cadenzo::engine {

namespace {

// Library versions before 1.27 want one call before the first handle; later
// ones ignore it.
bool libraryReady() {
    static const bool ready = mpg123_init() == MPG123_OK;
    return ready;
}

} // namespace

Mpg123Frames::~Mpg123Frames() {
    if (handle_ != nullptr)
        mpg123_delete(handle_);
}

bool Mpg123Frames::open(long rate, int channels) {
    if (!libraryReady() || (channels != 1 && channels != 2))
        return false;
    int error = MPG123_OK;
    handle_ = mpg123_new(nullptr, &error);
    if (handle_ == nullptr)
        return false;
    channels_ = channels;
    // Whole frames are fed and every one is wanted: no waiting for the next
    // header to confirm a frame, no hunting past a bad one, no trim or
    // length taken from an information frame, nothing printed.
    const long on = MPG123_QUIET | MPG123_NO_RESYNC | MPG123_NO_READAHEAD | MPG123_IGNORE_INFOFRAME;
    const long off = MPG123_GAPLESS | MPG123_AUTO_RESAMPLE | MPG123_FORCE_FLOAT;
    if (mpg123_param(handle_, MPG123_ADD_FLAGS, on, 0) != MPG123_OK ||
        mpg123_param(handle_, MPG123_REMOVE_FLAGS, off, 0) != MPG123_OK ||
        mpg123_format_none(handle_) != MPG123_OK ||
        mpg123_format(handle_, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO,
                      MPG123_ENC_SIGNED_16) != MPG123_OK)
        return false;
    return mpg123_open_feed(handle_) == MPG123_OK;
}

void Mpg123Frames::reset() {
    // Opening the feed again drops the buffered input and clears the
    // decoder's state; the parameters and format stay.
    if (handle_ != nullptr)
        mpg123_open_feed(handle_);
}

int Mpg123Frames::decode(const uint8_t* frame, size_t size, std::vector<int16_t>& out) {
    if (handle_ == nullptr)
        return -1;
    if (mpg123_feed(handle_, frame, size) != MPG123_OK)
        return -1;
    int frames = 0;
    for (;;) {
        off_t number = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int result = mpg123_decode_frame(handle_, &number, &audio, &bytes);
        if (result == MPG123_NEW_FORMAT)
            continue; // the first frame after a reset announces the format we asked for
        if (result == MPG123_OK) {
            const size_t samples = bytes / sizeof(int16_t);
            const size_t base = out.size();
            out.resize(base + samples);
            if (samples > 0)
                std::memcpy(out.data() + base, audio, samples * sizeof(int16_t));
            frames += static_cast<int>(samples / static_cast<size_t>(channels_));
            continue;
        }
        if (result == MPG123_NEED_MORE)
            return frames;
        // A frame the library will not take: start afresh, so what is left of
        // it cannot shift the frames fed after it.
        reset();
        return frames;
    }
}

} // namespace cadenzo::engine
