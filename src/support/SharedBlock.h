#pragma once
// One program's hold on a named POSIX shared-memory block.
//
// Every holder keeps a shared flock on the block's descriptor for as long as
// it holds it (TSharedMemory keeps one for its open handle and one for each
// mapped view). When a holder lets go and can take the lock exclusively, no
// other program holds the block, so it removes the block's name and the name
// of the lock semaphore beside it.
//
// A new block is made under a private name, sized, given mode 0600 and held
// before it is linked under its real name, so nobody ever finds a block that
// is not sized yet, or one that nobody holds. A program that opened a name
// just as the last holder removed it notices, once it holds the block, that
// the name no longer leads there, and opens again: two programs never end up
// sharing a name but not a block. Linux keeps POSIX shared memory as files in
// /dev/shm, which is what makes the linking possible.

#include <cstdint>
#include <memory>
#include <string>

namespace cadenzo::support {

class SharedBlock {
public:
    // Creates the block "/" + `name` with mode 0600 and `sizeBytes` bytes, or
    // opens the existing one (whose size is then whatever its creator chose).
    // Null when the system refuses, or when the existing block is not owned
    // by this user or grants any permission to group or others; such a block
    // is left alone. `semaphoreName` is removed together with the block.
    static std::shared_ptr<SharedBlock> open(const std::string& name, int32_t sizeBytes,
                                             const std::string& semaphoreName);
    ~SharedBlock();

    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    int fd() const { return fd_; }
    // The block's size now, -1 when it cannot be read.
    int64_t sizeBytes() const;

private:
    SharedBlock(int fd, std::string name, std::string semaphoreName)
        : fd_(fd), name_(std::move(name)), semaphoreName_(std::move(semaphoreName)) {}

    int fd_;
    std::string name_;
    std::string semaphoreName_;
};

// True when the object behind `fd` is owned by this user and grants nothing
// to group or others.
bool ownedByUsAlone(int fd);

// The same for the named semaphore `name` ("/..."). Semaphores give no
// descriptor to examine, so their file is looked at by name; where the C
// library keeps them elsewhere nothing can be checked and the answer is true.
bool semaphoreOwnedByUsAlone(const std::string& name);

// The file the C library keeps the named semaphore `name` ("/...") in.
std::string semaphoreFile(const std::string& name);

} // namespace cadenzo::support
