#pragma once
// Where the program's files live. The program folder is the folder of the
// running executable with links resolved (so a bin/ link into an installed
// lib/cadenzo/ finds Codex/ beside the real program). The settings file and
// the PlayList folder live there for a portable copy the user may write to,
// and otherwise in the user's configuration folder. An installed copy is
// known by the marker file its install puts beside it, never by whether its
// folder happens to be writable (root may write everywhere).

#include <stdexcept>
#include <string>

namespace cadenzo::platform {

// Raised when the program cannot tell where it lies. Its what() says so in
// words for the user.
class ProgramFolderUnknown : public std::runtime_error {
public:
    explicit ProgramFolderUnknown(const std::string& link);
};

// The folder of the running executable, without a trailing '/', read from
// /proc/self/exe. Raises ProgramFolderUnknown when that cannot be read (no
// /proc mounted): the engine, the plug-ins and the settings must never be
// taken from whatever folder the program was started in.
std::string programFolder();

// The folder of the program the link `exeLink` leads to (programFolder()
// reads "/proc/self/exe"); raises ProgramFolderUnknown when `exeLink` is not
// a link to a full path.
std::string programFolderOf(const std::string& exeLink);

// $XDG_CONFIG_HOME/cadenzo, or ~/.config/cadenzo when that is not set (not
// created here).
std::string userConfigFolder();

// The file `cmake --install` (and so the package) puts beside an installed
// program; a build or a copied portable folder has none.
inline constexpr const char* kSystemInstallMarker = "system-install";

// Whether the program in `programDir` is an installed copy: the marker is
// there as a regular file (or a link to one).
bool isSystemInstall(const std::string& programDir);

// Where Config.Ini and PlayList/ belong for a program in `programDir`:
// userConfigFolder() for an installed copy, without trying to write in
// `programDir`; else `programDir` itself when the current user may create
// files in it; else userConfigFolder(). The configuration folder is created
// (with its parents) when it is chosen and missing.
std::string settingsFolder(const std::string& programDir);

} // namespace cadenzo::platform
