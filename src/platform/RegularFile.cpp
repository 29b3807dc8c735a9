#include "platform/RegularFile.h"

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

int openRegularFile(const std::string& path, int* error) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fail(error, errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int code = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd);
        fail(error, code);
        return -1;
    }
    if (error != nullptr) {
        *error = 0;
    }
    return fd;
}

std::optional<std::string> readRegularFile(const std::string& path, int* error) {
    const int fd = openRegularFile(path, error);
    if (fd < 0) {
        return std::nullopt;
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
