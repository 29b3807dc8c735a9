#pragma once
// Where the program's files live. The program folder is the folder of the
// running executable with links resolved (so a bin/ link into an installed
// lib/cadenzo/ finds Codex/ beside the real program). The settings file and
// the PlayList folder live there when the program folder is writable (a
// portable copy), and otherwise in the user's configuration folder.

#include <string>

namespace cadenzo::platform {

// The folder of the running executable, without a trailing '/'.
std::string programFolder();

// $XDG_CONFIG_HOME/cadenzo, or ~/.config/cadenzo when that is not set (not
// created here).
std::string userConfigFolder();

// Where Config.Ini and PlayList/ belong for a program in `programDir`:
// `programDir` itself when the current user may create files in it, else
// userConfigFolder(), created (with its parents) when missing.
std::string settingsFolder(const std::string& programDir);

} // namespace cadenzo::platform
