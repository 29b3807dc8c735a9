// WMA (versions 1 and 2) in ASF files, demuxed and decoded with FFmpeg.
#pragma once

#include "Decoder.h"

namespace cadenzo::engine {

// Null with `result` saying why when the content is not ASF holding WMA 1 or 2.
DecoderPtr openWmaDecoder(std::unique_ptr<ByteSource> source, OpenResult& result);

} // namespace cadenzo::engine
