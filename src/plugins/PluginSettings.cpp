#include "plugins/PluginSettings.h"

#include "platform/IniFile.h"
#include "plugins/PluginHost.h"

#include <algorithm>
#include <filesystem>

namespace cadenzo::plugins {

namespace {

constexpr const char* kKeyCount = "Count";
constexpr const char* kKeyPluginFirst = "PluginFirst";

std::string PluginKey(int number) {
    return "Plugin" + std::to_string(number);
}

} // namespace

std::vector<std::string> PluginFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code ignored;
        if (entry.path().extension() == ".so" && entry.is_regular_file(ignored)) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> LoadedNames(const TInputPluginHost& host) {
    std::vector<std::string> names;
    for (int index = 0; index < kPluginSlots; ++index) {
        TPluginInfo info = host.GetPluginInfo(index);
        if (!info.FileName.empty()) {
            names.push_back(std::move(info.FileName));
        }
    }
    return names;
}

namespace {

// What the section names: the loaded plug-ins in slot order, then those kept
// to be tried again, at most eight.
std::vector<std::string> SectionNames(const TInputPluginHost& host) {
    std::vector<std::string> names = LoadedNames(host);
    for (const std::string& name : host.RetryLater()) {
        if (names.size() < static_cast<size_t>(kPluginSlots) &&
            std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
    }
    return names;
}

bool FileIsThere(const std::string& folder, const std::string& name) {
    std::error_code error;
    return name.find('/') == std::string::npos &&
           std::filesystem::exists(std::filesystem::path(folder) / name, error);
}

} // namespace

bool RestorePlugins(TInputPluginHost& host, const std::string& configFile) {
    platform::IniFile ini(configFile);
    const int count = ini.readInteger(kSectionPlugins, kKeyCount, -1);
    std::vector<std::string> names;
    if (count < 0) {
        names = PluginFilesIn(host.PluginFolder());
    } else {
        for (int number = 1; number <= std::min(count, kPluginSlots); ++number) {
            names.push_back(ini.readString(kSectionPlugins, PluginKey(number), ""));
        }
    }
    // A plug-in that fails today (a library it needs is missing, a disk not
    // mounted yet) is not forgotten: only one whose file has gone is.
    std::vector<std::string> retry;
    for (const std::string& name : names) {
        if (!name.empty() && host.FindPlugin(name) < 0 && host.LoadPlugin(name) != kLoadOk &&
            FileIsThere(host.PluginFolder(), name) &&
            std::find(retry.begin(), retry.end(), name) == retry.end()) {
            retry.push_back(name);
        }
    }
    host.SetRetryLater(std::move(retry));
    const bool pluginFirst = ini.readBool(kSectionPlugins, kKeyPluginFirst, false);
    // A first start, or a plug-in that has gone: the section says what is loaded.
    if (count < 0 || SectionNames(host) != names) {
        SavePlugins(host, pluginFirst, configFile);
    }
    return pluginFirst;
}

void SavePlugins(const TInputPluginHost& host, bool pluginFirst, const std::string& configFile) {
    platform::IniFile ini(configFile);
    const std::vector<std::string> names = SectionNames(host);
    const int count = static_cast<int>(names.size());
    // The whole section in one write: at a first start this runs before the
    // windows show, and each write waits for the disk.
    std::vector<std::pair<std::string, std::string>> keys;
    keys.emplace_back(kKeyCount, std::to_string(count));
    for (int number = 1; number <= count; ++number) {
        keys.emplace_back(PluginKey(number), names[static_cast<size_t>(number - 1)]);
    }
    // Keys of plug-ins no longer loaded are emptied rather than left behind.
    for (int number = count + 1; number <= kPluginSlots; ++number) {
        if (!ini.readString(kSectionPlugins, PluginKey(number), "").empty()) {
            keys.emplace_back(PluginKey(number), "");
        }
    }
    keys.emplace_back(kKeyPluginFirst, platform::IniFile::boolText(pluginFirst));
    ini.writeStrings(kSectionPlugins, keys);
}

} // namespace cadenzo::plugins
