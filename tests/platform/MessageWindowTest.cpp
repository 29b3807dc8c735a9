/*
 * Exercises window handles, queued posts and immediate sends against a real Qt event loop. Most
 * tests build a RecordingWindow, post to it, then let waitUntil wait for the messages to turn up
 * in its log. Posts may come from a second thread, but the handlers run on the UI thread, so the
 * logs need no lock. To show that a message was dropped, a test posts a marker to a surviving
 * window afterwards and waits for that, since the marker queues behind anything sent earlier.
 */
#include "platform/MessageWindow.h"

#include "QtTestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace cadenzo::platform {
namespace {

using cadenzo::testing::waitUntil;

constexpr unsigned kWmTest = kWmUser + 7;
constexpr unsigned kWmMarker = kWmUser + 8;

// One delivered message, with the thread check taken inside the handler, because the test body
// could not tell afterwards where the handler ran.
struct Received {
    unsigned message;
    WParam wParam;
    LParam lParam;
    bool onUiThread;
};

// A window that records what reaches its handler; the record outlives it.
struct RecordingWindow {
    // Shared with the handler, so a test can copy this pointer, destroy the window and still look
    // at what was delivered.
    std::shared_ptr<std::vector<Received>> received = std::make_shared<std::vector<Received>>();
    std::unique_ptr<MessageWindow> window;

    RecordingWindow() {
        // The handler captures this local copy by value rather than the struct, so it holds its
        // own share of the log.
        auto log = received;
        window = std::make_unique<MessageWindow>([log](unsigned m, WParam w, LParam l) -> LResult {
            log->push_back({m, w, l, QThread::currentThread() == qApp->thread()});
            return 0;
        });
    }
};

TEST(MessageWindow, PostsFromAnotherThreadArriveOnTheUiThreadInOrder) {
    RecordingWindow target;
    const WindowHandle handle = target.window->handle();
    constexpr int kCount = 2000;
    std::atomic<int> failedPosts{0};
    std::thread engine([&] {
        for (int i = 0; i < kCount; ++i) {
            if (!MessageWindow::postMessage(handle, kWmTest, static_cast<WParam>(i), -i)) {
                ++failedPosts;
            }
        }
    });
    // All 2000 posts are made before this thread serves events, so they pile up in the queue and
    // order is checked over the full run. Message 3, for example, must arrive fourth with
    // parameters 3 and -3.
    engine.join();
    ASSERT_EQ(failedPosts.load(), 0);
    ASSERT_TRUE(waitUntil([&] { return target.received->size() == kCount; }));
    for (int i = 0; i < kCount; ++i) {
        const Received& r = (*target.received)[static_cast<size_t>(i)];
        ASSERT_EQ(r.message, kWmTest);
        ASSERT_EQ(r.wParam, static_cast<WParam>(i)) << "out of order at " << i;
        ASSERT_EQ(r.lParam, -i);
        ASSERT_TRUE(r.onUiThread);
    }
}

TEST(MessageWindow, ParametersKeepFullPointerWidth) {
    RecordingWindow target;
    int someObject = 0;
    const auto address = reinterpret_cast<WParam>(&someObject);
    // Extreme values show up any narrowing: cut to 32 bits on a 64-bit platform, INTPTR_MIN would
    // become 0 and UINTPTR_MAX would become 4294967295.
    ASSERT_TRUE(target.window->post(kWmTest, address, INTPTR_MIN));
    ASSERT_TRUE(target.window->post(kWmTest, UINTPTR_MAX, INTPTR_MAX));
    ASSERT_TRUE(waitUntil([&] { return target.received->size() == 2; }));
    EXPECT_EQ(reinterpret_cast<int*>((*target.received)[0].wParam), &someObject);
    EXPECT_EQ((*target.received)[0].lParam, INTPTR_MIN);
    EXPECT_EQ((*target.received)[1].wParam, UINTPTR_MAX);
    EXPECT_EQ((*target.received)[1].lParam, INTPTR_MAX);
}

TEST(MessageWindow, AHandleCountsOnlyWhileItsWindowLives) {
    EXPECT_FALSE(MessageWindow::isWindow(0));
    EXPECT_FALSE(MessageWindow::postMessage(0, kWmTest, 0, 0));

    auto first = std::make_unique<MessageWindow>();
    const WindowHandle firstHandle = first->handle();
    EXPECT_NE(firstHandle, 0u);
    EXPECT_TRUE(MessageWindow::isWindow(firstHandle));
    first.reset();
    EXPECT_FALSE(MessageWindow::isWindow(firstHandle));
    EXPECT_FALSE(MessageWindow::postMessage(firstHandle, kWmTest, 1, 2));
    EXPECT_EQ(MessageWindow::sendMessage(firstHandle, kWmTest, 1, 2), 0);

    // A newer window, perhaps at the same address, never takes an old handle.
    MessageWindow second;
    EXPECT_NE(second.handle(), firstHandle);
    EXPECT_FALSE(MessageWindow::isWindow(firstHandle));
}

TEST(MessageWindow, MessagesQueuedForAWindowDestroyedBeforeDeliveryAreDropped) {
    auto doomed = std::make_unique<RecordingWindow>();
    auto doomedLog = doomed->received;
    RecordingWindow survivor;
    std::thread engine([&] {
        for (int i = 0; i < 100; ++i) {
            MessageWindow::postMessage(doomed->window->handle(), kWmTest, 1, 0);
        }
    });
    // The thread reads the handle through doomed, so it must finish before doomed is reset. No
    // events are served in between, which leaves the posts still queued at destruction.
    engine.join();
    doomed.reset();
    // Whatever was queued for the destroyed window sits before this marker.
    ASSERT_TRUE(survivor.window->post(kWmMarker, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return !survivor.received->empty(); }));
    EXPECT_TRUE(doomedLog->empty());
}

TEST(MessageWindow, PostingWhileTheWindowIsDestroyedIsSafe) {
    auto window = std::make_unique<RecordingWindow>();
    auto log = window->received;
    const WindowHandle handle = window->window->handle();
    std::atomic<bool> sawDeadHandle{false};
    std::atomic<long> accepted{0};
    std::thread engine([&] {
        // The loop ends on the first refused post, so the window has to be destroyed before the
        // join, or the join would wait forever.
        while (!sawDeadHandle) {
            if (MessageWindow::postMessage(handle, kWmTest, 0, 0)) {
                ++accepted;
            } else {
                sawDeadHandle = true;
            }
        }
    });
    // Waiting for one delivery makes sure the destruction happens while the other thread is in the
    // middle of posting.
    ASSERT_TRUE(waitUntil([&] { return !log->empty(); }));
    window.reset();
    // Handlers run on this thread, so the count cannot grow between the reset and this read, even
    // though the other thread may still be posting.
    const size_t deliveredBeforeEnd = log->size();
    engine.join();
    EXPECT_TRUE(sawDeadHandle);
    EXPECT_GT(accepted.load(), 0);
    RecordingWindow marker;
    ASSERT_TRUE(marker.window->post(kWmMarker, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return !marker.received->empty(); }));
    EXPECT_EQ(log->size(), deliveredBeforeEnd);
}

TEST(MessageWindow, AHandlerMayDestroyItsOwnWindow) {
    std::unique_ptr<MessageWindow> window;
    int calls = 0;
    window = std::make_unique<MessageWindow>([&](unsigned, WParam, LParam) -> LResult {
        ++calls;
        // Destroys the window from within its own handler. The count is raised first, and nothing
        // captured is touched afterwards, as the captures may go with the window.
        window.reset();
        return 0;
    });
    const WindowHandle handle = window->handle();
    ASSERT_TRUE(window->post(kWmTest, 0, 0));
    // Queued before the first is delivered, so it is still waiting when the handler destroys the
    // window. A count of 1 shows it was dropped.
    ASSERT_TRUE(window->post(kWmTest, 0, 0));
    RecordingWindow marker;
    ASSERT_TRUE(marker.window->post(kWmMarker, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return !marker.received->empty(); }));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(MessageWindow::isWindow(handle));
}

TEST(MessageWindow, SendAnswersAtOncePostAnswersNothingAndArrivesLater) {
    std::vector<WParam> seen;
    MessageWindow window([&](unsigned, WParam w, LParam l) -> LResult {
        seen.push_back(w);
        return static_cast<LResult>(w) * 2 + l;
    });

    EXPECT_TRUE(window.post(kWmTest, 5, 0));
    EXPECT_TRUE(seen.empty()) << "a posted message must wait for the event loop";
    // The send overtakes the queued post: 21 * 2 + 0 gives 42 at once, and the next gives 10 * 2 +
    // 1 = 21. The 5 arrives last, leaving 21, 10, 5.
    EXPECT_EQ(window.send(kWmTest, 21, 0), 42);
    EXPECT_EQ(MessageWindow::sendMessage(window.handle(), kWmTest, 10, 1), 21);
    EXPECT_EQ(seen, (std::vector<WParam>{21, 10}));
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen.back(), 5u);

    // Sending from another thread would run the handler off its thread.
    LResult fromThread = -1;
    // Had the handler run, the answer would be 14 and the log would hold four entries. Starting
    // from -1 tells a returned 0 from no answer at all.
    std::thread other([&] { fromThread = window.send(kWmTest, 7, 0); });
    other.join();
    EXPECT_EQ(fromThread, 0);
    EXPECT_EQ(seen.size(), 3u);
}

TEST(MessageWindow, SessionEndQueryAsksEveryWindow) {
    struct Case {
        std::vector<LResult> answers; // one window per answer
        bool withSilentWindow;        // plus one window without a handler
        bool mayEnd;
    };
    // One 0 among the answers is enough to refuse, as in 1 and 0. A window without a handler does
    // not object, so on its own it lets the session end.
    const Case cases[] = {
        {{1, 1}, false, true},
        {{1, 0}, false, false},
        {{}, true, true},
        {{0}, true, false},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that one case's windows are gone before the next query,
        // which reaches all living windows.
        std::vector<std::unique_ptr<MessageWindow>> windows;
        int asked = 0;
        for (LResult answer : c.answers) {
            windows.push_back(std::make_unique<MessageWindow>(
                [&asked, answer](unsigned message, WParam, LParam) -> LResult {
                    if (message == kWmQueryEndSession) {
                        ++asked;
                    }
                    return answer;
                }));
        }
        if (c.withSilentWindow) {
            windows.push_back(std::make_unique<MessageWindow>());
        }
        EXPECT_EQ(MessageWindow::queryEndSession(), c.mayEnd);
        EXPECT_EQ(asked, static_cast<int>(c.answers.size()));
    }
}

} // namespace
} // namespace cadenzo::platform
