#pragma once
// Settings for starting another program: which file, from which folder, with
// which parameters and window state, whether to change to the program's
// folder first and whether to wait for it. The player keeps one; nothing in
// the program fills it in or starts anything with it.
//
// Threads: UI thread only.

#include <string>

namespace cadenzo::player {

enum class TLaunchWindowState { Normal, Minimized, Maximized, Hidden };

class TLauncher {
public:
    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& fileName) { fileName_ = fileName; }

    const std::string& Folder() const { return folder_; }
    void SetFolder(const std::string& folder) { folder_ = folder; }

    const std::string& Parameters() const { return parameters_; }
    void SetParameters(const std::string& parameters) { parameters_ = parameters; }

    TLaunchWindowState WindowState() const { return windowState_; }
    void SetWindowState(TLaunchWindowState state) { windowState_ = state; }

    bool ChangeToProgramFolder() const { return changeToProgramFolder_; }
    void SetChangeToProgramFolder(bool change) { changeToProgramFolder_ = change; }

    bool WaitForExit() const { return waitForExit_; }
    void SetWaitForExit(bool wait) { waitForExit_ = wait; }

private:
    std::string fileName_;
    std::string folder_;
    std::string parameters_;
    TLaunchWindowState windowState_ = TLaunchWindowState::Normal;
    bool changeToProgramFolder_ = false;
    bool waitForExit_ = false;
};

} // namespace cadenzo::player
