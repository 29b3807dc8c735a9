// Feeds arbitrary bytes to the MPEG audio reader and touches every result.
#include "GainCheck.h"
#include "mediainfo/MpegAudioInfo.h"
#include "mediainfo/TextCodec.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace cadenzo::mediainfo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemorySource source({data, size});
    TMpegAudioInfo info;
    info.Read(source);

    const double duration = info.Duration();
    const MPEGFrame& frame = info.FirstFrame();
    if (!std::isfinite(duration) || duration < 0) {
        std::abort();
    }
    if (info.Valid() && (!frame.Found || info.BitRate() < 8 || info.BitRate() > 448)) {
        std::abort();
    }
    // Without a confirmed frame everything, tags included, is reset.
    if (!frame.Found && (info.FileSize() != 0 || duration != 0 || info.SampleRate() != 0 ||
                         info.ChannelMode() != "Unknown" || info.ID3v1Tag().Present() ||
                         info.ID3v2Tag().Present() || info.VBRHeader().Present)) {
        std::abort();
    }
    if (frame.Found && (frame.BlockOffset < 0 || frame.FrameLength == 0 ||
                        frame.FrameLength != FrameBytes(frame) || info.SampleRate() == 0)) {
        std::abort();
    }
    if (!isValidUtf8(info.EncoderMark()) ||
        (info.VBRHeader().Present && info.VBRHeader().Marker.size() != 4)) {
        std::abort();
    }
    // The loudness figures: the reader's choice among its three sources, and
    // the stand-alone read, which looks at every source even without a
    // confirmed frame (the APE tag's walk among them).
    cadenzo::fuzzing::checkGain(info.ReplayGain());
    cadenzo::fuzzing::checkGain(info.LameReplayGain());
    cadenzo::fuzzing::checkGain(info.APETag().ReplayGain());
    if (!frame.Found && !info.ReplayGain().Empty()) {
        std::abort();
    }
    if (info.APETag().ItemsRead() > info.APETag().ItemCount() ||
        info.APETag().TagSize() > int64_t(size)) {
        std::abort();
    }
    const TReplayGain standalone = ReadMpegReplayGain(source);
    cadenzo::fuzzing::checkGain(standalone);
    TApeTag ape;
    ape.Read(source);
    cadenzo::fuzzing::checkGain(ape.ReplayGain());
    if (ape.ItemsRead() > ape.ItemCount() || (!ape.Present() && !ape.ReplayGain().Empty())) {
        std::abort();
    }
    volatile size_t sink = info.ChannelMode().size() + info.VBRHeader().EncoderTag.size() +
                           info.VBRHeader().Quality + size_t(info.VBRHeader().ByteCount);
    (void)sink;
    return 0;
}
