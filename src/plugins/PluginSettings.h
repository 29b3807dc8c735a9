#pragma once
// Which plug-ins are loaded, remembered in Config.Ini, section Plugins:
// Count (how many are loaded), Plugin1 ... PluginN (their file names in slot
// order) and PluginFirst (0 or 1). Written whenever a plug-in is loaded or
// unloaded or the choice changes; read at start-up to load them again.
//
// UI thread.

#include <string>
#include <vector>

namespace cadenzo::plugins {

class TInputPluginHost;

inline constexpr const char* kSectionPlugins = "Plugins";

// The *.so files of the plug-in folder, sorted by name; regular files only.
std::vector<std::string> PluginFilesIn(const std::string& folder);

// Loads the plug-ins the settings name, or on a first start (no section
// yet) every plug-in of the folder, at most eight. A plug-in whose file has
// gone is skipped without a word and dropped; one that is there but fails to
// load stays named, to be tried again at the next start (the host's
// RetryLater). The section is written again when it was missing or changes.
// Returns the PluginFirst choice.
bool RestorePlugins(TInputPluginHost& host, const std::string& configFile);

// The file names of the loaded plug-ins, in slot order.
std::vector<std::string> LoadedNames(const TInputPluginHost& host);

// Writes the section from what the host holds now (its loaded plug-ins, then
// those it keeps to retry). Raises
// platform::IniWriteError as IniFile does.
void SavePlugins(const TInputPluginHost& host, bool pluginFirst, const std::string& configFile);

} // namespace cadenzo::plugins
