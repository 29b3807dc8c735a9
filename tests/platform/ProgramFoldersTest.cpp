// Where the program's files go: beside the program when it may write there,
// in the user's configuration folder otherwise.

#include "platform/ProgramFolders.h"

#include "FileTestSupport.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace cadenzo::platform;
using cadenzo::testing::ScopedEnvironment;
using cadenzo::testing::TempFolder;

namespace {

TEST(ProgramFolders, ProgramFolderHoldsTheRunningProgram) {
    const std::string folder = programFolder();
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/" + program_invocation_short_name))
        << folder;
}

// What cannot tell where the program lies fails closed: the engine, the
// plug-ins and the settings must never come from the current folder.
TEST(ProgramFolders, ProgramFolderIsReadFromTheLinkOrNotAtAll) {
    TempFolder folder;
    const struct {
        const char* what;
        const char* target; // null: no link at all
        const char* folder; // null: refused
    } cases[] = {
        {"a program in a folder", "/opt/my player/cadenzo", "/opt/my player"},
        {"a program at the root", "/cadenzo", "/"},
        {"a link to a relative name", "cadenzo", nullptr},
        {"no link", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string link = folder.file(c.what);
        if (c.target) {
            ASSERT_EQ(symlink(c.target, link.c_str()), 0);
        }
        if (c.folder) {
            EXPECT_EQ(programFolderOf(link), c.folder);
            continue;
        }
        try {
            const std::string found = programFolderOf(link);
            ADD_FAILURE() << "gave " << found;
        } catch (const ProgramFolderUnknown& error) {
            EXPECT_NE(std::string(error.what()).find(link), std::string::npos) << error.what();
        }
    }
}

// The same in a process that sees no /proc at all.
TEST(ProgramFolders, WithoutProcTheProgramFolderIsRefused) {
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            umount2("/proc", MNT_DETACH) != 0) {
            _exit(2); // no way to take /proc away here
        }
        try {
            programFolder();
            _exit(1);
        } catch (const ProgramFolderUnknown&) {
            _exit(0);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) {
        GTEST_SKIP() << "this user cannot unmount /proc in a namespace of its own";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a folder was given without /proc";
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
