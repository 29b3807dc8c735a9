/*
 * Checks TSharedMemory against the real shared memory and semaphore files on Linux. A test sets a
 * name and a size on a closed object, then opens, maps, unmaps and closes it, and compares what
 * the object reports with what stat, fstat or the process's memory map shows. The later tests name
 * a target application, which is looked up as a window handle, and follow notifications to a
 * listener in this same process, with scripted dialogs catching the warning boxes. The fixture
 * hands out the names and unlinks them afterwards, so block names have to come from it.
 */
#include "support/SharedMemory.h"

#include "QtTestSupport.h"
#include "platform/AppMessageListener.h"
#include "platform/Dialogs.h"
#include "platform/RegisteredMessages.h"
#include "platform/ScriptedDialogs.h"

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <semaphore.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cadenzo::support {
namespace {

using cadenzo::testing::waitUntil;
using platform::AppMessageListener;
using platform::DialogButton;
using platform::LParam;
using platform::MessageButtons;
using platform::ScopedDialogs;
using platform::ScriptedDialogs;
using platform::WParam;

// Smaller than a 4096-byte page, so comparing it with the file's size also shows that the block
// keeps the exact byte length asked for and is not rounded up.
constexpr int32_t kPlayerBlockBytes = 2312;

// A stat that fails for whatever reason counts as absent, not only a missing file.
bool pathExists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

// Every test gets names of its own and leaves nothing behind.
class SharedMemoryTest : public ::testing::Test {
protected:
    // The pid keeps test programs running side by side apart, the count keeps calls within one
    // test apart, and the test's name does the rest: the first call gives
    // "CadenzoTest.<pid>.0.<test>", the second "CadenzoTest.<pid>.1.<test>". The result has no
    // leading slash; code that calls shm_open or sem_open directly adds it.
    std::string name(const std::string& stem = "CadenzoTest") {
        const std::string made = stem + "." + std::to_string(getpid()) + "." +
                                 std::to_string(names_.size()) + "." +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Recorded before the caller can create anything, so the clean-up also covers a test that
        // stops at a failed assertion.
        names_.push_back(made);
        return made;
    }
    static std::string blockFile(const std::string& shareName) { return "/dev/shm/" + shareName; }
    // glibc keeps a named semaphore "/x" as the file "sem.x", so this path differs from the name
    // given to sem_open.
    static std::string mutexFile(const std::string& shareName) {
        return "/dev/shm/sem." + shareName + "_SMMutex";
    }
    // The object comes back still closed; the caller decides when OpenMemory runs and may set more
    // properties before it.
    std::unique_ptr<TSharedMemory> make(const std::string& shareName, int32_t size) {
        auto memory = std::make_unique<TSharedMemory>();
        memory->SetShareName(shareName);
        memory->SetSize(size);
        return memory;
    }
    // Runs after the test body's own objects are destroyed. In a passing test the names are often
    // gone by then, so the results of the unlink calls are ignored.
    void TearDown() override {
        for (const std::string& made : names_) {
            shm_unlink(("/" + made).c_str());
            sem_unlink(("/" + made + "_SMMutex").c_str());
        }
    }

private:
    std::vector<std::string> names_;
};

TEST_F(SharedMemoryTest, StartsClosedWithItsDefaultsAndRegisteredMessages) {
    TSharedMemory memory;
    EXPECT_EQ(memory.ShareName(), "");
    EXPECT_EQ(memory.TargetApplication(), "");
    EXPECT_EQ(memory.TargetWindow(), 0u);
    EXPECT_FALSE(memory.MsgOutOnErr());
    EXPECT_EQ(memory.Size(), 0);
    EXPECT_FALSE(memory.ReadOnly());
    EXPECT_EQ(memory.Timeout(), -1);
    EXPECT_FALSE(memory.IsOpen());
    EXPECT_GE(memory.SendingMessage(), platform::kFirstRegisteredMessage);
    EXPECT_GE(memory.RequestingMessage(), platform::kFirstRegisteredMessage);
    EXPECT_NE(memory.SendingMessage(), memory.RequestingMessage());
    // Registering the same text again has to give the same number; that is how two programs agree
    // on the message.
    EXPECT_EQ(memory.SendingMessage(), platform::registerWindowMessage("WM_SendingData"));
}

TEST_F(SharedMemoryTest, NothingIsMappedOrUnmappedBeforeOpenMemory) {
    auto memory = make(name(), 4096);
    EXPECT_EQ(memory->MapMemory(), nullptr);
    // A valid address that never came from MapMemory, so the refusal is about where the pointer
    // came from and not about null.
    int local = 0;
    EXPECT_FALSE(memory->UnmapMemory(&local));
    EXPECT_TRUE(memory->CloseMemory());
    EXPECT_FALSE(pathExists(blockFile(memory->ShareName())));
}

TEST_F(SharedMemoryTest, TwoInstancesWithTheSameNameSeeEachOthersWrites) {
    const std::string shared = name();
    auto first = make(shared, 4096);
    auto second = make(shared, 4096);
    ASSERT_TRUE(first->OpenMemory());
    ASSERT_TRUE(second->OpenMemory());
    auto* a = static_cast<unsigned char*>(first->MapMemory());
    auto* b = static_cast<unsigned char*>(second->MapMemory());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Two mappings of one block in one process lie at different addresses. Were they equal, the
    // writes below would prove nothing about sharing.
    ASSERT_NE(a, b);

    // Fourteen characters and the terminating zero, so the other view can be read as a string.
    std::memcpy(a, "from the first", 15);
    EXPECT_STREQ(reinterpret_cast<const char*>(b), "from the first");
    // The last byte, written in the other direction: sharing works both ways and over the full
    // 4096 bytes.
    b[4095] = 0xA5;
    EXPECT_EQ(a[4095], 0xA5);

    EXPECT_TRUE(first->UnmapMemory(a));
    EXPECT_TRUE(second->UnmapMemory(b));
    EXPECT_FALSE(second->UnmapMemory(b)) << "a view is returned once";
}

TEST_F(SharedMemoryTest, ThePlayersBlockReadsAsZerosFromASecondInstance) {
    const std::string shared = name("CadenzoSharedMemory1");
    auto player = make(shared, kPlayerBlockBytes);
    player->SetTargetApplication("ZavIvi");
    ASSERT_TRUE(player->OpenMemory());
    void* playerView = player->MapMemory();
    ASSERT_NE(playerView, nullptr);

    auto other = make(shared, kPlayerBlockBytes);
    ASSERT_TRUE(other->OpenMemory());
    const auto* bytes = static_cast<const unsigned char*>(other->MapMemory());
    ASSERT_NE(bytes, nullptr);
    const std::vector<unsigned char> zeros(kPlayerBlockBytes, 0);
    EXPECT_EQ(std::memcmp(bytes, zeros.data(), zeros.size()), 0);

    struct stat status {};
    ASSERT_EQ(stat(blockFile(shared).c_str(), &status), 0);
    EXPECT_EQ(status.st_size, kPlayerBlockBytes);
}

TEST_F(SharedMemoryTest, TheBlockAndItsLockAreTheOwnersAloneWhateverTheUmask) {
    // Mask 0 would expose a creation mode that is too wide, and 0277 one that is left to the
    // umask: 0600 without the bits of 0277 is 0400, which takes the owner's write permission away.
    for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0277}}) {
        const std::string shared = name();
        auto memory = make(shared, 4096);
        // The umask belongs to the whole process, so it is put back before the assertion, which
        // could leave the test early.
        const mode_t previous = umask(mask);
        const bool opened = memory->OpenMemory();
        umask(previous);
        ASSERT_TRUE(opened) << "umask " << std::oct << mask;

        struct stat block {};
        ASSERT_EQ(stat(blockFile(shared).c_str(), &block), 0);
        // Masking with 07777 drops the file type and keeps the permission bits together with the
        // set-id and sticky bits.
        EXPECT_EQ(block.st_mode & 07777, 0600u) << "umask " << std::oct << mask;
        EXPECT_EQ(block.st_uid, geteuid());
        struct stat mutex {};
        ASSERT_EQ(stat(mutexFile(shared).c_str(), &mutex), 0);
        EXPECT_EQ(mutex.st_mode & 07777, 0600u) << "umask " << std::oct << mask;
        EXPECT_EQ(mutex.st_uid, geteuid());
    }
}

TEST_F(SharedMemoryTest, OpenMemoryTwiceReportsFalseAndKeepsTheOpenBlock) {
    const std::string shared = name();
    auto memory = make(shared, 4096);
    ASSERT_TRUE(memory->OpenMemory());
    auto* view = static_cast<char*>(memory->MapMemory());
    ASSERT_NE(view, nullptr);
    std::strcpy(view, "kept");

    EXPECT_FALSE(memory->OpenMemory());
    EXPECT_TRUE(memory->IsOpen());
    EXPECT_STREQ(view, "kept");
    // A second view from the same instance. Each of the two is given back with an UnmapMemory call
    // of its own.
    auto* again = static_cast<char*>(memory->MapMemory());
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again, "kept");
    EXPECT_TRUE(memory->UnmapMemory(view));
    EXPECT_TRUE(memory->UnmapMemory(again));
}

TEST_F(SharedMemoryTest, TheFirstCreatorFixesTheSizeAndNoViewReachesPastIt) {
    const std::string shared = name();
    auto creator = make(shared, 4096);
    ASSERT_TRUE(creator->OpenMemory());

    auto larger = make(shared, 8192);
    EXPECT_TRUE(larger->OpenMemory()) << "the block exists; its size stays the creator's";
    // mmap itself would accept a length past the end of the object, and touching the second page
    // would then raise SIGBUS. The null has to come from comparing 8192 with the block's real 4096
    // bytes.
    EXPECT_EQ(larger->MapMemory(), nullptr) << "mapping 8192 bytes of a 4096-byte block";

    auto smaller = make(shared, 100);
    ASSERT_TRUE(smaller->OpenMemory());
    auto* view = static_cast<unsigned char*>(smaller->MapMemory());
    ASSERT_NE(view, nullptr);
    // The last byte of the 100 asked for. The size check below shows that opening with a smaller
    // size did not shrink the block.
    view[99] = 7;

    struct stat status {};
    ASSERT_EQ(stat(blockFile(shared).c_str(), &status), 0);
    EXPECT_EQ(status.st_size, 4096);
    EXPECT_TRUE(smaller->UnmapMemory(view));
}

TEST_F(SharedMemoryTest, SizesThatMakeNoBlockAreRefused) {
    // Negative sizes matter because, turned into an unsigned length, -1 would become an enormous
    // one.
    for (int32_t size : {0, -1, INT32_MIN}) {
        const std::string shared = name();
        auto memory = make(shared, size);
        EXPECT_FALSE(memory->OpenMemory()) << size;
        EXPECT_FALSE(memory->IsOpen());
        EXPECT_EQ(memory->MapMemory(), nullptr);
        // Refusal leaves neither a block nor a lock file behind, so nothing was created and
        // forgotten on the way.
        EXPECT_FALSE(pathExists(blockFile(shared)));
        EXPECT_FALSE(pathExists(mutexFile(shared)));
    }
    auto unnamed = make("", 4096);
    EXPECT_FALSE(unnamed->OpenMemory());
    // glibc accepts no further slash after the leading one in a shared memory name.
    auto slashed = make("Cadenzo/Test", 4096);
    EXPECT_FALSE(slashed->OpenMemory());
}

// A block someone else prepared under our name: the test makes it, then
// checks that OpenMemory refuses it and leaves it as it was.
struct PlantedBlock {
    mode_t mode;
    bool otherOwner;
};

TEST_F(SharedMemoryTest, ABlockThatIsNotOursAloneIsRefusedAndLeftAlone) {
    // The first three give group, others or both some access to a block we own. The last has the
    // right mode and differs only in its owner, so each condition is tested by itself.
    const PlantedBlock cases[] = {{0644, false}, {0660, false}, {0606, false}, {0600, true}};
    for (const PlantedBlock& planted : cases) {
        if (planted.otherOwner && geteuid() != 0) {
            continue; // only root can give a block away to test this
        }
        const std::string shared = name();
        // O_EXCL makes the call fail if the name exists, so the block examined is surely the one
        // planted here.
        const int fd = shm_open(("/" + shared).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        // The mode passed to shm_open is filtered by the umask; fchmod is not, so the block gets
        // exactly the planted bits.
        ASSERT_EQ(fchmod(fd, planted.mode), 0);
        ASSERT_EQ(ftruncate(fd, 4096), 0);
        if (planted.otherOwner) {
            ASSERT_EQ(fchown(fd, 65534, 65534), 0);
        }
        auto memory = make(shared, 4096);
        EXPECT_FALSE(memory->OpenMemory()) << std::oct << planted.mode;
        EXPECT_FALSE(memory->IsOpen());
        EXPECT_EQ(memory->MapMemory(), nullptr);
        // Destroyed before the checks, so they also cover what the destructor does to a block that
        // was refused.
        memory.reset();

        struct stat status {};
        // The descriptor kept from the planting still refers to the planted block itself, whatever
        // its name leads to by now.
        ASSERT_EQ(fstat(fd, &status), 0);
        EXPECT_TRUE(pathExists(blockFile(shared))) << "someone else's block stays";
        EXPECT_EQ(status.st_mode & 07777, planted.mode);
        close(fd);
    }
}

TEST_F(SharedMemoryTest, ALockThatIsNotOursAloneIsRefusedAndNothingStaysOpen) {
    const std::string shared = name();
    const std::string mutexName = "/" + shared + "_SMMutex";
    // sem_open filters its mode through the umask too; without this the lock might end up with
    // fewer permissions than 0666 and the case would test something else.
    const mode_t previous = umask(0);
    // The value 1 leaves the lock free, so OpenMemory has no holder to wait for and the refusal
    // comes from the permissions.
    sem_t* planted = sem_open(mutexName.c_str(), O_CREAT | O_EXCL, 0666, 1);
    umask(previous);
    ASSERT_NE(planted, SEM_FAILED);

    auto memory = make(shared, 4096);
    EXPECT_FALSE(memory->OpenMemory());
    EXPECT_FALSE(memory->IsOpen());
    EXPECT_FALSE(pathExists(blockFile(shared))) << "the block made on the way is removed";
    EXPECT_TRUE(pathExists(mutexFile(shared))) << "someone else's lock stays";
    // Closes only this handle; the name stays until the fixture unlinks it.
    sem_close(planted);
}

TEST_F(SharedMemoryTest, TheNamesGoWhenTheLastUserLetsGo) {
    const std::string shared = name();
    auto first = make(shared, 4096);
    auto second = make(shared, 4096);
    ASSERT_TRUE(first->OpenMemory());
    ASSERT_TRUE(second->OpenMemory());
    auto* view = static_cast<char*>(second->MapMemory());
    ASSERT_NE(view, nullptr);
    std::strcpy(view, "still here");

    // The second instance still has the block open, so the name must survive this close.
    first->CloseMemory();
    EXPECT_TRUE(pathExists(blockFile(shared)));
    second->CloseMemory();
    EXPECT_TRUE(pathExists(blockFile(shared))) << "a mapped view still holds the block";
    EXPECT_STREQ(view, "still here");

    // While the view lives, a newcomer shares the same block.
    auto third = make(shared, 4096);
    // Opened by name with no instance open any more: only the second one's mapped view keeps the
    // name alive for it.
    ASSERT_TRUE(third->OpenMemory());
    auto* thirdView = static_cast<char*>(third->MapMemory());
    ASSERT_NE(thirdView, nullptr);
    EXPECT_STREQ(thirdView, "still here");
    EXPECT_TRUE(third->UnmapMemory(thirdView));
    third->CloseMemory();

    // Once closed, an instance no longer takes its views back, which leaves its destruction as the
    // step that releases this one. The view must not be read after that.
    EXPECT_FALSE(second->UnmapMemory(view)) << "no block is open any more";
    second.reset(); // lets go of the view's hold
    EXPECT_FALSE(pathExists(blockFile(shared)));
    EXPECT_FALSE(pathExists(mutexFile(shared)));

    // Opened afresh, the block starts from zeros.
    auto fresh = make(shared, 4096);
    ASSERT_TRUE(fresh->OpenMemory());
    const auto* freshView = static_cast<const char*>(fresh->MapMemory());
    ASSERT_NE(freshView, nullptr);
    // The old contents began with 's', so a zero here tells a new block from the old one found
    // again.
    EXPECT_EQ(freshView[0], 0);
}

// The permissions the process's memory map gives the page at `address`.
std::string mappingPermissions(const void* address) {
    // Each line starts with an address range and its permissions, such as "7f1000-7f2000 r--s",
    // the addresses in hexadecimal without a prefix.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto target = reinterpret_cast<uintptr_t>(address);
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range;
        std::string permissions;
        fields >> range >> permissions;
        const size_t dash = range.find('-');
        const uintptr_t begin = std::stoull(range.substr(0, dash), nullptr, 16);
        const uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        // The end address is exclusive: in the example 7f1fff belongs to the range, while 7f2000
        // may already be the next mapping.
        if (target >= begin && target < end) {
            return permissions;
        }
    }
    return "";
}

TEST_F(SharedMemoryTest, ReadOnlyViewsCannotBeWritten) {
    const std::string shared = name();
    auto writer = make(shared, 4096);
    auto reader = make(shared, 4096);
    reader->SetReadOnly(true);
    // The writer opens first, so the read-only instance joins a block that already exists.
    ASSERT_TRUE(writer->OpenMemory());
    ASSERT_TRUE(reader->OpenMemory());
    auto* w = static_cast<char*>(writer->MapMemory());
    const auto* r = static_cast<const char*>(reader->MapMemory());
    ASSERT_NE(w, nullptr);
    ASSERT_NE(r, nullptr);
    // The permissions are read from the map because actually writing through the read-only view
    // would end the test program with a signal. The final "s" marks a shared mapping; a private
    // copy would show "p".
    EXPECT_EQ(mappingPermissions(w), "rw-s");
    EXPECT_EQ(mappingPermissions(r), "r--s");
    std::strcpy(w, "seen");
    EXPECT_STREQ(r, "seen");
}

TEST_F(SharedMemoryTest, TargetApplicationIsTrimmed) {
    struct Case {
        const char* written;
        const char* stored;
    };
    // Tabs, line ends and the control character \x01 are cut from both ends just like spaces,
    // while the space inside "Zav Ivi" stays. Blanks alone leave an empty title.
    const Case cases[] = {
        {"  ZavIvi  ", "ZavIvi"},   {"ZavIvi", "ZavIvi"}, {"\t\r\nZavIvi \x01", "ZavIvi"},
        {"  Zav Ivi  ", "Zav Ivi"}, {"   ", ""},
    };
    for (const Case& c : cases) {
        TSharedMemory memory;
        memory.SetTargetApplication(c.written);
        EXPECT_EQ(memory.TargetApplication(), c.stored) << '"' << c.written << '"';
    }
}

TEST_F(SharedMemoryTest, ATrimmedTitleIsLookedUpAndAnEmptyOneKeepsTheTarget) {
    const std::string title = name("ZavIvi");
    AppMessageListener target(title, [](unsigned, WParam, LParam) {});
    ASSERT_TRUE(target.isListening());

    TSharedMemory memory;
    memory.SetTargetApplication("  " + title + "  ");
    // The listener lives in this process and a window handle found by title is its process id,
    // hence getpid().
    EXPECT_EQ(memory.TargetWindow(), static_cast<platform::WindowHandle>(getpid()));
    // A title that trims to nothing is stored but starts no lookup, so the handle found before
    // stays. The absent title further down is looked up, fails and resets the handle to 0.
    memory.SetTargetApplication("  ");
    EXPECT_EQ(memory.TargetApplication(), "");
    EXPECT_EQ(memory.TargetWindow(), static_cast<platform::WindowHandle>(getpid()));
    memory.SetTargetApplication(title + ".absent");
    EXPECT_EQ(memory.TargetWindow(), 0u);
}

TEST_F(SharedMemoryTest, ATargetStartedAfterItWasNamedIsFoundOnTheNextNotification) {
    const std::string title = name("ZavIvi");
    auto memory = make(name(), kPlayerBlockBytes);
    memory->SetTargetApplication(title);
    ASSERT_TRUE(memory->OpenMemory());
    EXPECT_EQ(memory->TargetWindow(), 0u);

    struct Got {
        unsigned message;
        WParam wParam;
        LParam lParam;
    };
    std::vector<Got> got;
    // Declared after the vector it fills, so it is destroyed first and cannot call back into a
    // vector that is gone.
    AppMessageListener target(title, [&](unsigned m, WParam w, LParam l) {
        got.push_back({m, w, l});
    });
    ASSERT_TRUE(target.isListening());

    ScriptedDialogs boxes;
    ScopedDialogs scope(boxes);
    // With warnings switched on, a failed notification would leave a box, which gives the check
    // for no boxes its meaning.
    memory->SetMsgOutOnErr(true);
    // The handle is still 0 here, so the title is looked up again before sending. The negative
    // second value shows that its sign survives the trip.
    memory->NotifyTarget(0xFEEDu, -42);
    EXPECT_EQ(memory->TargetWindow(), static_cast<platform::WindowHandle>(getpid()));
    ASSERT_TRUE(waitUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got[0].message, memory->SendingMessage());
    EXPECT_EQ(got[0].wParam, 0xFEEDu);
    EXPECT_EQ(got[0].lParam, -42);
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(SharedMemoryTest, AFailedNotificationSaysWhyOnlyWhenAskedTo) {
    struct Case {
        bool targetWasFound; // found once, then gone
        bool msgOutOnErr;
        const char* text; // null: no box
    };
    // The text depends on the handle, not on the title, which is set in all four cases: a handle
    // still at 0 reads as "not specified", one whose listener has gone as "not active".
    const Case cases[] = {
        {false, true,
         "The target application is not specified.\nThe notification message has not been sent."},
        {true, true,
         "The target application is not active on your system.\n"
         "The notification message has not been sent."},
        {false, false, nullptr},
        {true, false, nullptr},
    };
    for (const Case& c : cases) {
        ScriptedDialogs boxes;
        ScopedDialogs scope(boxes);
        const std::string title = name("Target");
        auto memory = make(name(), 64);
        // Opened first because an unopened block sends nothing and shows no box, which would hide
        // both texts.
        ASSERT_TRUE(memory->OpenMemory());
        memory->SetMsgOutOnErr(c.msgOutOnErr);
        if (c.targetWasFound) {
            // Lives only to the end of this branch. The title is set while it listens, so the
            // memory object is left holding a handle whose listener has gone.
            auto target =
                std::make_unique<AppMessageListener>(title, [](unsigned, WParam, LParam) {});
            memory->SetTargetApplication(title);
            ASSERT_NE(memory->TargetWindow(), 0u);
        } else {
            memory->SetTargetApplication(title); // nobody listens under it
        }
        memory->NotifyTarget(1, 2);
        if (c.text == nullptr) {
            EXPECT_TRUE(boxes.boxes().empty());
            continue;
        }
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].caption, "Warning...");
        EXPECT_EQ(boxes.boxes()[0].text, c.text);
        EXPECT_EQ(boxes.boxes()[0].buttons, MessageButtons::Ok);
    }
}

TEST_F(SharedMemoryTest, NoNotificationAndNoBoxBeforeTheBlockIsOpened) {
    ScriptedDialogs boxes;
    ScopedDialogs scope(boxes);
    const std::string title = name("Target");
    // Declared before the listener that writes to it, so it outlives the callback.
    bool delivered = false;
    AppMessageListener target(title, [&](unsigned, WParam, LParam) { delivered = true; });
    TSharedMemory memory;
    memory.SetShareName(name());
    memory.SetMsgOutOnErr(true);
    // Tried once without a target and once with a listening one: in both cases the closed block
    // alone must be enough to stop the message and the warning.
    memory.NotifyTarget(1, 2);
    memory.SetTargetApplication(title);
    memory.NotifyTarget(1, 2);
    // A notification sent above would have been readable before this marker.
    bool markerSeen = false;
    platform::AppMessageListener markerCheck(title + ".check",
                                             [&](unsigned, WParam, LParam) { markerSeen = true; });
    // Posted directly, not through NotifyTarget, so it arrives although the block is closed.
    // Waiting for it gives the test a definite moment at which to say that nothing else came.
    ASSERT_TRUE(platform::postAppMessage(platform::findAppWindow(title + ".check"),
                                         memory.SendingMessage(), 0, 0));
    ASSERT_TRUE(waitUntil([&] { return markerSeen; }));
    EXPECT_FALSE(delivered);
    EXPECT_TRUE(boxes.boxes().empty());
}

} // namespace
} // namespace cadenzo::support
