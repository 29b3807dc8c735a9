// Feeds arbitrary bytes to the WAV reader and touches every result.
#include "mediainfo/WavInfo.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace cadenzo::mediainfo;

// Parses one input and aborts if the duration or the result of Read breaks its rule.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemorySource source({data, size});
    TWavInfo info;
    const bool read = info.Read(source);
    const double duration = info.Duration();
    // Size alone decides the result: 43 bytes must fail and 44 must succeed, whatever they hold.
    if (std::isnan(duration) || duration < 0 || read != (size >= 44)) {
        std::abort();
    }
    volatile size_t sink =
        info.Valid() + info.Channels() + info.SampleRate() + info.BitsPerSample() + info.FileSize();
    (void)sink;
    return 0;
}
