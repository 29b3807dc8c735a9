// Feeds arbitrary bytes to the WMA reader and touches every result.
#include "mediainfo/WmaInfo.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace cadenzo::mediainfo;

// Parses one input and aborts when the duration, the file size or the result of Read disagrees
// with Valid().
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemorySource source({data, size});
    TWmaInfo info;
    const bool read = info.Read(source);
    const double duration = info.Duration();
    if (std::isnan(duration) || duration < 0 || (!info.Valid() && info.FileSize() != 0)) {
        std::abort();
    }
    // Checked in one direction only: Read may return true while Valid() is false, and the file
    // size must then still be 0.
    if (!read && info.Valid()) {
        std::abort();
    }
    // The volatile store keeps the getter calls from being optimised away.
    volatile size_t sink = info.FileSize() + info.Channels() + info.SampleRate() + info.BitRate() +
                           info.Track() + info.Title().size() + info.Artist().size() +
                           info.Album().size() + info.Year().size() + info.Genre().size() +
                           info.Comment().size();
    (void)sink;
    return 0;
}
