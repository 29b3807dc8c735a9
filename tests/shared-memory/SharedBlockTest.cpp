#include "support/SharedBlock.h"

#include <atomic>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace cadenzo::support {
namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 300;

class SharedBlockChurn : public ::testing::Test {
protected:
    const std::string name_ = "/CadenzoChurn." + std::to_string(getpid()) + "." +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string semaphore_ = name_ + "_SMMutex";
    void TearDown() override {
        shm_unlink(name_.c_str());
        sem_unlink(semaphore_.c_str());
    }
};

// Holders come and go from several threads at once, each with a descriptor
// of its own, as separate programs would. While a holder holds the block, the
// name must lead to that very block: nobody removes it from under a holder,
// and nobody is left holding a block the name no longer leads to.
TEST_F(SharedBlockChurn, WhileHeldTheNameLeadsToTheHoldersBlock) {
    std::atomic<int> failedOpens{0};
    std::atomic<int> strayBlocks{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                std::shared_ptr<SharedBlock> block = SharedBlock::open(name_, 64, semaphore_);
                if (block == nullptr) {
                    ++failedOpens;
                    continue;
                }
                struct stat held {};
                struct stat named {};
                if (fstat(block->fd(), &held) != 0 ||
                    stat(("/dev/shm" + name_).c_str(), &named) != 0 ||
                    held.st_ino != named.st_ino || block->sizeBytes() != 64) {
                    ++strayBlocks;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failedOpens.load(), 0);
    EXPECT_EQ(strayBlocks.load(), 0);
    struct stat status {};
    EXPECT_NE(stat(("/dev/shm" + name_).c_str(), &status), 0) << "the last holder removed it";
}

// With one holder pinned for the whole run, every newcomer shares its block.
TEST_F(SharedBlockChurn, NewcomersShareTheBlockAPinnedHolderKeeps) {
    std::shared_ptr<SharedBlock> pinned = SharedBlock::open(name_, 64, semaphore_);
    ASSERT_NE(pinned, nullptr);
    void* pinnedView = mmap(nullptr, 64, PROT_READ | PROT_WRITE, MAP_SHARED, pinned->fd(), 0);
    ASSERT_NE(pinnedView, MAP_FAILED);
    auto* pinnedCounter = static_cast<std::atomic<int>*>(pinnedView);

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                std::shared_ptr<SharedBlock> block = SharedBlock::open(name_, 64, semaphore_);
                if (block == nullptr) {
                    continue;
                }
                void* view = mmap(nullptr, 64, PROT_READ | PROT_WRITE, MAP_SHARED, block->fd(), 0);
                if (view != MAP_FAILED) {
                    static_cast<std::atomic<int>*>(view)->fetch_add(1);
                    munmap(view, 64);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(pinnedCounter->load(), kThreads * kRounds);
    munmap(pinnedView, 64);
}

} // namespace
} // namespace cadenzo::support
