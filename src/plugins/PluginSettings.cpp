#include "plugins/PluginSettings.h"

#include "platform/IniFile.h"
#include "plugins/PluginHost.h"

#include <algorithm>
#include <filesystem>

namespace cadenzo::plugins {

namespace {

constexpr const char* kKeyCount = "Count";
constexpr const char* kKeyPluginFirst = "PluginFirst";

std::string PluginKey(int number) { return "Plugin" + std::to_string(number); }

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
    for (const std::string& name : names) {
        if (host.FindPlugin(name) < 0 && !name.empty()) {
            host.LoadPlugin(name);
        }
    }
    const bool pluginFirst = ini.readBool(kSectionPlugins, kKeyPluginFirst, false);
    SavePlugins(host, pluginFirst, configFile);
    return pluginFirst;
}

void SavePlugins(const TInputPluginHost& host, bool pluginFirst, const std::string& configFile) {
    platform::IniFile ini(configFile);
    int count = 0;
    for (int index = 0; index < kPluginSlots; ++index) {
        const TPluginInfo info = host.GetPluginInfo(index);
        if (!info.FileName.empty()) {
            ini.writeString(kSectionPlugins, PluginKey(++count), info.FileName);
        }
    }
    // Keys of plug-ins no longer loaded are emptied rather than left behind.
    for (int number = count + 1; number <= kPluginSlots; ++number) {
        if (!ini.readString(kSectionPlugins, PluginKey(number), "").empty()) {
            ini.writeString(kSectionPlugins, PluginKey(number), "");
        }
    }
    ini.writeInteger(kSectionPlugins, kKeyCount, count);
    ini.writeBool(kSectionPlugins, kKeyPluginFirst, pluginFirst);
}

} // namespace cadenzo::plugins
