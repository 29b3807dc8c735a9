#include "Decoder.h"
#include "EngineApi.h"

namespace cadenzo::engine {

DecoderPtr openStreamDecoder(std::unique_ptr<ByteSource> source, int& error) {
    if (source == nullptr) {
        error = BASS_ERROR_FILE_OPEN;
        return nullptr;
    }
    // By content, the most specific signatures first: MPEG audio has no magic
    // of its own and is recognised by a run of frame headers.
    using Opener = DecoderPtr (*)(std::unique_ptr<ByteSource>&, OpenResult&);
    const Opener openers[] = {openWavDecoder, openOggVorbisDecoder, openMpegAudioDecoder};
    OpenResult worst = OpenResult::NotThisFormat;
    for (Opener open : openers) {
        OpenResult result = OpenResult::NotThisFormat;
        DecoderPtr decoder = open(source, result);
        if (decoder != nullptr) {
            error = BASS_OK;
            return decoder;
        }
        if (result != OpenResult::NotThisFormat && worst == OpenResult::NotThisFormat)
            worst = result;
        if (source == nullptr)
            break;
    }
    switch (worst) {
    case OpenResult::Damaged:
        error = BASS_ERROR_FILE_DAMAGED;
        break;
    case OpenResult::Unsupported:
        error = BASS_ERROR_CODEC;
        break;
    default:
        error = BASS_ERROR_FILE_FORMAT;
        break;
    }
    return nullptr;
}

} // namespace cadenzo::engine
