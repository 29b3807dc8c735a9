// Feeds arbitrary bytes to the MPEG audio reader and touches every result.
#include "mediainfo/MpegAudioInfo.h"
#include "mediainfo/TextCodec.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace cadenzo::mediainfo;

// Parses one input and aborts when the first frame, the derived values and the tags disagree. The
// return value of Read is ignored; the checks go by Valid() and by whether a frame was found,
// which are separate conditions.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemorySource source({data, size});
    TMpegAudioInfo info;
    info.Read(source);

    const double duration = info.Duration();
    const MPEGFrame& frame = info.FirstFrame();
    if (!std::isfinite(duration) || duration < 0) {
        std::abort();
    }
    // Valid implies a found frame, but not the reverse: a found frame with a bit rate outside 8 to
    // 448 passes as long as Valid() is false.
    if (info.Valid() && (!frame.Found || info.BitRate() < 8 || info.BitRate() > 448)) {
        std::abort();
    }
    // Without a confirmed frame everything, tags included, is reset.
    if (!frame.Found && (info.FileSize() != 0 || duration != 0 || info.SampleRate() != 0 ||
                         info.ChannelMode() != "Unknown" || info.ID3v1Tag().Present() ||
                         info.ID3v2Tag().Present() || info.VBRHeader().Present)) {
        std::abort();
    }
    // The stored length must equal what FrameBytes computes from the same frame, so the two cannot
    // drift apart.
    if (frame.Found && (frame.BlockOffset < 0 || frame.FrameLength == 0 ||
                        frame.FrameLength != FrameBytes(frame) || info.SampleRate() == 0)) {
        std::abort();
    }
    if (!isValidUtf8(info.EncoderMark()) ||
        (info.VBRHeader().Present && info.VBRHeader().Marker.size() != 4)) {
        std::abort();
    }
    volatile size_t sink = info.ChannelMode().size() + info.VBRHeader().EncoderTag.size() +
                           info.VBRHeader().Quality + size_t(info.VBRHeader().ByteCount);
    (void)sink;
    return 0;
}
