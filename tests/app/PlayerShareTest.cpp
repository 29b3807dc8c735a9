// The shared-memory channel the program opens beside the player: the block
// it opens under its name and size once the player's device has started,
// who may use it, and the notification to its target program.

#include "app/PlayerShare.h"

#include "AppTestSupport.h"
#include "QtTestSupport.h"
#include "platform/AppMessageListener.h"
#include "platform/ScriptedDialogs.h"
#include "player/AudioPlayer.h"
#include "support/SharedMemory.h"

#include <QTemporaryDir>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace cadenzo::apptest {
namespace {

using app::OpenPlayerShare;
using app::TPlayerShare;
using cadenzo::testing::waitUntil;

using platform::LParam;
using platform::WParam;

// The mask drops the file type and keeps the permission bits together with set-user-ID,
// set-group-ID and sticky: a regular file's 0100600 becomes 0600. A failed stat gives a value the
// mask can never produce, so a missing file fails the comparison.
mode_t PermissionsOf(const std::string& file) {
    struct stat status {};
    if (stat(file.c_str(), &status) != 0) {
        return mode_t(-1);
    }
    return status.st_mode & 07777;
}

// Only names the block and its size, as another program would. The caller still has to call
// OpenMemory before MapMemory gives a view.
std::unique_ptr<support::TSharedMemory> PlayersBlockFromOutside() {
    auto memory = std::make_unique<support::TSharedMemory>();
    memory->SetShareName(app::kPlayerShareName);
    memory->SetSize(app::kPlayerShareBytes);
    return memory;
}

// The real engine on SDL's dummy driver, boxes answered from a script.
class PlayerSharedMemoryTest : public ::testing::Test {
protected:
    // The dummy driver has to be chosen before a test makes its player, since the player's device
    // starts on it.
    void SetUp() override {
        useDummySound();
        ASSERT_TRUE(folder.isValid());
    }
    // The default folder brings in the real engine. A test passes another folder to get a player
    // whose device never starts.
    std::unique_ptr<player::TAudioPlayer>
    makePlayer(const std::string& libraryFolder = player::LibraryFolder()) {
        return std::make_unique<player::TAudioPlayer>(nullptr, dialogs, libraryFolder);
    }
    std::string path(const std::string& name) const {
        return folder.filePath(QString::fromStdString(name)).toStdString();
    }
    const std::vector<platform::ShownBox>& boxes() const { return dialogs.boxes(); }

    QTemporaryDir folder;
    platform::ScriptedDialogs dialogs;
    // Declared after dialogs, so it is destroyed first and never refers to a script that is
    // already gone.
    platform::ScopedDialogs scoped{dialogs};
};

TEST_F(PlayerSharedMemoryTest, AnotherInstanceSeesThePlayersBlockAndItsWrites) {
    auto player = makePlayer();
    const std::unique_ptr<TPlayerShare> share = OpenPlayerShare(*player);
    ASSERT_NE(share, nullptr);
    const support::TSharedMemory* own = &share->Memory();
    EXPECT_EQ(own->ShareName(), "CadenzoSharedMemory1");
    EXPECT_EQ(own->Size(), 2312);
    EXPECT_EQ(own->TargetApplication(), "ZavIvi");
    auto* view = static_cast<unsigned char*>(share->View());
    ASSERT_NE(view, nullptr);

    // A second object in the same process plays the other program: it shares nothing with the
    // first but the block's name and size.
    auto other = PlayersBlockFromOutside();
    // Mapping needs an open block.
    EXPECT_EQ(other->MapMemory(), nullptr);
    ASSERT_TRUE(other->OpenMemory());
    auto* seen = static_cast<unsigned char*>(other->MapMemory());
    ASSERT_NE(seen, nullptr);

    // Nothing in the program writes the block: it starts as zeros.
    const std::vector<unsigned char> zeros(2312, 0);
    // Has to come before the writes below, which would spoil the comparison.
    EXPECT_EQ(std::memcmp(seen, zeros.data(), zeros.size()), 0);

    // 15 characters and the closing zero make 16 bytes, so the other side can read it as a string.
    std::memcpy(view, "from the player", 16);
    EXPECT_STREQ(reinterpret_cast<const char*>(seen), "from the player");
    // The other direction, at the last of the 2312 bytes, which shows that both views reach the
    // whole block.
    seen[2311] = 0x5A;
    EXPECT_EQ(view[2311], 0x5A);

    EXPECT_TRUE(other->UnmapMemory(seen));
    other->CloseMemory();
}

TEST_F(PlayerSharedMemoryTest, TheBlockAndItsLockAreTheOwnersAlone) {
    auto player = makePlayer();
    const std::unique_ptr<TPlayerShare> share = OpenPlayerShare(*player);
    ASSERT_NE(share, nullptr);
    ASSERT_NE(share->View(), nullptr);
    // On Linux, POSIX shared memory appears as a file under /dev/shm, and a named semaphore there
    // with "sem." before its name. 0600 lets only the owning user read or write either of them.
    EXPECT_EQ(PermissionsOf("/dev/shm/CadenzoSharedMemory1"), mode_t(0600));
    EXPECT_EQ(PermissionsOf("/dev/shm/sem.CadenzoSharedMemory1_SMMutex"), mode_t(0600));
}

TEST_F(PlayerSharedMemoryTest, ATargetStartedLaterIsFoundOnTheNextNotification) {
    auto player = makePlayer();
    const std::unique_ptr<TPlayerShare> share = OpenPlayerShare(*player);
    ASSERT_NE(share, nullptr);
    support::TSharedMemory* memory = &share->Memory();
    EXPECT_EQ(memory->TargetWindow(), 0u);
    // Not running and not asked to complain: nothing visible happens.
    memory->NotifyTarget(1, 2);
    EXPECT_TRUE(boxes().empty());

    struct Got {
        unsigned message;
        WParam wParam;
        LParam lParam;
    };
    std::vector<Got> got;
    // Listens under the name the block has as its target, which is how the lookup finds it. The
    // list it fills is declared before it and so outlives it.
    platform::AppMessageListener target("ZavIvi", [&](unsigned message, WParam w, LParam l) {
        got.push_back({message, w, l});
    });
    ASSERT_TRUE(target.isListening());
    memory->NotifyTarget(0xC0DE, -7);
    EXPECT_NE(memory->TargetWindow(), 0u);
    // The message need not have arrived when NotifyTarget returns. Stopping here on a timeout also
    // keeps the checks below from reading an empty list.
    ASSERT_TRUE(waitUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got[0].message, memory->SendingMessage());
    EXPECT_EQ(got[0].wParam, 0xC0DEu);
    // A negative value shows that the sign survives the trip.
    EXPECT_EQ(got[0].lParam, -7);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(PlayerSharedMemoryTest, WithoutTheEngineTheChannelIsNeverOpened) {
    const std::string empty = path("no-engine");
    // The folder exists but is empty, so the player finds no engine library in it.
    std::filesystem::create_directory(empty);
    auto player = makePlayer(empty);
    // Makes sure the null result below comes from a device that did not start.
    ASSERT_FALSE(player->DeviceReady());
    // Neither the block nor a view of it.
    EXPECT_EQ(OpenPlayerShare(*player), nullptr);
}

} // namespace
} // namespace cadenzo::apptest
