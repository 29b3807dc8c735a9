// One decoder per file format behind one interface. A decoder turns a byte
// source into 16-bit signed interleaved PCM at the file's own rate and channel
// count ("channel data"), knows the length of that data and seeks in it.
// A decoder is used by one thread at a time (its channel guards it).
#pragma once

#include "ByteSource.h"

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

// Result of trying to open a file with one decoder.
enum class OpenResult {
    Opened,
    NotThisFormat, // the content is not this decoder's format
    Damaged,       // the format was recognised but the data is unusable
    Unsupported,   // the format was recognised but its codec is not handled
};

using DecoderPtr = std::unique_ptr<Decoder>;

// Each returns a decoder, or null with `result` saying why. The source is
// taken over only when a decoder is returned.
DecoderPtr openWavDecoder(std::unique_ptr<ByteSource>& source, OpenResult& result);
DecoderPtr openMpegAudioDecoder(std::unique_ptr<ByteSource>& source, OpenResult& result);
DecoderPtr openOggVorbisDecoder(std::unique_ptr<ByteSource>& source, OpenResult& result);
DecoderPtr openModuleDecoder(std::unique_ptr<ByteSource>& source, OpenResult& result);

// Tries the stream decoders by content (WAV, Ogg Vorbis, MPEG audio); on
// failure sets `error` to the BASS_ERROR_* code that describes it best.
DecoderPtr openStreamDecoder(std::unique_ptr<ByteSource> source, int& error);

} // namespace cadenzo::engine
