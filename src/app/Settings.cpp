#include "app/Settings.h"

#include "platform/ProgramFolders.h"
#include "playlist/StoredPlaylist.h"

namespace cadenzo::app {

ProgramPaths ProgramPaths::In(const std::string& programFolder,
                              const std::string& settingsFolder) {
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
