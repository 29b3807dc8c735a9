// Feeds arbitrary bytes to the Ogg Vorbis reader and touches every result,
// including the values derived on each call.
#include "GainCheck.h"
#include "mediainfo/OggVorbisInfo.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace cadenzo::mediainfo;

// Reads one input and aborts on a duration that is NaN or negative, or on a failed read that
// leaves a file size or a valid state behind. The gain goes to checkGain whether or not the read
// succeeded.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemorySource source({data, size});
    TOggVorbisInfo info;
    const bool read = info.Read(source);
    const double duration = info.Duration();
    if (std::isnan(duration) || duration < 0) {
        std::abort();
    }
    // Checked in one direction only: a successful read with Valid() false passes here, so the two
    // are not interchangeable.
    if (!read && (info.FileSize() != 0 || info.Valid())) {
        std::abort();
    }
    cadenzo::fuzzing::checkGain(info.ReplayGain());
    volatile size_t sink = info.FileSize() + info.Channels() + info.SampleRate() +
                           info.NominalBitRate() + info.SampleCount() + info.ID3v2Size() +
                           info.Track() + info.BitRate() + info.Valid() + info.Title().size() +
                           info.Artist().size() + info.Album().size() + info.Date().size() +
                           info.Genre().size() + info.Comment().size() + info.Vendor().size();
    (void)sink;
    return 0;
}
