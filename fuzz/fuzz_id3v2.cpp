// Feeds arbitrary bytes to the ID3v2 reader, and to its frame-text helpers
// directly, and checks what they hand out.
#include "GainCheck.h"
#include "mediainfo/Id3v2Tag.h"
#include "mediainfo/TextCodec.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace cadenzo::mediainfo;

namespace {

// The frame-text helpers see the start of the input, as much as a long frame
// text holds: past the converter's 256-byte output block nothing in them
// depends on length, and decoding a whole 64 KiB input from the legacy code
// page on every run would cost the reader below most of its runs.
constexpr size_t kFrameTextBytes = 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data),
                                 std::min(size, kFrameTextBytes));
    if (!isValidUtf8(FrameText(bytes)) || !isValidUtf8(AfterDescriptor(bytes, true)) ||
        !isValidUtf8(AfterDescriptor(bytes, false))) {
        std::abort();
    }

    MemorySource source({data, size});
    TId3v2Tag tag;
    const bool read = tag.Read(source);
    if (read != (size >= 10) || tag.TagSize() < 0 || tag.TagSize() > int64_t(size) ||
        (!tag.Present() && tag.TagSize() != 0)) {
        std::abort();
    }
    for (const std::string* text :
         {&tag.Title(), &tag.Artist(), &tag.Album(), &tag.TrackText(), &tag.Year(), &tag.Genre(),
          &tag.Comment(), &tag.Composer(), &tag.Encoder(), &tag.Copyright(), &tag.Language(),
          &tag.Link()}) {
        if (!isValidUtf8(*text)) {
            std::abort();
        }
    }
    cadenzo::fuzzing::checkGain(tag.ReplayGain());
    volatile unsigned sink = tag.Track() + tag.MajorVersion();
    (void)sink;
    return 0;
}
