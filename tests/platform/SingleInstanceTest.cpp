// The single-instance lock: a second process is refused at once, and the lock
// goes with the process that held it.

#include "platform/SingleInstance.h"

#include "FileTestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace cadenzo::platform;
using cadenzo::testing::ScopedEnvironment;
using cadenzo::testing::TempFolder;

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

} // namespace
