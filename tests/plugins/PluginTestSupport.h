#pragma once
// Shared by the plug-in tests: a plug-in folder of their own filled with
// copies of the built plug-ins, tone files for the test tone plug-in, and a
// window that records what it is posted.

#include "EnginePin.h"
#include "FileTestSupport.h"
#include "QtTestSupport.h"
#include "platform/MessageWindow.h"
#include "player/EngineLibrary.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cadenzo::plugintest {

inline std::string testPlugin(const std::string& name) {
    return std::string(CADENZO_TEST_PLUGIN_DIR) + "/" + name;
}
inline std::string shippedPlugin(const std::string& name) {
    return player::LibraryFolder() + "/Plugins/" + name;
}
inline std::string mediaFile(const std::string& name) {
    return std::string(CADENZO_TEST_DATA_DIR) + "/media/" + name;
}

// A folder of its own to load plug-ins from.
class PluginFolder {
public:
    PluginFolder() { EXPECT_TRUE(dir_.valid()); }
    std::string path() const { return dir_.path(); }
    std::string file(const std::string& name) const { return path() + "/" + name; }
    // Copies a built plug-in in under `name`.
    void add(const std::string& source, const std::string& name) const {
        std::filesystem::copy_file(source, file(name),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // A tone file: rate, channels, bits, length in ms.
    std::string tone(const std::string& name, int rate, int channels, int bits,
                     int lengthMs) const {
        std::ofstream(file(name)) << rate << ' ' << channels << ' ' << bits << ' ' << lengthMs
                                  << '\n';
        return file(name);
    }

private:
    cadenzo::testing::TempFolder dir_;
};

struct Posted {
    unsigned message;
    platform::WParam wParam;
    platform::LParam lParam;
};

// A message window that keeps what reaches it.
class RecordingWindow {
public:
    RecordingWindow()
        : window_([this](unsigned message, platform::WParam wParam, platform::LParam lParam) {
              posted.push_back({message, wParam, lParam});
              return platform::LResult{0};
          }) {}
    platform::WindowHandle handle() const { return window_.handle(); }
    size_t count(unsigned message) const {
        size_t n = 0;
        for (const Posted& p : posted) {
            n += p.message == message ? 1 : 0;
        }
        return n;
    }
    std::vector<Posted> posted;

private:
    platform::MessageWindow window_;
};

using cadenzo::testing::waitUntil;

} // namespace cadenzo::plugintest
