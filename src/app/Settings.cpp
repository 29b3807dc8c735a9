/*
 * Decides where the main window opens and composes the program's file paths from two folders.
 */
#include "app/Settings.h"

#include "platform/ProgramFolders.h"
#include "playlist/StoredPlaylist.h"

namespace cadenzo::app {

QRect MainWindowPlace(int left, int top, int width, int height, const QList<QRect>& screens) {
    const QRect design(kDesignLeft, kDesignTop, kDesignWidth, kDesignHeight);
    // A stored 0 x 0 becomes 255 x 92 here and so passes the size check below; a stored 300 x 92
    // fails it.
    const QRect stored(left, top, width > 0 ? width : kDesignWidth,
                       height > 0 ? height : kDesignHeight);
    if (stored.size() != design.size()) {
        return design;
    }
    if (screens.isEmpty()) {
        return stored;
    }
    for (const QRect& screen : screens) {
        // Each screen is judged alone; visible parts are not added up. At left 1910 on a lone
        // screen 1920 wide, 10 columns show, fewer than 20, so the design place wins.
        const QRect shown = screen.intersected(stored);
        if (shown.width() >= kMinVisibleSide && shown.height() >= kMinVisibleSide) {
            return stored;
        }
    }
    return design;
}

ProgramPaths ProgramPaths::In(const std::string& programFolder, const std::string& settingsFolder) {
    ProgramPaths paths;
    paths.libraryFolder = programFolder + "/Codex";
    paths.configFile = settingsFolder + "/" + kConfigFileName;
    paths.playlistFolder = settingsFolder + "/" + playlist::kPlaylistFolderName;
    paths.storedPlaylist = paths.playlistFolder + "/" + playlist::kStoredPlaylistName;
    return paths;
}

ProgramPaths ProgramPaths::OfThisProgram() {
    const std::string programFolder = platform::programFolder();
    return In(programFolder, platform::settingsFolder(programFolder));
}

} // namespace cadenzo::app
