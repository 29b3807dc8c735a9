// The player's shared-memory channel: the block it opens under its name and
// size, who may use it, and the notification to its target program.

#include "PlayerTestSupport.h"
#include "platform/AppMessageListener.h"
#include "support/SharedMemory.h"

#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace cadenzo::playertest {
namespace {

using platform::LParam;
using platform::WParam;

// Keeps the permission, set-id and sticky bits and drops the file type, so a regular file with
// mode 0100600 reads as 0600. A failed stat gives mode_t(-1), which no masked mode can equal, so a
// missing file fails the comparison instead of passing unnoticed.
mode_t PermissionsOf(const std::string& file) {
    struct stat status {};
    if (stat(file.c_str(), &status) != 0) {
        return mode_t(-1);
    }
    return status.st_mode & 07777;
}

// A second object with the player's name and size, standing for another program. It is only
// configured here: the caller must open it before mapping.
std::unique_ptr<support::TSharedMemory> PlayersBlockFromOutside() {
    auto memory = std::make_unique<support::TSharedMemory>();
    memory->SetShareName(player::kPlayerShareName);
    memory->SetSize(player::kPlayerShareBytes);
    return memory;
}

using PlayerSharedMemoryTest = PlayerTest;

TEST_F(PlayerSharedMemoryTest, AnotherInstanceSeesThePlayersBlockAndItsWrites) {
    auto player = makePlayer();
    const support::TSharedMemory* own = player->SharedMemory();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->ShareName(), "CadenzoSharedMemory1");
    EXPECT_EQ(own->Size(), 2312);
    EXPECT_EQ(own->TargetApplication(), "ZavIvi");
    auto* view = static_cast<unsigned char*>(player->SharedView());
    ASSERT_NE(view, nullptr);

    auto other = PlayersBlockFromOutside();
    // Mapping needs an open block.
    EXPECT_EQ(other->MapMemory(), nullptr);
    ASSERT_TRUE(other->OpenMemory());
    auto* seen = static_cast<unsigned char*>(other->MapMemory());
    ASSERT_NE(seen, nullptr);

    // Nothing in the program writes the block: it starts as zeros.
    const std::vector<unsigned char> zeros(2312, 0);
    EXPECT_EQ(std::memcmp(seen, zeros.data(), zeros.size()), 0);

    // Fifteen characters and the terminating zero make 16 bytes, so the other view can be compared
    // as a C string.
    std::memcpy(view, "from the player", 16);
    EXPECT_STREQ(reinterpret_cast<const char*>(seen), "from the player");
    // The last byte, 2312 - 1, written in the other direction: the two views share the block over
    // its whole size and both ways.
    seen[2311] = 0x5A;
    EXPECT_EQ(view[2311], 0x5A);

    EXPECT_TRUE(other->UnmapMemory(seen));
    other->CloseMemory();
}

TEST_F(PlayerSharedMemoryTest, TheBlockAndItsLockAreTheOwnersAlone) {
    auto player = makePlayer();
    ASSERT_NE(player->SharedView(), nullptr);
    // Linux shows POSIX shared memory under /dev/shm, and named semaphores there with the prefix
    // "sem.". The comparison is exact, so any bit for group or others fails it.
    EXPECT_EQ(PermissionsOf("/dev/shm/CadenzoSharedMemory1"), mode_t(0600));
    EXPECT_EQ(PermissionsOf("/dev/shm/sem.CadenzoSharedMemory1_SMMutex"), mode_t(0600));
}

TEST_F(PlayerSharedMemoryTest, ATargetStartedLaterIsFoundOnTheNextNotification) {
    auto player = makePlayer();
    support::TSharedMemory* memory = player->SharedMemory();
    ASSERT_NE(memory, nullptr);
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
    // Declared after the vector its callback fills, so it is destroyed first and cannot write to a
    // dead vector.
    platform::AppMessageListener target("ZavIvi", [&](unsigned message, WParam w, LParam l) {
        got.push_back({message, w, l});
    });
    ASSERT_TRUE(target.isListening());
    // The negative value shows that the sign survives the trip to the target.
    memory->NotifyTarget(0xC0DE, -7);
    EXPECT_NE(memory->TargetWindow(), 0u);
    ASSERT_TRUE(waitUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got[0].message, memory->SendingMessage());
    EXPECT_EQ(got[0].wParam, 0xC0DEu);
    EXPECT_EQ(got[0].lParam, -7);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(PlayerSharedMemoryTest, WithoutTheEngineTheChannelIsNeverOpened) {
    // A folder that exists but holds no engine library.
    const std::string empty = path("no-engine");
    std::filesystem::create_directory(empty);
    auto player = makePlayer(empty);
    EXPECT_EQ(player->SharedMemory(), nullptr);
    EXPECT_EQ(player->SharedView(), nullptr);
}

} // namespace
} // namespace cadenzo::playertest
