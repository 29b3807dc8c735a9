// Bounded random-access reading of a file (or a window of it) or of a block
// of memory. Decoders read through it only, so none of them indexes a buffer
// past its end and tests can hand them bytes built in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace cadenzo::engine {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to `size` bytes at `position` (0 = start of the window); returns
    // the count read, 0 at or past the end or on a read error.
    virtual size_t readAt(int64_t position, void* buffer, size_t size) = 0;
    // Size of the window in bytes.
    virtual int64_t size() const = 0;
};

// Opens `path` and keeps the window [offset, offset + length) (length 0: to
// the end of the file). Returns null when the file cannot be opened or the
// window lies outside it.
std::unique_ptr<ByteSource> openFileSource(const std::string& path, int64_t offset, int64_t length);
// A window over memory the caller keeps alive for the source's life.
std::unique_ptr<ByteSource> memorySource(const void* data, int64_t size);

// Opens the byte source that the API's file-opening functions describe, for
// the engine and its add-on alike: a path, or memory at `file` (offset and
// length select part of either; length 0 means to the end, which memory must
// not use). BASS_OK, BASS_ERROR_ILLEGAL_PARAM or BASS_ERROR_FILE_OPEN (also
// for a path that is not a regular file).
int openApiSource(int inMemory, const void* file, int64_t offset, int64_t length,
                  std::unique_ptr<ByteSource>& source);

// Sequential reading on top of a ByteSource, with a read-ahead buffer so that
// decoders reading small pieces make few system calls.
class SequentialReader {
public:
    explicit SequentialReader(ByteSource& source, size_t bufferSize = 65536);
    size_t read(void* out, size_t size);
    void seek(int64_t position);
    int64_t position() const { return position_; }
    int64_t size() const { return source_.size(); }

private:
    ByteSource& source_;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t bufferSize_;
    int64_t bufferStart_ = 0;
    size_t bufferFill_ = 0;
    int64_t position_ = 0;
};

} // namespace cadenzo::engine
