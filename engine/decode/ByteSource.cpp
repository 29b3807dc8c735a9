/*
 * Serves bounded reads from a file descriptor or from a caller's memory behind one interface, and
 * layers a buffered cursor on top. openApiSource checks the arguments and picks one of the two
 * factories, which fix the window before anything is read. From then on positions are relative to
 * that window and reads are clipped to it. SequentialReader only borrows its source, so the source
 * must outlive it.
 */
#include "decode/ByteSource.h"

#include "api/EngineApi.h"
#include "cadenzo/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace cadenzo::engine {

namespace {

class FileSource final : public ByteSource {
public:
    FileSource(int fd, int64_t offset, int64_t length) : fd_(fd), offset_(offset), size_(length) {}
    ~FileSource() override { ::close(fd_); }

    size_t readAt(int64_t position, void* buffer, size_t size) override {
        if (position < 0 || position >= size_)
            return 0;
        size = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), size_ - position));
        size_t done = 0;
        // pread may deliver less than asked, so this continues until the request is filled. End of
        // file or an error other than EINTR stops it, and the bytes read so far still count.
        while (done < size) {
            ssize_t n = ::pread(fd_, static_cast<uint8_t*>(buffer) + done, size - done,
                                offset_ + position + static_cast<int64_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        return done;
    }
    int64_t size() const override { return size_; }

private:
    int fd_;
    int64_t offset_;
    int64_t size_;
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const void* data, int64_t size)
        : data_(static_cast<const uint8_t*>(data)), size_(size) {}

    size_t readAt(int64_t position, void* buffer, size_t size) override {
        if (position < 0 || position >= size_)
            return 0;
        size = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), size_ - position));
        std::memcpy(buffer, data_ + position, size);
        return size;
    }
    int64_t size() const override { return size_; }

private:
    const uint8_t* data_;
    int64_t size_;
};

} // namespace

std::unique_ptr<ByteSource> openFileSource(const std::string& path, int64_t offset,
                                           int64_t length) {
    if (offset < 0 || length < 0)
        return nullptr;
    int64_t fileSize = 0;
    int fd = files::openRegularFile(path, &fileSize);
    if (fd < 0)
        return nullptr;
    // An offset equal to the file size passes and gives an empty window. No FileSource owns the
    // descriptor yet, so it is closed by hand here.
    if (offset > fileSize) {
        ::close(fd);
        return nullptr;
    }
    int64_t available = fileSize - offset;
    // A length running past the end is cut: 500 bytes from offset 900 of a 1000-byte file become
    // 100.
    int64_t size = length == 0 ? available : std::min(length, available);
    return std::make_unique<FileSource>(fd, offset, size);
}

std::unique_ptr<ByteSource> memorySource(const void* data, int64_t size) {
    if (data == nullptr || size < 0)
        return nullptr;
    return std::make_unique<MemorySource>(data, size);
}

int openApiSource(int inMemory, const void* file, int64_t offset, int64_t length,
                  std::unique_ptr<ByteSource>& source) {
    if (file == nullptr || offset < 0 || length < 0 || (inMemory != 0 && length == 0))
        return BASS_ERROR_ILLEGAL_PARAM;
    if (inMemory != 0)
        source = memorySource(static_cast<const uint8_t*>(file) + offset, length);
    else
        source = openFileSource(static_cast<const char*>(file), offset, length);
    return source != nullptr ? BASS_OK : BASS_ERROR_FILE_OPEN;
}

SequentialReader::SequentialReader(ByteSource& source, size_t bufferSize)
    : source_(source), buffer_(new uint8_t[bufferSize]), bufferSize_(bufferSize) {}

size_t SequentialReader::read(void* out, size_t size) {
    auto* dst = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < size) {
        // With bufferStart_ 1000 and bufferFill_ 500, position 1200 gives 200 and leaves 300 bytes
        // to copy; position 900 gives -100 and forces a refill.
        int64_t inBuffer = position_ - bufferStart_;
        if (inBuffer >= 0 && inBuffer < static_cast<int64_t>(bufferFill_)) {
            size_t n = std::min(size - done, bufferFill_ - static_cast<size_t>(inBuffer));
            std::memcpy(dst + done, buffer_.get() + inBuffer, n);
            done += n;
            position_ += static_cast<int64_t>(n);
            continue;
        }
        // Large reads bypass the buffer.
        if (size - done >= bufferSize_) {
            // One call is enough, since readAt falls short only at the window's end or on an
            // error. The buffer keeps its old range, still valid for a later seek back.
            size_t n = source_.readAt(position_, dst + done, size - done);
            done += n;
            position_ += static_cast<int64_t>(n);
            break;
        }
        bufferStart_ = position_;
        bufferFill_ = source_.readAt(position_, buffer_.get(), bufferSize_);
        if (bufferFill_ == 0)
            break;
    }
    return done;
}

void SequentialReader::seek(int64_t position) {
    // The buffer is kept, so a seek inside it costs no source read. A position past the end is
    // accepted and makes read return 0.
    position_ = std::max<int64_t>(0, position);
}

} // namespace cadenzo::engine
