// WMA (versions 1 and 2) in ASF files, demuxed and decoded with FFmpeg.
#pragma once

#include "decode/Decoder.h"

namespace cadenzo::engine {

// As the other decoders (Decoder.h): BASS_ERROR_FILE_FORMAT when the content
// is not ASF holding WMA 1 or 2.
int openWmaDecoder(std::unique_ptr<ByteSource>& source, DecoderPtr& decoder);

} // namespace cadenzo::engine
