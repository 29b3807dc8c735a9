#include "playlist/FolderScan.h"

#include "playlist/PlaylistEntry.h"

#include <algorithm>
#include <array>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cadenzo::playlist {
namespace {

constexpr std::array<std::string_view, 11> kAudioExtensions = {
    ".mp1", ".mp2", ".mp3", ".ogg", ".oga", ".wav", ".wma", ".flac", ".opus", ".m4a", ".m4b"};

bool isRegularFileIn(int folderFd, const char* name) {
    struct stat st {};
    // Without AT_SYMLINK_NOFOLLOW a link is judged by what it leads to.
    return ::fstatat(folderFd, name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

std::string WithSlash(const std::string& folder) {
    return (!folder.empty() && folder.back() == '/') ? folder : folder + "/";
}

enum class EntryKind { Skipped, Folder, AudioFile };

// What an entry of the open folder `folderFd` is to the walk, judged from
// the listing's type where the file system gives one, else from a stat that
// does not follow links; nothing is opened.
EntryKind KindOf(int folderFd, const dirent& item) {
    unsigned char type = item.d_type;
    if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(folderFd, item.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return EntryKind::Skipped;
        }
        type = S_ISDIR(st.st_mode)   ? DT_DIR
               : S_ISLNK(st.st_mode) ? DT_LNK
               : S_ISREG(st.st_mode) ? DT_REG
                                     : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
        return EntryKind::Folder;
    }
    if (!IsAudioExtension(item.d_name)) {
        return EntryKind::Skipped;
    }
    if (type == DT_REG || (type == DT_LNK && isRegularFileIn(folderFd, item.d_name))) {
        return EntryKind::AudioFile;
    }
    return EntryKind::Skipped;
}

struct Child {
    std::string name;
    bool folder;
};

// Walks the folder open as `folderFd` (taken over and closed) at `prefix`.
// Each folder is read whole and closed before its subfolders are entered, so
// a deep tree holds one descriptor at a time.
bool Walk(int folderFd, const std::string& prefix,
          const std::function<void(const std::string&)>& found, const std::function<bool()>& pace) {
    DIR* dir = ::fdopendir(folderFd);
    if (dir == nullptr) {
        ::close(folderFd);
        return true;
    }
    std::vector<Child> children;
    bool stopped = false;
    while (const dirent* item = ::readdir(dir)) {
        // Hidden names include "." and "..". A name with a line break could
        // not be written back to a playlist file.
        if (item->d_name[0] != '.' && !HoldsLineBreak(item->d_name)) {
            const EntryKind kind = KindOf(::dirfd(dir), *item);
            if (kind != EntryKind::Skipped) {
                children.push_back({item->d_name, kind == EntryKind::Folder});
            }
        }
        if (pace && pace()) {
            stopped = true;
            break;
        }
    }
    ::closedir(dir);
    if (stopped) {
        return false;
    }
    std::sort(children.begin(), children.end(),
              [](const Child& a, const Child& b) { return NaturalLess(a.name, b.name); });
    for (const Child& child : children) {
        const std::string path = prefix + child.name;
        if (child.folder) {
            // O_NOFOLLOW: a folder swapped for a link since the listing is
            // still not followed; O_NONBLOCK: nor is anything waited on.
            const int fd =
                ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0 && !Walk(fd, path + "/", found, pace)) {
                return false;
            }
        } else {
            found(path);
            if (pace && pace()) {
                return false;
            }
        }
    }
    return true;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

unsigned char FoldCase(char c) {
    return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

} // namespace

bool NaturalLess(std::string_view a, std::string_view b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            // Compare the runs' values: leading zeros aside, the longer run
            // is the larger number, and runs of one length compare by digit.
            while (i < a.size() && a[i] == '0') {
                ++i;
            }
            while (j < b.size() && b[j] == '0') {
                ++j;
            }
            size_t endA = i;
            size_t endB = j;
            while (endA < a.size() && IsDigit(a[endA])) {
                ++endA;
            }
            while (endB < b.size() && IsDigit(b[endB])) {
                ++endB;
            }
            if (endA - i != endB - j) {
                return endA - i < endB - j;
            }
            const int digits = a.substr(i, endA - i).compare(b.substr(j, endB - j));
            if (digits != 0) {
                return digits < 0;
            }
            i = endA;
            j = endB;
            continue;
        }
        const unsigned char ca = FoldCase(a[i]);
        const unsigned char cb = FoldCase(b[j]);
        if (ca != cb) {
            return ca < cb;
        }
        ++i;
        ++j;
    }
    if ((i < a.size()) != (j < b.size())) {
        return j < b.size(); // the one that ran out first
    }
    return a < b;
}

bool WalkAudioFiles(const std::string& folder, const std::function<void(const std::string&)>& found,
                    const std::function<bool()>& pace) {
    if (HoldsLineBreak(folder)) {
        return true; // every path below it would hold the line break
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return true;
    }
    return Walk(fd, WithSlash(folder), found, pace);
}

std::vector<std::string> AudioFilesUnderFolder(const std::string& folder) {
    std::vector<std::string> files;
    WalkAudioFiles(folder, [&files](const std::string& path) { files.push_back(path); }, {});
    return files;
}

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
    DIR* dir = HoldsLineBreak(folder) ? nullptr : ::opendir(folder.c_str());
    if (dir == nullptr) {
        return files;
    }
    const std::string prefix = WithSlash(folder);
    const int folderFd = ::dirfd(dir);
    while (const dirent* item = ::readdir(dir)) {
        const std::string_view name = item->d_name;
        // Hidden names include "." and "..".
        if (!name.empty() && name.front() != '.' && !HoldsLineBreak(name) &&
            IsAudioExtension(name) && isRegularFileIn(folderFd, item->d_name)) {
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
