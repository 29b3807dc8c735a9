#include "platform/SingleInstance.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace cadenzo::platform {

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::string SingleInstance::lockPath(const std::string& name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0') {
        return std::string(runtime) + "/" + name + ".lock";
    }
    // The temporary folder is shared by every user: the user's id keeps the
    // guards of different users apart.
    return "/tmp/" + name + "-" + std::to_string(::getuid()) + ".lock";
}

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::string& name) {
    const std::string path = lockPath(name);
    // O_NOFOLLOW: in a shared folder a link planted under our name must not
    // make us create or lock someone else's file.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return std::unique_ptr<SingleInstance>(new SingleInstance(-1));
    }
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return nullptr;
    }
    // Any other failure means the guard cannot work here; start anyway.
    return std::unique_ptr<SingleInstance>(new SingleInstance(fd));
}

} // namespace cadenzo::platform
