// One decoder per file format behind one interface. A decoder turns a byte
// source into 16-bit signed interleaved PCM at the file's own rate and channel
// count ("channel data"), knows the length of that data and seeks in it.
// A decoder is used by one thread at a time (its channel guards it).
#pragma once

#include "api/EngineApi.h"
#include "decode/ByteSource.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace cadenzo::engine {

struct PcmFormat {
    uint32_t rate = 0;
    uint32_t channels = 0;
};

class Decoder {
public:
    virtual ~Decoder() = default;

    virtual PcmFormat format() const = 0;
    // Length in frames; -1 when the format does not tell.
    virtual int64_t lengthFrames() const = 0;
    // Decodes up to `frames` frames into `out` (frames x channels samples);
    // returns the frames written, 0 at the end of the data (also when the rest
    // of the file turned out to be damaged).
    virtual size_t read(int16_t* out, size_t frames) = 0;
    // Moves to frame `frame` (0 <= frame <= length); false when the position
    // cannot be reached.
    virtual bool seek(int64_t frame) = 0;
    // Byte position in the file the decoder has read up to, and the file size.
    virtual int64_t filePosition() const { return 0; }
    virtual int64_t fileSize() const { return 0; }
    // Tags as "KEY=value" strings, each followed by a 0 byte.
    virtual std::string tags() const { return {}; }
};

using DecoderPtr = std::unique_ptr<Decoder>;

// Opening a decoder, like every fallible operation inside the engine, returns
// a BASS error code (BASS_OK on success) and hands its result back through a
// reference. A decoder that does not recognise the content returns
// BASS_ERROR_FILE_FORMAT; one that recognises it but finds it unusable
// BASS_ERROR_FILE_DAMAGED, or BASS_ERROR_CODEC for a codec it does not handle.
// The source is taken over only when a decoder is returned.
int openWavDecoder(std::unique_ptr<ByteSource>& source, DecoderPtr& decoder);
int openMpegAudioDecoder(std::unique_ptr<ByteSource>& source, DecoderPtr& decoder);
int openOggVorbisDecoder(std::unique_ptr<ByteSource>& source, DecoderPtr& decoder);
int openFlacDecoder(std::unique_ptr<ByteSource>& source, DecoderPtr& decoder);
int openOggOpusDecoder(std::unique_ptr<ByteSource>& source, DecoderPtr& decoder);
// The two Ogg Opus decoders openOggOpusDecoder chooses from: the one on
// FFmpeg's Opus decoder, tried first (BASS_ERROR_CODEC when FFmpeg cannot be
// loaded or the stream is one it leaves to the other), and the one on
// libopusfile.
int openOggOpusAvDecoder(std::unique_ptr<ByteSource>& source, DecoderPtr& decoder);
int openOggOpusFileDecoder(std::unique_ptr<ByteSource>& source, DecoderPtr& decoder);
int openMp4Decoder(std::unique_ptr<ByteSource>& source, DecoderPtr& decoder);

// Tries the stream decoders by content (WAV, FLAC, Ogg Vorbis, Ogg Opus, MP4,
// MPEG audio); on failure returns the code that describes it best.
int openStreamDecoder(std::unique_ptr<ByteSource> source, DecoderPtr& decoder);

// The opening shared by the decoder classes: makes a `D` on the source and
// calls its `int open()`; on failure hands the source back (`D::takeSource`)
// for the next format to try.
template <class D> int openDecoderOf(std::unique_ptr<ByteSource>& source, DecoderPtr& decoder) {
    auto candidate = std::make_unique<D>(std::move(source));
    int error = candidate->open();
    if (error != BASS_OK) {
        source = candidate->takeSource();
        return error;
    }
    decoder = std::move(candidate);
    return BASS_OK;
}

} // namespace cadenzo::engine
