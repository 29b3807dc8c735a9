/*
 * Opens a shared block and its named semaphore as a pair, maps views of the block and posts
 * messages to another program. Name and size are set first; then come OpenMemory, MapMemory,
 * UnmapMemory and CloseMemory, in that order. Each view holds its own reference to the block, so
 * closing does not give up the hold of views still mapped.
 */
#include "support/SharedMemory.h"

#include "platform/Dialogs.h"
#include "platform/RegisteredMessages.h"
#include "support/SharedBlock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cadenzo::support {
namespace {

constexpr mode_t kOwnerOnly = 0600;
constexpr const char* kMutexSuffix = "_SMMutex";

constexpr const char* kBoxCaption = "Warning...";
constexpr const char* kTextNotActive = "The target application is not active on your system.\n"
                                       "The notification message has not been sent.";
constexpr const char* kTextNotSpecified = "The target application is not specified.\n"
                                          "The notification message has not been sent.";

std::string trimBlanks(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    // The cast matters for UTF-8 titles: where char is signed, bytes from 0x80 up would be
    // negative and be trimmed as blanks.
    while (first < last && static_cast<unsigned char>(text[first]) <= 0x20) {
        ++first;
    }
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 0x20) {
        --last;
    }
    return text.substr(first, last - first);
}

// Creates the lock, not owned (count 1), or opens the one that exists. A
// created lock gets exactly the owner's rights, whatever the umask took away,
// so the next program of this user can open it too.
sem_t* openMutex(const std::string& name) {
    sem_t* mutex = sem_open(name.c_str(), O_CREAT | O_EXCL, kOwnerOnly, 1);
    if (mutex != SEM_FAILED) {
        (void)chmod(semaphoreFile(name).c_str(), kOwnerOnly);
        return mutex;
    }
    // A lock that exists keeps its count and mode. If its name vanishes between the two calls,
    // this open fails and so does OpenMemory.
    return errno == EEXIST ? sem_open(name.c_str(), 0) : SEM_FAILED;
}

} // namespace

TSharedMemory::TSharedMemory()
    : sendingMessage_(platform::registerWindowMessage("WM_SendingData")),
      requestingMessage_(platform::registerWindowMessage("WM_RequestingData")) {}

TSharedMemory::~TSharedMemory() {
    CloseMemory();
}

void TSharedMemory::SetTargetApplication(const std::string& title) {
    targetApplication_ = trimBlanks(title);
    if (!targetApplication_.empty()) {
        target_ = platform::findAppWindow(targetApplication_);
    }
}

bool TSharedMemory::OpenMemory() {
    if (block_ != nullptr) {
        return false;
    }
    const std::string blockName = "/" + shareName_;
    const std::string mutexName = blockName + kMutexSuffix;
    block_ = SharedBlock::open(blockName, size_, mutexName);
    if (block_ == nullptr) {
        CloseMemory();
        return false;
    }
    // The block is held before the lock is opened, because a last holder removes the lock's name
    // only when it can take the block exclusively.
    mutex_ = openMutex(mutexName);
    if (mutex_ == SEM_FAILED) {
        mutex_ = nullptr;
        CloseMemory();
        return false;
    }
    if (!semaphoreOwnedByUsAlone(mutexName)) {
        CloseMemory();
        return false;
    }
    return true;
}

void* TSharedMemory::MapMemory() {
    // Size may have changed since opening, and another program may have made the block, so its
    // real size is asked each time. Size 8192 on a block of 4096 bytes gives null, as does a size
    // that cannot be read (-1).
    if (block_ == nullptr || size_ <= 0 || block_->sizeBytes() < size_) {
        return nullptr;
    }
    const size_t length = static_cast<size_t>(size_);
    const int protection = readOnly_ ? PROT_READ : PROT_READ | PROT_WRITE;
    void* view = mmap(nullptr, length, protection, MAP_SHARED, block_->fd(), 0);
    if (view == MAP_FAILED) {
        return nullptr;
    }
    // The length is stored because Size can change before the view is unmapped.
    views_.emplace(view, View{length, block_});
    return view;
}

bool TSharedMemory::UnmapMemory(void* view) {
    if (block_ == nullptr) {
        return false;
    }
    auto it = views_.find(view);
    if (it == views_.end()) {
        return false;
    }
    // The entry is erased last: it supplies the length, and it may be the last hold on a block
    // opened earlier.
    munmap(view, it->second.length);
    views_.erase(it);
    return true;
}

bool TSharedMemory::CloseMemory() {
    block_.reset();
    if (mutex_ != nullptr) {
        sem_close(mutex_);
        mutex_ = nullptr;
    }
    return true;
}

void TSharedMemory::NotifyTarget(platform::WParam wParam, platform::LParam lParam) {
    if (mutex_ == nullptr) {
        return;
    }
    // A target already found is kept here even if its program has ended; the check below then
    // fails.
    if (!target_ && !targetApplication_.empty()) {
        target_ = platform::findAppWindow(targetApplication_);
    }
    if (target_ && platform::isAppWindow(target_)) {
        platform::postAppMessage(target_, sendingMessage_, wParam, lParam);
        return;
    }
    if (msgOutOnErr_) {
        platform::dialogs().messageBox(nullptr, target_ ? kTextNotActive : kTextNotSpecified,
                                       kBoxCaption, platform::MessageIcon::None,
                                       platform::MessageButtons::Ok);
    }
}

} // namespace cadenzo::support
