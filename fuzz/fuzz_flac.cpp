// Feeds arbitrary bytes to the FLAC reader and touches every result,
// including the values derived on each call.
#include "GainCheck.h"
#include "mediainfo/FlacInfo.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace cadenzo::mediainfo;

// Runs one input through a single Read and aborts when the reader's answers contradict each other,
// which the fuzzer records as a crash. Read's result picks the rules that follow: success demands
// a usable stream description, failure demands cleared fields.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemorySource source({data, size});
    TFlacInfo info;
    const bool read = info.Read(source);
    const double duration = info.Duration();
    // NaN needs its own test because it compares false with everything, so the sign test alone
    // would let it through; positive infinity passes both.
    if (read != info.Valid() || std::isnan(duration) || duration < 0) {
        std::abort();
    }
    // At least two bytes must follow the audio offset: with 100 bytes of input, 98 passes and 99
    // aborts.
    if (read && (info.AudioOffset() + 2 > int64_t(size) || info.SampleRate() == 0 ||
                 info.Channels() == 0 || info.Channels() > 8)) {
        std::abort();
    }
    if (!read && (info.FileSize() != 0 || info.SampleRate() != 0 || !info.Tags().Title().empty())) {
        std::abort();
    }
    const TVorbisComment& t = info.Tags();
    cadenzo::fuzzing::checkGain(t.ReplayGain());
    cadenzo::fuzzing::checkGain(info.ID3v2ReplayGain());
    if (!read && !info.ID3v2ReplayGain().Empty()) {
        std::abort();
    }
    volatile size_t sink =
        info.FileSize() + info.ID3v2Size() + info.MinBlockSize() + info.MaxBlockSize() +
        info.MinFrameSize() + info.MaxFrameSize() + info.SampleRate() + info.Channels() +
        info.BitsPerSample() + info.SampleCount() + info.AudioMd5().size() + info.MetadataBlocks() +
        info.AudioOffset() + info.HasVorbisComment() + info.BitRate() + t.Title().size() +
        t.Artist().size() + t.Album().size() + t.Track() + t.Date().size() + t.Genre().size() +
        t.Comment().size() + t.Vendor().size();
    (void)sink;
    return 0;
}
