#include "support/SharedBlock.h"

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
// Where the C library keeps named semaphores, as "sem." + the name.
constexpr const char* kSemaphoreFolder = "/dev/shm/sem.";
// Opening races with a last holder removing the name only when both happen
// at the same instant; a few rounds always settle it.
constexpr int kOpenAttempts = 5;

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

} // namespace

bool ownedByUsAlone(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
           (status.st_mode & 077) == 0;
}

bool semaphoreOwnedByUsAlone(const std::string& name) {
    struct stat status {};
    const std::string file = kSemaphoreFolder + (name.empty() ? name : name.substr(1));
    if (stat(file.c_str(), &status) != 0) {
        return true;
    }
    return status.st_uid == geteuid() && (status.st_mode & 077) == 0;
}

std::shared_ptr<SharedBlock> SharedBlock::open(const std::string& name, int32_t sizeBytes,
                                               const std::string& semaphoreName) {
    if (sizeBytes <= 0) {
        return nullptr;
    }
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        bool created = true;
        int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, kOwnerOnly);
        if (fd < 0 && errno == EEXIST) {
            created = false;
            fd = shm_open(name.c_str(), O_RDWR, 0);
            if (fd < 0 && errno == ENOENT) {
                continue; // removed in between; create it afresh
            }
        }
        if (fd < 0) {
            return nullptr;
        }
        if (created) {
            // The creator alone sizes the block; the mode is set again so the
            // process's umask cannot take the owner's rights away.
            if (fchmod(fd, kOwnerOnly) != 0 || ftruncate(fd, sizeBytes) != 0) {
                shm_unlink(name.c_str());
                close(fd);
                return nullptr;
            }
        }
        if (!ownedByUsAlone(fd)) {
            close(fd);
            return nullptr;
        }
        if (lockShared(fd) != 0) {
            if (created) {
                shm_unlink(name.c_str());
            }
            close(fd);
            return nullptr;
        }
        if (!stillNamed(name, fd)) {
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
