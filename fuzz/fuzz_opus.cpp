// Feeds arbitrary bytes to the Ogg Opus reader and touches every result,
// including the values derived on each call.
#include "GainCheck.h"
#include "mediainfo/OggOpusInfo.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace cadenzo::mediainfo;

// Makes one pass over the input and holds the reader to its own return value: Valid() must equal
// it, success needs samples, channels and an offset no larger than the input, and failure needs
// cleared fields. Gain is checked on both paths, so the comments must stay usable after a failed
// read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemorySource source({data, size});
    TOggOpusInfo info;
    const bool read = info.Read(source);
    const double duration = info.Duration();
    if (read != info.Valid() || std::isnan(duration) || duration < 0) {
        std::abort();
    }
    // An offset equal to the input size passes: with 100 bytes, 100 is accepted and 101 aborts.
    // SampleRate() must be 48000 whatever InputSampleRate() holds, which is only read further
    // down.
    if (read && (info.SampleCount() <= 0 || info.Channels() == 0 ||
                 info.AudioOffset() > int64_t(size) || info.SampleRate() != 48000)) {
        std::abort();
    }
    if (!read &&
        (info.FileSize() != 0 || info.SampleCount() != 0 || !info.Tags().Title().empty())) {
        std::abort();
    }
    const TVorbisComment& t = info.Tags();
    cadenzo::fuzzing::checkGain(t.ReplayGain());
    cadenzo::fuzzing::checkGain(OpusReplayGain(t));
    volatile size_t sink = info.FileSize() + info.Version() + info.Channels() + info.PreSkip() +
                           info.InputSampleRate() + info.OutputGain() + info.MappingFamily() +
                           info.Serial() + info.CommentPacketBytes() + info.CommentPages() +
                           info.AudioOffset() + info.LastGranule() + info.SampleRate() +
                           info.BitRate() + t.Title().size() + t.Artist().size() +
                           t.Album().size() + t.Track() + t.Date().size() + t.Genre().size() +
                           t.Comment().size() + t.Vendor().size();
    (void)sink;
    return 0;
}
