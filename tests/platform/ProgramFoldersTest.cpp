// Where the program's files go: beside the program when it may write there,
// in the user's configuration folder otherwise.

#include "platform/ProgramFolders.h"

#include "FileTestSupport.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

using namespace cadenzo::platform;
using cadenzo::testing::ScopedEnvironment;
using cadenzo::testing::TempFolder;

namespace {

TEST(ProgramFolders, ProgramFolderHoldsTheRunningProgram) {
    const std::string folder = programFolder();
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/" + program_invocation_short_name))
        << folder;
}

TEST(ProgramFolders, AWritableProgramFolderHoldsTheSettings) {
    TempFolder program;
    TempFolder config;
    ScopedEnvironment home("XDG_CONFIG_HOME", config.path() + "/home");
    EXPECT_EQ(settingsFolder(program.path()), program.path());
    // The write test leaves nothing behind, and the configuration folder is
    // not made.
    EXPECT_TRUE(std::filesystem::is_empty(program.path()));
    EXPECT_FALSE(std::filesystem::exists(config.path() + "/home"));
}

TEST(ProgramFolders, AReadOnlyProgramFolderSendsTheSettingsToTheUsersFolder) {
    // /proc refuses new files to everyone, root included.
    const std::string readOnly = "/proc/self";
    if (!std::filesystem::is_directory(readOnly)) {
        GTEST_SKIP() << "no /proc to stand for a folder nobody can write";
    }
    TempFolder config;
    ScopedEnvironment home("XDG_CONFIG_HOME", config.path() + "/deep/config");
    const std::string expected = config.path() + "/deep/config/cadenzo";
    EXPECT_EQ(userConfigFolder(), expected);
    EXPECT_EQ(settingsFolder(readOnly), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));

    // A relative XDG_CONFIG_HOME is ignored for ~/.config.
    ScopedEnvironment relative("XDG_CONFIG_HOME", "relative/path");
    const char* userHome = std::getenv("HOME");
    if (userHome != nullptr && userHome[0] != '\0') {
        EXPECT_EQ(userConfigFolder(), std::string(userHome) + "/.config/cadenzo");
    }
}

// An installed copy is told by its marker, not by a write test, which root
// passes everywhere and which would itself write into the program folder.
TEST(ProgramFolders, TheInstallMarkerAloneSendsTheSettingsToTheUsersFolder) {
    struct Case {
        const char* what;
        bool markerIsFile;   // the marker as a regular file
        bool markerIsFolder; // a folder of the marker's name instead
        bool installed;
    };
    constexpr time_t kLongAgo = 1000;
    const Case cases[] = {
        {"a portable copy", false, false, false},
        {"an installed copy in a folder it could write to", true, false, true},
        {"a folder of the marker's name", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder program;
        TempFolder config;
        ScopedEnvironment home("XDG_CONFIG_HOME", config.path());
        const std::string marker = program.path() + "/" + kSystemInstallMarker;
        if (c.markerIsFile) {
            std::ofstream(marker) << "installed\n";
        }
        if (c.markerIsFolder) {
            std::filesystem::create_directory(marker);
        }
        // Any file made in the folder, even one removed at once, sets its
        // time to now.
        const timespec longAgo[2] = {{kLongAgo, 0}, {kLongAgo, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, program.path().c_str(), longAgo, 0), 0);

        EXPECT_EQ(isSystemInstall(program.path()), c.installed);
        EXPECT_EQ(settingsFolder(program.path()),
                  c.installed ? config.path() + "/cadenzo" : program.path());
        // A portable copy's write test shows that the check can see it.
        struct stat after {};
        ASSERT_EQ(::stat(program.path().c_str(), &after), 0);
        EXPECT_EQ(after.st_mtim.tv_sec == kLongAgo, c.installed)
            << "a file was made in the program folder: " << !c.installed;
        EXPECT_EQ(std::filesystem::is_directory(config.path() + "/cadenzo"), c.installed);
    }
}

} // namespace
