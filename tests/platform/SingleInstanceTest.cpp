// The single-instance lock: a second process is refused at once, and the lock
// goes with the process that held it.

#include "platform/SingleInstance.h"

#include "FileTestSupport.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace cadenzo::platform;
using cadenzo::testing::ScopedEnvironment;
using cadenzo::testing::TempFolder;
using cadenzo::testing::writeFile;

namespace {

// Points XDG_RUNTIME_DIR at a private folder for one test.
class PrivateRuntimeFolder {
public:
    PrivateRuntimeFolder() : runtime_("XDG_RUNTIME_DIR", folder_.path()) {}
    const std::string& path() const { return folder_.path(); }

private:
    TempFolder folder_;
    ScopedEnvironment runtime_;
};

// Whether a new process may take the lock; it answers at once or fails the
// wait, which would show as a crash or timeout of the test.
bool anotherProcessAcquires(const std::string& name) {
    const pid_t child = fork();
    if (child == 0) {
        _exit(SingleInstance::acquire(name) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SingleInstance, ASecondProcessIsRefused) {
    PrivateRuntimeFolder runtime;
    EXPECT_EQ(SingleInstance::lockPath("Cadenzo"), runtime.path() + "/Cadenzo.lock");
    {
        auto first = SingleInstance::acquire("Cadenzo");
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(std::filesystem::exists(runtime.path() + "/Cadenzo.lock"));
        EXPECT_FALSE(anotherProcessAcquires("Cadenzo"));
        // Another name is another lock.
        EXPECT_TRUE(anotherProcessAcquires("Other"));
    }
    EXPECT_TRUE(anotherProcessAcquires("Cadenzo"));
}

TEST(SingleInstance, TheLockEndsWithTheProcessHoldingIt) {
    PrivateRuntimeFolder runtime;
    int release[2];
    int acquired[2];
    ASSERT_EQ(pipe(release), 0);
    ASSERT_EQ(pipe(acquired), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        close(release[1]);
        close(acquired[0]);
        auto lock = SingleInstance::acquire("Cadenzo");
        const char held = lock ? 'y' : 'n';
        (void)!write(acquired[1], &held, 1);
        char ignored;
        (void)!read(release[0], &ignored, 1);
        // Ends without letting go itself: the kernel does.
        _exit(0);
    }
    close(release[0]);
    close(acquired[1]);
    char held = 0;
    ASSERT_EQ(read(acquired[0], &held, 1), 1);
    ASSERT_EQ(held, 'y');
    EXPECT_EQ(SingleInstance::acquire("Cadenzo"), nullptr);
    close(release[1]);
    int status = 0;
    waitpid(holder, &status, 0);
    EXPECT_NE(SingleInstance::acquire("Cadenzo"), nullptr);
    close(acquired[0]);
}

TEST(SingleInstance, FallsBackToAPerUserFileInTmp) {
    ScopedEnvironment noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(SingleInstance::lockPath("Cadenzo"),
              "/tmp/Cadenzo-" + std::to_string(getuid()) + ".lock");
}

// In the temporary folder every user may plant a file under the lock's
// name; one that is not the user's own regular file is refused with words,
// rather than trusted (and perhaps held by its maker for ever).
TEST(SingleInstance, TheSharedFolderTakesOnlyALockFileOfTheUsersOwn) {
    ScopedEnvironment noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    TempFolder elsewhere;
    const std::string name = "CadenzoTest-" + std::to_string(getpid());
    const std::string path = SingleInstance::lockPath(name);
    ASSERT_EQ(path.rfind("/tmp/", 0), 0u);
    struct Case {
        const char* what;
        std::function<bool()> plant; // false: cannot be made here
        bool refused;
    };
    // The last case needs root (a file given to another user).
    const Case cases[] = {
        {"none yet", [] { return true; }, false},
        {"the user's own",
         [&] {
             writeFile(path, "");
             return true;
         },
         false},
        {"a link to a file of the user's",
         [&] {
             writeFile(elsewhere.file("target"), "");
             return symlink(elsewhere.file("target").c_str(), path.c_str()) == 0;
         },
         true},
        {"a pipe", [&] { return mkfifo(path.c_str(), 0666) == 0; }, true},
        {"a folder", [&] { return mkdir(path.c_str(), 0777) == 0; }, true},
        {"another user's",
         [&] {
             writeFile(path, "");
             chmod(path.c_str(), 0666);
             return chown(path.c_str(), 65534, 65534) == 0 && getuid() != 65534;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(path);
        if (!c.plant()) {
            std::filesystem::remove_all(path);
            GTEST_SKIP() << c.what << " cannot be made by this user";
        }
        if (c.refused) {
            try {
                SingleInstance::acquire(name);
                ADD_FAILURE() << "taken without a word";
            } catch (const LockNotOwned& error) {
                EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
                EXPECT_NE(std::string(error.what()).find("XDG_RUNTIME_DIR"), std::string::npos)
                    << error.what();
            }
        } else {
            EXPECT_NE(SingleInstance::acquire(name), nullptr);
        }
        std::filesystem::remove_all(path);
    }
}

} // namespace
