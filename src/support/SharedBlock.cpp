#include "support/SharedBlock.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cadenzo::support {
namespace {

constexpr mode_t kOwnerOnly = 0600;
// Where the C library keeps shared memory ("/dev/shm" + the name) and named
// semaphores ("/dev/shm/sem." + the name without its slash).
constexpr const char* kShmFolder = "/dev/shm";
constexpr const char* kSemaphoreFolder = "/dev/shm/sem.";
// An open starts over when the block it found was removed before it could
// hold it, or when another program published a block first. Each round that
// starts over means someone else made progress; the bound only stops a loop
// that something outside keeps defeating.
constexpr int kOpenAttempts = 100;

bool sameObject(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when `name` still names the object open as `fd`.
bool stillNamed(const std::string& name, int fd) {
    struct stat mine {};
    struct stat named {};
    if (fstat(fd, &mine) != 0) {
        return false;
    }
    const int other = shm_open(name.c_str(), O_RDONLY, 0);
    if (other < 0) {
        return false;
    }
    const bool same = fstat(other, &named) == 0 && sameObject(mine, named);
    close(other);
    return same;
}

int lockShared(int fd) {
    int result;
    do {
        result = flock(fd, LOCK_SH);
    } while (result != 0 && errno == EINTR);
    return result;
}

std::string shmFile(const std::string& name) {
    return kShmFolder + name;
}

} // namespace

bool ownedByUsAlone(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
           (status.st_mode & 077) == 0;
}

std::string semaphoreFile(const std::string& name) {
    return kSemaphoreFolder + (name.empty() ? name : name.substr(1));
}

bool semaphoreOwnedByUsAlone(const std::string& name) {
    struct stat status {};
    if (stat(semaphoreFile(name).c_str(), &status) != 0) {
        return true;
    }
    return status.st_uid == geteuid() && (status.st_mode & 077) == 0;
}

namespace {

// Makes a block of `sizeBytes` with mode 0600 under a private name, holds it,
// and only then gives it `name`, so nobody ever opens a block that is not
// sized yet or that nobody holds. Returns the held descriptor, -1 with errno
// EEXIST when `name` was taken meanwhile, or -1 on another failure.
int publishNewBlock(const std::string& name, int32_t sizeBytes) {
    static std::atomic<unsigned> counter{0};
    const std::string privateName =
        name + ".new." + std::to_string(getpid()) + "." + std::to_string(counter.fetch_add(1));
    const int fd = shm_open(privateName.c_str(), O_RDWR | O_CREAT | O_EXCL, kOwnerOnly);
    if (fd < 0) {
        return -1;
    }
    // The mode is set again so the process's umask cannot take the owner's
    // rights away.
    int result = -1;
    if (fchmod(fd, kOwnerOnly) == 0 && ftruncate(fd, sizeBytes) == 0 && lockShared(fd) == 0) {
        result = link(shmFile(privateName).c_str(), shmFile(name).c_str());
    }
    const int linkError = errno;
    shm_unlink(privateName.c_str());
    if (result != 0) {
        close(fd);
        errno = linkError;
        return -1;
    }
    return fd;
}

} // namespace

std::shared_ptr<SharedBlock> SharedBlock::open(const std::string& name, int32_t sizeBytes,
                                               const std::string& semaphoreName) {
    if (sizeBytes <= 0 || name.size() < 2 || name[0] != '/' ||
        name.find('/', 1) != std::string::npos) {
        return nullptr;
    }
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        bool created = false;
        int fd = shm_open(name.c_str(), O_RDWR, 0);
        if (fd < 0 && errno == ENOENT) {
            fd = publishNewBlock(name, sizeBytes);
            if (fd < 0 && errno == EEXIST) {
                continue; // someone else's came first: open that one
            }
            created = true;
        }
        if (fd < 0) {
            return nullptr;
        }
        if (!ownedByUsAlone(fd)) {
            close(fd);
            return nullptr;
        }
        // A block made here is held already; one found is held from now on,
        // and still has to be the one the name leads to once held.
        if (!created && (lockShared(fd) != 0 || !stillNamed(name, fd))) {
            close(fd); // the last holder removed it meanwhile
            continue;
        }
        return std::shared_ptr<SharedBlock>(new SharedBlock(fd, name, semaphoreName));
    }
    return nullptr;
}

SharedBlock::~SharedBlock() {
    // Nobody else holds the block when the lock can be taken exclusively.
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0 && stillNamed(name_, fd_)) {
        // The lock's name goes first: a program opening meanwhile then finds
        // the old block still named, sees it vanish and starts both afresh.
        if (semaphoreOwnedByUsAlone(semaphoreName_)) {
            sem_unlink(semaphoreName_.c_str());
        }
        shm_unlink(name_.c_str());
    }
    close(fd_);
}

int64_t SharedBlock::sizeBytes() const {
    struct stat status {};
    if (fstat(fd_, &status) != 0) {
        return -1;
    }
    return static_cast<int64_t>(status.st_size);
}

} // namespace cadenzo::support
