#pragma once
// What the desktop's shell does for the program: opening a folder or a mail
// link with the user's own applications, and moving files to the trash.
// Behind one interface so tests record the requests instead of starting a
// file manager, and can make the trash refuse a file.
//
// Threads: UI thread only.

#include <string>
#include <vector>

namespace cadenzo::platform {

class Shell {
public:
    virtual ~Shell() = default;
    // Opens `url` (a file:// folder, a mailto: link) with the desktop's
    // handler; false when none could be started.
    virtual bool openUrl(const std::string& url) = 0;
    // Moves the file at `path` to the user's trash; false when the trash
    // refused it (the file then stays where it was).
    virtual bool moveToTrash(const std::string& path) = 0;
};

// The desktop's own: QDesktopServices and the freedesktop trash. The trash
// folder is created first when missing, so a file is never misfiled.
class DesktopShell final : public Shell {
public:
    bool openUrl(const std::string& url) override;
    bool moveToTrash(const std::string& path) override;
};

// For tests: records every request; the trash moves nothing and answers
// from `refuse`.
class RecordingShell final : public Shell {
public:
    bool openUrl(const std::string& url) override {
        openedUrls.push_back(url);
        return true;
    }
    bool moveToTrash(const std::string& path) override {
        trashed.push_back(path);
        return !refuse;
    }
    std::vector<std::string> openedUrls;
    std::vector<std::string> trashed;
    bool refuse = false;
};

// The process-wide shell: the desktop's unless another was set.
Shell& shell();
// Makes `instance` current (null: the desktop's) and returns the previous.
Shell* setShell(Shell* instance);

class ScopedShell {
public:
    explicit ScopedShell(Shell& instance) : previous_(setShell(&instance)) {}
    ~ScopedShell() { setShell(previous_); }
    ScopedShell(const ScopedShell&) = delete;
    ScopedShell& operator=(const ScopedShell&) = delete;

private:
    Shell* previous_;
};

} // namespace cadenzo::platform
