#pragma once
// One running instance per user and desktop session: an exclusive, never
// waited-on lock on a file in the user's runtime folder, held for the life of
// the process (the kernel lets go of it when the process ends, however it
// ends, so a crash never leaves the program unable to start).

#include <memory>
#include <stdexcept>
#include <string>

namespace cadenzo::platform {

// Raised when the lock in the shared temporary folder is not the user's own
// file: someone else made it (and could hold it for ever), or planted a link
// under its name. What() says what is wrong and what the user can do.
class LockNotOwned : public std::runtime_error {
public:
    explicit LockNotOwned(const std::string& path);
};

class SingleInstance {
public:
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock named `name` ("Cadenzo" gives "Cadenzo.lock") in
    // $XDG_RUNTIME_DIR, or, when that is not set, in the temporary folder
    // under a name that carries the user's id. Returns null at once when
    // another process holds it; when the lock file cannot even be created the
    // guard cannot work and the caller gets an instance (the program starts
    // rather than refusing to start). In the temporary folder, which every
    // user may write, a lock file that is not a regular file of the user's
    // own raises LockNotOwned instead of being trusted.
    static std::unique_ptr<SingleInstance> acquire(const std::string& name);

    // Where the lock of `name` lives.
    static std::string lockPath(const std::string& name);

private:
    explicit SingleInstance(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace cadenzo::platform
