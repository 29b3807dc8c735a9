// Feeds arbitrary bytes to the ID3v2 reader, and to its frame-text helpers
// directly, and checks what they hand out.
#include "mediainfo/Id3v2Tag.h"
#include "mediainfo/TextCodec.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace cadenzo::mediainfo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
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
    volatile unsigned sink = tag.Track() + tag.MajorVersion();
    (void)sink;
    return 0;
}
