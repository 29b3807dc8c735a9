#include "platform/SingleInstance.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cadenzo::platform {

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

namespace {

const char* runtimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && runtime[0] != '\0' ? runtime : nullptr;
}

} // namespace

LockNotOwned::LockNotOwned(const std::string& path)
    : std::runtime_error("Cadenzo will not start: its lock file " + path +
                         " is not a file of your own, so it cannot tell whether Cadenzo is "
                         "already running. Remove that file, or set XDG_RUNTIME_DIR to a "
                         "folder of your own.") {}

std::string SingleInstance::lockPath(const std::string& name) {
    if (const char* runtime = runtimeFolder()) {
        return std::string(runtime) + "/" + name + ".lock";
    }
    // The temporary folder is shared by every user: the user's id keeps the
    // guards of different users apart.
    return "/tmp/" + name + "-" + std::to_string(::getuid()) + ".lock";
}

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::string& name) {
    const std::string path = lockPath(name);
    // The temporary folder is everyone's: a file another user made there
    // could be held by them for ever, so the program would silently never
    // start; root could open it anyway, so its owner is what tells.
    const bool shared = runtimeFolder() == nullptr;
    // O_NOFOLLOW: in a shared folder a link planted under our name must not
    // make us create or lock someone else's file.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (shared && (errno == EACCES || errno == EPERM || errno == ELOOP || errno == EISDIR ||
                       errno == ENXIO)) {
            throw LockNotOwned(path);
        }
        return std::unique_ptr<SingleInstance>(new SingleInstance(-1));
    }
    struct stat status {};
    if (shared &&
        (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::getuid())) {
        ::close(fd);
        throw LockNotOwned(path);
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
