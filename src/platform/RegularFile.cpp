#include "platform/RegularFile.h"

#include "cadenzo/RegularFile.h"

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

std::optional<std::string> readRegularFile(const std::string& path, int* error) {
    const int fd = files::openRegularFile(path);
    if (fd < 0) {
        // What is there but is not a regular file is one reason to callers.
        return fail(error, errno == EISDIR || errno == ENXIO ? EINVAL : errno);
    }
    if (error != nullptr) {
        *error = 0;
    }
    struct stat st {};
    ::fstat(fd, &st);
    std::string bytes;
    // One byte more than the size, so the read that finds the end needs no
    // reallocation.
    bytes.resize(static_cast<size_t>(st.st_size) + 1);
    size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            // The file may have grown since fstat: keep reading until its end.
            bytes.resize(bytes.size() + 4096);
        }
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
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
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    return bytes;
}

} // namespace cadenzo::platform
