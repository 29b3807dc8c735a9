// Where the program's files go: beside the program when it may write there,
// in the user's configuration folder otherwise.

#include "platform/ProgramFolders.h"

#include "FileTestSupport.h"

#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>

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

} // namespace
