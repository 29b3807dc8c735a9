#include "decode/Decoder.h"

namespace cadenzo::engine {

int openStreamDecoder(std::unique_ptr<ByteSource> source, DecoderPtr& decoder) {
    if (source == nullptr)
        return BASS_ERROR_FILE_OPEN;
    // By content, the most specific signatures first: MPEG audio has no magic
    // of its own and is recognised by a run of frame headers.
    using Opener = int (*)(std::unique_ptr<ByteSource>&, DecoderPtr&);
    const Opener openers[] = {openWavDecoder,     openFlacDecoder, openOggVorbisDecoder,
                              openOggOpusDecoder, openMp4Decoder,  openMpegAudioDecoder};
    // The first decoder that recognised the content says what is wrong with it.
    int first = BASS_ERROR_FILE_FORMAT;
    for (Opener open : openers) {
        int error = open(source, decoder);
        if (error == BASS_OK)
            return BASS_OK;
        if (first == BASS_ERROR_FILE_FORMAT)
            first = error;
        if (source == nullptr)
            break;
    }
    return first;
}

} // namespace cadenzo::engine
