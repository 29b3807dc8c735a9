#pragma once
// Bounded byte sources for the file-information readers.
//
// Every reader takes its bytes through a ByteSource, never from a raw buffer
// indexed by hand: reads are positioned, clipped to the source's size, and
// report how much they delivered, so a damaged or truncated file can only ever
// come out short, never read outside its bounds. Tests feed MemorySource with
// bytes built in memory; the program opens a FileSource once per file.

#include "RegularFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace cadenzo::mediainfo {

// Raised by the one reader that passes a failure to open its file on to the
// caller instead of reporting false (the Ogg Vorbis reader).
class FileOpenError : public std::runtime_error {
public:
    explicit FileOpenError(const std::string& path)
        : std::runtime_error("Cannot open file \"" + path + "\""), path_(path) {}
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class ByteSource {
public:
    virtual ~ByteSource() = default;

    // Length of the source in bytes.
    virtual int64_t size() const = 0;

    // Copies up to `count` bytes starting at `offset` into `dst` and returns how
    // many were copied: fewer at the end of the source, 0 for an offset that is
    // negative or at or past the end. Never fails otherwise.
    virtual size_t readAt(int64_t offset, void* dst, size_t count) = 0;

    // True when exactly `count` bytes could be read at `offset`.
    bool readExact(int64_t offset, void* dst, size_t count) {
        return readAt(offset, dst, count) == count;
    }
};

// A source over bytes held by the caller; the bytes must outlive the source.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    explicit MemorySource(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    explicit MemorySource(const std::string& bytes)
        : bytes_(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) {}

    int64_t size() const override { return static_cast<int64_t>(bytes_.size()); }
    size_t readAt(int64_t offset, void* dst, size_t count) override;

private:
    std::span<const uint8_t> bytes_;
};

// A read-only open file. The readers touch the first few KiB and the last few
// KiB of a file many times in small pieces; both ends are fetched once, on
// first use, and served from memory after that, so describing a file costs a
// handful of system calls. A file no longer than both ends together is
// fetched whole by one read. A read elsewhere fetches a window from where it
// starts, since the readers go on in small pieces from wherever a structure's
// size sent them (past an ID3v2 tag with a picture, say); only a read longer
// than the window goes straight to the file.
class FileSource final : public ByteSource {
public:
    // Opens `path` for reading (through openRegularFileNonBlocking, so never
    // waiting on it); returns null when it cannot be opened or is not a
    // regular file.
    static std::unique_ptr<FileSource> open(const std::string& path);
    ~FileSource() override;

    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    int64_t size() const override { return size_; }
    size_t readAt(int64_t offset, void* dst, size_t count) override;

    // A system call costs far more than copying a few KiB more, so the head
    // is generous: it holds an MPEG file's tag, its first audio block and a
    // WMA header in one read.
    static constexpr size_t kHeadCacheBytes = 16384;
    static constexpr size_t kTailCacheBytes = 4096;
    static constexpr size_t kWholeFileBytes = kHeadCacheBytes + kTailCacheBytes;
    static constexpr size_t kWindowBytes = 8192;

private:
    FileSource(int fd, int64_t size) : fd_(fd), size_(size) {}
    size_t preadFully(int64_t offset, void* dst, size_t count);
    void loadHead();
    void loadTail();

    int fd_;
    int64_t size_;
    bool blocking_ = false;
    bool headTried_ = false;
    bool tailTried_ = false;
    // The file's bytes [0, headBytes_) from cache_[0] on: the head, or the
    // whole of a file of at most kWholeFileBytes. The bytes [tailStart_,
    // tailStart_ + tailBytes_) of a longer file from cache_[kHeadCacheBytes]
    // on. Only bytes that were read are ever served, so the rest is left
    // uninitialised.
    size_t headBytes_ = 0;
    size_t tailBytes_ = 0;
    int64_t tailStart_ = 0;
    uint8_t cache_[kWholeFileBytes];
    // The bytes [windowStart_, windowStart_ + windowBytes_) of the file.
    int64_t windowStart_ = 0;
    size_t windowBytes_ = 0;
    uint8_t window_[kWindowBytes];
};

// A position over a ByteSource for readers that walk a structure in order.
// Every read either delivers all its bytes or reports false; a read that runs
// past the end leaves the position at the end.
class SourceCursor {
public:
    explicit SourceCursor(ByteSource& source, int64_t position = 0)
        : source_(source), pos_(position) {}

    int64_t position() const { return pos_; }
    void seek(int64_t position) { pos_ = position; }
    bool atEnd() const { return pos_ >= source_.size(); }
    ByteSource& source() { return source_; }

    // Reads exactly `count` bytes; false (and position at the end) when short.
    bool read(void* dst, size_t count);
    // Reads up to `count` bytes and advances by what was read.
    size_t readSome(void* dst, size_t count);
    // Moves forward by `count` bytes; false when that passes the end.
    bool skip(int64_t count);

    bool readU8(uint8_t& v);
    bool readU16LE(uint16_t& v);
    bool readU32LE(uint32_t& v);
    bool readU64LE(uint64_t& v);
    bool readU32BE(uint32_t& v);

private:
    ByteSource& source_;
    int64_t pos_;
};

// Little- and big-endian loads from a byte array the caller has sized.
inline uint16_t loadU16LE(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t loadU32LE(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint32_t loadU32BE(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint32_t loadU24BE(const uint8_t* p) {
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]);
}

} // namespace cadenzo::mediainfo
