/*
 * Opens first and tests afterwards on the descriptor, so the file checked is the very file
 * returned even if the path is replaced meanwhile. The blocking variant builds on the non-blocking
 * one and then clears the flag.
 */
#include "cadenzo/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cadenzo::files {

int openRegularFileNonBlocking(const std::string& path, int64_t* size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Chosen before close, which may overwrite errno. When fstat itself fails, st is still
        // zeroed, so the result is ENXIO.
        const int why = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
        ::close(fd);
        errno = why;
        return -1;
    }
    if (size != nullptr) {
        *size = static_cast<int64_t>(st.st_size);
    }
    return fd;
}

int openRegularFile(const std::string& path, int64_t* size) {
    int64_t openedSize = 0;
    const int fd = openRegularFileNonBlocking(path, &openedSize);
    if (fd < 0) {
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // F_SETFL replaces the whole set of status flags, hence the read first.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int why = errno;
        ::close(fd);
        errno = why;
        return -1;
    }
    if (size != nullptr) {
        *size = openedSize;
    }
    return fd;
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace cadenzo::files
