// libavformat reading a container through our byte source instead of a file
// name: the custom I/O context, the format context opened with a named
// demuxer, and their release. The MP4 decoder and the WMA add-on both use it.
//
// Threads: the decoder's.
#pragma once

#include "decode/AvLibraries.h"
#include "decode/ByteSource.h"

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

namespace cadenzo::engine {

class AvDemuxer {
public:
    AvDemuxer() = default;
    ~AvDemuxer();
    AvDemuxer(const AvDemuxer&) = delete;
    AvDemuxer& operator=(const AvDemuxer&) = delete;

    // Opens `source` (which must outlive this) with the demuxer `formatName`
    // ("mov", "asf"); the content alone decides, never a name. BASS_OK,
    // BASS_ERROR_CODEC (no such demuxer), BASS_ERROR_MEMORY or
    // BASS_ERROR_FILE_DAMAGED (the demuxer refused the file).
    int open(const AvCodecApi& av, const AvFormatApi& avf, ByteSource& source,
             const char* formatName);

    // The opened container; null before a successful open.
    AVFormatContext* format() const { return format_; }
    // Where the demuxer's reads have reached in the file, read-ahead included.
    int64_t readPosition() const { return position_; }
    // What the demuxer has taken out of its buffer so far.
    int64_t consumedPosition() const;

private:
    static int read(void* opaque, uint8_t* buffer, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);

    const AvCodecApi* av_ = nullptr;
    const AvFormatApi* avf_ = nullptr;
    ByteSource* source_ = nullptr;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    int64_t position_ = 0;
};

} // namespace cadenzo::engine
