// Feeds arbitrary bytes to the ID3v1 reader and checks what it hands out.
#include "mediainfo/Id3v1Tag.h"
#include "mediainfo/TextCodec.h"

#include <cstdint>
#include <cstdlib>

using namespace cadenzo::mediainfo;

// Runs the tag reader on one input and aborts if its results break the rules tested below.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemorySource source({data, size});
    TId3v1Tag tag;
    const bool read = tag.Read(source);
    // A true return means only that 128 bytes were there, tag or not. Genre index 147 must have a
    // name, 148 must not.
    if (read != (size >= 128) || (!tag.Present() && !tag.Title().empty()) ||
        tag.Genre().empty() != (tag.GenreIndex() >= 148) ||
        (tag.Revision() != 1 && tag.Revision() != 2) || (tag.Revision() == 1 && tag.Track() != 0)) {
        std::abort();
    }
    for (const std::string* text :
         {&tag.Title(), &tag.Artist(), &tag.Album(), &tag.Year(), &tag.Comment()}) {
        if (!isValidUtf8(*text)) {
            std::abort();
        }
    }
    return 0;
}
