#pragma once
// A named block of memory shared between programs of the same user, with a
// named lock beside it, and a notification to a target program found by its
// title.
//
// The block is POSIX shared memory "/" + ShareName, created with mode 0600:
// it is this user's and nobody else's. Because these names are global to the
// machine, a block or lock that already exists is only used when it belongs
// to this user and grants nothing to group or others; otherwise OpenMemory
// refuses it, so another user cannot plant a block this program would trust.
// The first program to create the block fixes its size; a block that turns
// out smaller than Size is not mapped, so no view reaches past its end. The
// block and its lock live while any program has them open or mapped, and
// their names are removed when the last user lets go.
//
// The lock is the named semaphore "/" + ShareName + "_SMMutex", there for
// cooperating programs; nothing here waits on it. Notifications are the
// registered message "WM_SendingData", posted to a program listening under
// TargetApplication (see platform::AppMessageListener).
//
// Threads: every call comes from the UI thread.

#include "platform/AppMessageListener.h"
#include "platform/MessageTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <semaphore.h>
#include <string>

namespace cadenzo::support {

class SharedBlock;

class TSharedMemory {
public:
    // Empty names, Size 0, no target, MsgOutOnErr false, ReadOnly false,
    // Timeout -1; registers "WM_SendingData" and "WM_RequestingData".
    TSharedMemory();
    // CloseMemory. Views still mapped stay valid for whoever holds them.
    ~TSharedMemory();

    TSharedMemory(const TSharedMemory&) = delete;
    TSharedMemory& operator=(const TSharedMemory&) = delete;

    const std::string& ShareName() const { return shareName_; }
    void SetShareName(const std::string& name) { shareName_ = name; }

    // Show a box when a notification cannot be sent.
    bool MsgOutOnErr() const { return msgOutOnErr_; }
    void SetMsgOutOnErr(bool show) { msgOutOnErr_ = show; }

    // Bytes of the block.
    int32_t Size() const { return size_; }
    void SetSize(int32_t sizeBytes) { size_ = sizeBytes; }

    // The title the target program listens under. Writing trims characters
    // of code 0x20 and below from both ends; a non-empty title is looked up
    // at once (TargetWindow 0 when not found), an empty one leaves the target
    // found before as it was.
    const std::string& TargetApplication() const { return targetApplication_; }
    void SetTargetApplication(const std::string& title);

    // Views are mapped for reading only.
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }

    // Kept for cooperating code; no operation waits.
    int32_t Timeout() const { return timeout_; }
    void SetTimeout(int32_t timeoutMs) { timeout_ = timeoutMs; }

    // The target program found, 0 when none is known.
    platform::WindowHandle TargetWindow() const { return target_.handle; }
    unsigned SendingMessage() const { return sendingMessage_; }
    unsigned RequestingMessage() const { return requestingMessage_; }
    // A block is open (OpenMemory succeeded and CloseMemory has not run).
    bool IsOpen() const { return block_ != nullptr; }

    // Creates or opens the block and its lock. False when a block was open
    // already (that one stays open, untouched), when Size is not positive,
    // when the system refuses, or when the block or lock found under the name
    // is not this user's alone; after a failure of its own steps nothing is
    // left open.
    bool OpenMemory();

    // A view of the whole block, Size bytes, read-only when ReadOnly; null
    // when no block is open or it cannot be mapped (also when the block is
    // smaller than Size). Return it with UnmapMemory.
    void* MapMemory();

    // Unmaps a view given by MapMemory. False when no block is open, and when
    // `view` is not a view of this object (nothing is unmapped then).
    bool UnmapMemory(void* view);

    // Closes the block and the lock when they are open. Views stay mapped
    // until UnmapMemory. Always true.
    bool CloseMemory();

    // Posts "WM_SendingData" with the two parameters to the target program.
    // Does nothing when no block was opened. Looks the target up again when
    // none is known yet. When it cannot be reached and MsgOutOnErr is set,
    // says so in a box captioned "Warning...".
    void NotifyTarget(platform::WParam wParam, platform::LParam lParam);

private:
    struct View {
        size_t length;
        std::shared_ptr<SharedBlock> block;
    };

    std::string shareName_;
    bool msgOutOnErr_ = false;
    int32_t size_ = 0;
    std::string targetApplication_;
    platform::AppWindow target_;
    unsigned sendingMessage_ = 0;
    unsigned requestingMessage_ = 0;
    std::shared_ptr<SharedBlock> block_;
    sem_t* mutex_ = nullptr;
    bool readOnly_ = false;
    int32_t timeout_ = -1;
    std::map<void*, View> views_;
};

} // namespace cadenzo::support
