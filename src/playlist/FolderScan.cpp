#include "playlist/FolderScan.h"

#include "playlist/PlaylistEntry.h"

#include <array>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace cadenzo::playlist {
namespace {

constexpr std::array<std::string_view, 6> kAudioExtensions = {".mp1", ".mp2", ".mp3",
                                                              ".ogg", ".wav", ".wma"};

bool isRegularFileIn(int folderFd, const char* name) {
    struct stat st {};
    // Without AT_SYMLINK_NOFOLLOW a link is judged by what it leads to.
    return ::fstatat(folderFd, name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

} // namespace

bool IsAudioExtension(std::string_view name) {
    const std::string_view extension = ExtensionPart(name);
    for (const std::string_view audio : kAudioExtensions) {
        if (extension == audio) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> AudioFilesInFolder(const std::string& folder,
                                            const std::function<bool()>& serve) {
    std::vector<std::string> files;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return files;
    }
    const std::string prefix = (!folder.empty() && folder.back() == '/') ? folder : folder + "/";
    const int folderFd = ::dirfd(dir);
    while (const dirent* item = ::readdir(dir)) {
        const std::string_view name = item->d_name;
        // Hidden names include "." and "..".
        if (!name.empty() && name.front() != '.' && IsAudioExtension(name) &&
            isRegularFileIn(folderFd, item->d_name)) {
            files.push_back(prefix + item->d_name);
        }
        if (serve) {
            serve();
        }
    }
    ::closedir(dir);
    return files;
}

} // namespace cadenzo::playlist
