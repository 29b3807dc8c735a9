#include "platform/RegularFile.h"

#include "cadenzo/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cadenzo::platform {
namespace {

std::optional<std::string> fail(int* error, int code) {
    if (error != nullptr) {
        *error = code;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> readRegularFile(const std::string& path, int* error,
                                           const std::function<void()>& betweenPieces) {
    constexpr size_t kPieceBytes = 1024 * 1024;
    int64_t size = 0;
    const int fd = files::openRegularFile(path, &size);
    if (fd < 0) {
        // What is there but is not a regular file is one reason to callers.
        return fail(error, errno == EISDIR || errno == ENXIO ? EINVAL : errno);
    }
    if (error != nullptr) {
        *error = 0;
    }
    std::string bytes;
    bytes.reserve(static_cast<size_t>(size));
    // One byte more than a small file's size, so the read that finds the
    // end needs no second buffer; the file may also have grown since.
    std::string piece(std::min(static_cast<size_t>(size) + 1, kPieceBytes), '\0');
    for (;;) {
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int code = errno;
            ::close(fd);
            return fail(error, code);
        }
        if (n == 0) {
            break;
        }
        bytes.append(piece.data(), static_cast<size_t>(n));
        if (betweenPieces) {
            betweenPieces();
        }
    }
    ::close(fd);
    return bytes;
}

} // namespace cadenzo::platform
