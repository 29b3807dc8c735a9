/*
 * Checks the table that gives message names their numbers, which is shared across the process, so
 * names registered in one test stay known to the others. Lookups by name answer 0 for an unknown
 * name, lookups by number an empty optional.
 */
#include "platform/RegisteredMessages.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace cadenzo::platform {
namespace {

TEST(RegisteredMessages, ANameKeepsOneNumberInTheDesktopsRange) {
    const unsigned sending = registerWindowMessage("WM_SendingData");
    const unsigned requesting = registerWindowMessage("WM_RequestingData");
    EXPECT_GE(sending, kFirstRegisteredMessage);
    EXPECT_LE(sending, kLastRegisteredMessage);
    EXPECT_NE(sending, requesting);
    EXPECT_EQ(registerWindowMessage("WM_SendingData"), sending);
    EXPECT_EQ(registerWindowMessage("wm_sendingdata"), sending) << "letters compare without case";
    EXPECT_EQ(findRegisteredMessage("WM_SENDINGDATA"), sending);
    // The spelling of the first registration is kept, though later calls used other letter cases.
    EXPECT_EQ(registeredMessageName(sending), "WM_SendingData");
    EXPECT_EQ(registerWindowMessage(""), 0u);
}

TEST(RegisteredMessages, LookingUpNeverRegisters) {
    EXPECT_EQ(findRegisteredMessage("WM_NeverRegisteredAnywhere"), 0u);
    // Asked twice because a first lookup that registered the name would make this one find a
    // number.
    EXPECT_EQ(findRegisteredMessage("WM_NeverRegisteredAnywhere"), 0u);
    EXPECT_FALSE(registeredMessageName(kWmUser).has_value());
    EXPECT_FALSE(registeredMessageName(kLastRegisteredMessage).has_value());
}

TEST(RegisteredMessages, ThreadsRegisteringTheSameNameAgree) {
    // Sized up front so each thread writes its own element and nothing reallocates.
    std::vector<unsigned> numbers(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < numbers.size(); ++i) {
        threads.emplace_back([&numbers, i] { numbers[i] = registerWindowMessage("WM_RaceName"); });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (unsigned n : numbers) {
        EXPECT_EQ(n, numbers[0]);
    }
    EXPECT_NE(numbers[0], 0u);
}

} // namespace
} // namespace cadenzo::platform
