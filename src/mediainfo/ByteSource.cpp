/*
 * Serves positioned reads from memory or from a file, and walks them in order through a cursor. A
 * file read is clipped to the size taken at opening, then tried against the cached head or tail,
 * then the sliding window, and a long one goes straight to the descriptor. The caches fill on
 * first use and change the object, so even reads alter its state. The cursor turns a short read
 * into false.
 */
#include "ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace cadenzo::mediainfo {

size_t MemorySource::readAt(int64_t offset, void* dst, size_t count) {
    if (offset < 0 || offset >= size() || count == 0) {
        return 0;
    }
    const size_t n = std::min<size_t>(count, bytes_.size() - static_cast<size_t>(offset));
    std::memcpy(dst, bytes_.data() + offset, n);
    return n;
}

std::unique_ptr<FileSource> FileSource::open(const std::string& path) {
    int64_t size = 0;
    const int fd = openRegularFileNonBlocking(path, &size);
    if (fd < 0) {
        return nullptr;
    }
    // The new object owns the descriptor from here on and closes it in its destructor.
    return std::unique_ptr<FileSource>(new FileSource(fd, size));
}

FileSource::~FileSource() {
    ::close(fd_);
}

// Loops because pread may deliver less than asked. End of file and a lasting error both end the
// loop, so the caller sees just a short count.
size_t FileSource::preadFully(int64_t offset, void* dst, size_t count) {
    auto* out = static_cast<uint8_t*>(dst);
    size_t done = 0;
    while (done < count) {
        const ssize_t got =
            ::pread(fd_, out + done, count - done, offset + static_cast<int64_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // The descriptor was opened non-blocking; a file system that honours
        // that for a regular file gets a blocking read instead.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !blocking_) {
            // Set before the switch is tried, so it is tried once; if it fails, the read ends with
            // what it has.
            blocking_ = true;
            const int flags = ::fcntl(fd_, F_GETFL);
            if (flags >= 0 && ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) == 0) {
                continue;
            }
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return done;
}

void FileSource::loadHead() {
    if (!headTried_) {
        // Set before the read, so a short or failed fetch is not repeated; headBytes_ tells what
        // can be served.
        headTried_ = true;
        const int64_t wanted = size_ <= static_cast<int64_t>(kWholeFileBytes)
                                   ? size_
                                   : static_cast<int64_t>(kHeadCacheBytes);
        headBytes_ = preadFully(0, cache_, static_cast<size_t>(wanted));
    }
}

void FileSource::loadTail() {
    if (!tailTried_) {
        tailTried_ = true;
        // Reached just for files over 20480 bytes, so this is never negative and the tail starts
        // beyond the cached head.
        tailStart_ = size_ - static_cast<int64_t>(kTailCacheBytes);
        tailBytes_ = preadFully(tailStart_, cache_ + kHeadCacheBytes, kTailCacheBytes);
    }
}

size_t FileSource::readAt(int64_t offset, void* dst, size_t count) {
    if (offset < 0 || offset >= size_ || count == 0) {
        return 0;
    }
    count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), size_ - offset));
    const int64_t end = offset + static_cast<int64_t>(count);

    // A file that fits is all head; the tail is only for longer files.
    const bool whole = size_ <= static_cast<int64_t>(kWholeFileBytes);
    // In a file of 100000 bytes, 8 bytes at 16380 end at 16388, past the head, and start before
    // the tail at 95904, so they go to the window.
    if (whole || end <= static_cast<int64_t>(kHeadCacheBytes)) {
        loadHead();
        if (end <= static_cast<int64_t>(headBytes_)) {
            std::memcpy(dst, cache_ + offset, count);
            return count;
        }
    } else if (offset >= size_ - static_cast<int64_t>(kTailCacheBytes)) {
        loadTail();
        if (end <= tailStart_ + static_cast<int64_t>(tailBytes_)) {
            std::memcpy(dst, cache_ + kHeadCacheBytes + (offset - tailStart_), count);
            return count;
        }
    }
    if (count > kWindowBytes) {
        return preadFully(offset, dst, count);
    }
    const int64_t windowEnd = windowStart_ + static_cast<int64_t>(windowBytes_);
    // Refetches unless the whole range is inside. A window from 20000 ends at 28192, so 4 bytes at
    // 28190 start a new one there. The empty first window fails this test too.
    if (offset < windowStart_ || end > windowEnd) {
        windowStart_ = offset;
        const auto wanted = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(kWindowBytes), size_ - offset));
        windowBytes_ = preadFully(offset, window_, wanted);
    }
    // A window cut short by a shrunk file gives what the file still holds.
    const size_t served = std::min(
        count, static_cast<size_t>(windowStart_ + static_cast<int64_t>(windowBytes_) - offset));
    std::memcpy(dst, window_ + (offset - windowStart_), served);
    return served;
}

bool SourceCursor::read(void* dst, size_t count) {
    const size_t got = source_.readAt(pos_, dst, count);
    if (got != count) {
        // The maximum keeps a position already past the end from moving back. The destination may
        // hold part of the bytes by now.
        pos_ = std::max(pos_, source_.size());
        return false;
    }
    pos_ += static_cast<int64_t>(count);
    return true;
}

// Unlike read, a short result leaves the position just after the delivered bytes.
size_t SourceCursor::readSome(void* dst, size_t count) {
    const size_t got = source_.readAt(pos_, dst, count);
    pos_ += static_cast<int64_t>(got);
    return got;
}

bool SourceCursor::skip(int64_t count) {
    // Landing exactly on the end is allowed; a negative count fails and also moves to the end.
    if (count < 0 || pos_ + count > source_.size()) {
        pos_ = std::max(pos_, source_.size());
        return false;
    }
    pos_ += count;
    return true;
}

bool SourceCursor::readU8(uint8_t& v) {
    return read(&v, 1);
}

bool SourceCursor::readU16LE(uint16_t& v) {
    uint8_t b[2];
    // The bytes go to a local array first, so a failed read leaves the caller's value as it was.
    if (!read(b, 2)) {
        return false;
    }
    v = loadU16LE(b);
    return true;
}

bool SourceCursor::readU32LE(uint32_t& v) {
    uint8_t b[4];
    if (!read(b, 4)) {
        return false;
    }
    v = loadU32LE(b);
    return true;
}

bool SourceCursor::readU64LE(uint64_t& v) {
    uint8_t b[8];
    if (!read(b, 8)) {
        return false;
    }
    // The low half comes first: 01 00 00 00 02 00 00 00 gives 0x200000001. The upper half is
    // widened before the shift, as shifting a 32-bit value by 32 is undefined.
    v = uint64_t(loadU32LE(b)) | (uint64_t(loadU32LE(b + 4)) << 32);
    return true;
}

bool SourceCursor::readU32BE(uint32_t& v) {
    uint8_t b[4];
    if (!read(b, 4)) {
        return false;
    }
    v = loadU32BE(b);
    return true;
}

} // namespace cadenzo::mediainfo
