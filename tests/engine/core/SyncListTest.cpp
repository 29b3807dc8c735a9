// A channel's syncs: which calls each end brings, in which order, and the
// ends that come before anyone listens.

#include "core/SyncList.h"

#include <gtest/gtest.h>
#include <vector>

using cadenzo::engine::SyncList;

namespace {

// Drives a sync list with running totals of ends instead of real playback. Each test adds syncs,
// passes a total to the list and checks the calls it hands back as data. The list remembers how
// far it has told, so totals passed to one list must not go down, and the order of adding and
// collecting decides what is due.
constexpr uint32_t kChannel = 0x10005;
constexpr uint32_t kOtherSyncType = 0x7F; // a type the list keeps but ends do not call

// The bodies stay empty because the tests just compare the addresses the list hands back.
void procA(HSYNC, HCHANNEL, uint32_t, void*) {}
void procB(HSYNC, HCHANNEL, uint32_t, void*) {}

// Collecting uses up the ends it reports, so a second call with the same endCount gives an empty
// result.
std::vector<uint32_t> dueSyncs(SyncList& list, uint32_t endCount) {
    std::vector<SyncList::Call> calls;
    list.collectDue(kChannel, endCount, calls);
    std::vector<uint32_t> syncs;
    for (const SyncList::Call& call : calls) {
        EXPECT_EQ(call.channel, kChannel);
        syncs.push_back(call.sync);
    }
    return syncs;
}

TEST(SyncList, EachEndCallsTheEndSyncsInTheOrderAdded) {
    SyncList list;
    int userA = 0;
    int userB = 0;
    // False means no end is waiting for this sync: both end counts are 0.
    EXPECT_FALSE(list.add(3, BASS_SYNC_END, procA, &userA, 0, 0));
    EXPECT_FALSE(list.add(1, kOtherSyncType, procB, &userB, 0, 0));
    EXPECT_FALSE(list.add(2, BASS_SYNC_END, procB, &userB, 0, 0));

    std::vector<SyncList::Call> calls;
    list.collectDue(kChannel, 1, calls);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].sync, 3u);
    EXPECT_EQ(calls[0].proc, &procA);
    EXPECT_EQ(calls[0].user, &userA);
    EXPECT_EQ(calls[1].sync, 2u);
    EXPECT_EQ(calls[1].proc, &procB);
    EXPECT_EQ(calls[1].user, &userB);

    EXPECT_TRUE(dueSyncs(list, 1).empty()) << "an end is told once";
    // The total went from 1 to 3, so 3 - 1 = 2 rounds of syncs 3 and 2.
    EXPECT_EQ(dueSyncs(list, 3), (std::vector<uint32_t>{3, 2, 3, 2})) << "two more ends, in turn";
}

TEST(SyncList, ARemovedSyncIsNotCalled) {
    SyncList list;
    list.add(1, BASS_SYNC_END, procA, nullptr, 0, 0);
    list.add(2, BASS_SYNC_END, procA, nullptr, 0, 0);
    EXPECT_TRUE(list.remove(1));
    EXPECT_FALSE(list.remove(1)) << "already gone";
    EXPECT_FALSE(list.remove(9)) << "never added";
    EXPECT_EQ(dueSyncs(list, 1), (std::vector<uint32_t>{2}));
}

// A sync added just after playback started hears of an end that came in
// between, never of the ends before that start.
TEST(SyncList, EndsBeforeTheFirstSync) {
    // An end is due when endCount exceeds endsBeforePlay: 3 against 2 gives one call, 2 against 2
    // none.
    struct Row {
        const char* what;
        uint32_t endsBeforePlay;
        uint32_t endCount;
        bool dueAtOnce;
        std::vector<uint32_t> calls;
    };
    const Row rows[] = {
        {"no end yet", 0, 0, false, {}},
        {"the file ended before the sync was added", 0, 1, true, {7}},
        {"two earlier plays ended, this one not yet", 2, 2, false, {}},
        {"two earlier plays ended, and this one", 2, 3, true, {7}},
    };
    for (const Row& row : rows) {
        SyncList list;
        // Collecting with no syncs must not use up the end, or the add below would find nothing
        // due.
        EXPECT_TRUE(dueSyncs(list, row.endCount).empty()) << row.what << ": nobody listens";
        EXPECT_EQ(list.add(7, BASS_SYNC_END, procA, nullptr, row.endsBeforePlay, row.endCount),
                  row.dueAtOnce)
            << row.what;
        EXPECT_EQ(dueSyncs(list, row.endCount), row.calls) << row.what;
    }
}

} // namespace
