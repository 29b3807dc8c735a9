/*
 * Resolves the running program's folder from a link and picks the folder for its settings, asking
 * the file system on every call and caching nothing. settingsFolder() takes a program folder,
 * looks for the marker, then tries to create a file there, and falls back to a path built from the
 * environment. An unreadable link raises an exception, while a folder that cannot be created goes
 * unreported.
 */
#include "platform/ProgramFolders.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cadenzo::platform {
namespace {

// An empty HOME counts as unset. The password database is asked next, and /tmp is the last resort,
// so the result is not an empty path.
std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return home;
    }
    const passwd* entry = ::getpwuid(::getuid());
    return (entry != nullptr && entry->pw_dir != nullptr) ? entry->pw_dir : "/tmp";
}

// access() alone is not enough: it grants root every folder, also those of a
// read-only mount or of /proc, and knows nothing of ACLs or quotas applied at
// creation. So a folder access() allows is tried for real.
bool canCreateFilesIn(const std::string& folder) {
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return false;
    }
    const std::string probe =
        folder + "/.cadenzo-write-test-" + std::to_string(static_cast<long>(::getpid()));
    // O_EXCL keeps the probe from opening, and the unlink below from removing, a file that was
    // already there.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno == EEXIST;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// For "/home/a/.config/cadenzo" this makes "/home", "/home/a", "/home/a/.config" and then the
// whole path. The search starts at 1 to skip the root slash. Results are ignored because mkdir
// fails on folders that already exist.
void createFolderWithParents(const std::string& folder) {
    for (size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        ::mkdir(folder.substr(0, slash).c_str(), 0700);
    }
    ::mkdir(folder.c_str(), 0700);
}

} // namespace

ProgramFolderUnknown::ProgramFolderUnknown(const std::string& link)
    : std::runtime_error("Cadenzo cannot find the folder it was started from (" + link +
                         " cannot be read; is /proc mounted?), so it does not know where its "
                         "sound libraries and settings are. It will not start.") {}

std::string programFolder() {
    return programFolderOf("/proc/self/exe");
}

std::string programFolderOf(const std::string& exeLink) {
    char buffer[PATH_MAX];
    // readlink() writes no terminating zero, so the string below is built from the returned
    // length.
    const ssize_t n = ::readlink(exeLink.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0 || buffer[0] != '/') {
        throw ProgramFolderUnknown(exeLink);
    }
    const std::string exe(buffer, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    // "/opt/cadenzo/cadenzo" gives "/opt/cadenzo", but "/cadenzo" has its slash at 0 and would
    // give an empty string, hence the special case.
    return slash == 0 ? "/" : exe.substr(0, slash);
}

std::string userConfigFolder() {
    // Relative values are to be ignored, as the base-directory rules say.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string base =
        (config != nullptr && config[0] == '/') ? std::string(config) : homeFolder() + "/.config";
    return base + "/cadenzo";
}

bool isSystemInstall(const std::string& programDir) {
    struct stat status {};
    const std::string marker = programDir + "/" + kSystemInstallMarker;
    return ::stat(marker.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string settingsFolder(const std::string& programDir) {
    if (!isSystemInstall(programDir) && canCreateFilesIn(programDir)) {
        return programDir;
    }
    const std::string folder = userConfigFolder();
    createFolderWithParents(folder);
    return folder;
}

} // namespace cadenzo::platform
