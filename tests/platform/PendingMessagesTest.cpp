#include "platform/PendingMessages.h"

#include "QtTestSupport.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>

namespace cadenzo::platform {
namespace {

using namespace std::chrono_literals;

// Runs `body` from inside the application's event loop and returns the loop's
// exit code. A watchdog ends a loop that nothing else ends, with code 99.
int runInsideEventLoop(std::function<void()> body) {
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(cadenzo::testing::kGenerousDeadline);
    QTimer::singleShot(0, qApp, std::move(body));
    return QCoreApplication::exec();
}

// Serves pending messages until `condition` holds, as a long loop would.
bool waitWithPendingMessages(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + cadenzo::testing::kGenerousDeadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        processPendingMessages();
    }
    return true;
}

// Whether a local event loop (as a modal box runs) still works right now.
bool localLoopRuns() {
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&loop] { loop.exit(7); });
    return loop.exec() == 7;
}

enum class QuitSource { ApplicationQuit, LastWindowClosed, RequestQuit };

class QuitInsideAWait : public ::testing::TestWithParam<QuitSource> {};

TEST_P(QuitInsideAWait, IsRememberedAndCarriedOutWhenTheWaitReturns) {
    QWidget window;
    bool quitSeenDuringWait = false;
    bool boxWorkedAfterQuit = false;
    bool stillPendingAfterWait = true;
    bool codeAfterWaitRan = false;

    const int exitCode = runInsideEventLoop([&] {
        if (GetParam() == QuitSource::LastWindowClosed) {
            window.show();
        }
        bool handlerDone = false;
        // Something served by the wait asks to quit, then goes on: it waits
        // for the quit to arrive and shows a box, all inside the same wait.
        QTimer::singleShot(0, qApp, [&] {
            switch (GetParam()) {
            case QuitSource::ApplicationQuit:
                QCoreApplication::quit();
                break;
            case QuitSource::LastWindowClosed:
                window.close();
                break;
            case QuitSource::RequestQuit:
                requestQuit();
                break;
            }
            waitWithPendingMessages([] { return quitRequested(); });
            quitSeenDuringWait = quitRequested();
            boxWorkedAfterQuit = localLoopRuns();
            handlerDone = true;
        });
        waitWithPendingMessages([&] { return handlerDone; });
        stillPendingAfterWait = quitRequested();
        codeAfterWaitRan = true;
    });

    EXPECT_TRUE(quitSeenDuringWait);
    EXPECT_TRUE(boxWorkedAfterQuit) << "the quit must not end local loops inside the wait";
    EXPECT_TRUE(codeAfterWaitRan);
    EXPECT_FALSE(stillPendingAfterWait) << "carried out once the wait returned";
    EXPECT_EQ(exitCode, 0) << "the event loop ended through the quit, not the watchdog";
    EXPECT_FALSE(quitRequested());
}

INSTANTIATE_TEST_SUITE_P(Sources, QuitInsideAWait,
                         ::testing::Values(QuitSource::ApplicationQuit,
                                           QuitSource::LastWindowClosed, QuitSource::RequestQuit));

TEST(PendingMessages, QuitMetBeforeTheEventLoopStartsEndsItAtOnce) {
    bool sawQuit = false;
    QTimer::singleShot(0, qApp, [] { requestQuit(); });
    const bool waitReported = waitWithPendingMessages([&] {
        sawQuit = quitRequested();
        return sawQuit;
    });
    ASSERT_TRUE(waitReported);
    EXPECT_TRUE(quitRequested()) << "no event loop to end yet: the quit waits for it";

    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(cadenzo::testing::kGenerousDeadline);
    EXPECT_EQ(runMessageLoop(), 0);
    EXPECT_TRUE(watchdog.isActive()) << "the loop must not have run until the watchdog";
    EXPECT_FALSE(quitRequested());
}

TEST(PendingMessages, NestedWaitsCarryTheQuitOutOnlyWhenTheOutermostReturns) {
    bool pendingAfterInnerWait = false;
    bool pendingAfterOuterWait = true;
    const int exitCode = runInsideEventLoop([&] {
        QTimer::singleShot(0, qApp, [&] {
            requestQuit();
            processPendingMessages(); // a wait inside the outer one
            pendingAfterInnerWait = quitRequested();
        });
        processPendingMessages();
        pendingAfterOuterWait = quitRequested();
    });
    EXPECT_TRUE(pendingAfterInnerWait);
    EXPECT_FALSE(pendingAfterOuterWait);
    EXPECT_EQ(exitCode, 0);
}

TEST(PendingMessages, QuitOutsideAnyWaitEndsTheLoopAsUsual) {
    EXPECT_EQ(runInsideEventLoop([] { requestQuit(); }), 0);
    EXPECT_FALSE(quitRequested());
    EXPECT_EQ(runInsideEventLoop([] { QCoreApplication::quit(); }), 0);
}

// A wait that holds something on the stack (a player waiting for its
// plug-in): a quit asked for inside it, even the application's own, which
// closes the windows, is carried out only once the code that waited has
// returned to the event loop, never from the wait's own end.
TEST(PendingMessages, AQuitInsideAWaitScopeComesFromTheEventLoopAfterIt) {
    struct Window final : QWidget {
        int closes = 0;
        int closesInsideWait = 0;
        void closeEvent(QCloseEvent* event) override {
            ++closes;
            closesInsideWait += insideWait() ? 1 : 0;
            event->accept();
        }
    } window;
    bool pendingInside = false;
    bool pendingRightAfter = false;
    int closesRightAfter = -1;
    const int exitCode = runInsideEventLoop([&] {
        window.show();
        {
            const WaitScope wait;
            EXPECT_TRUE(insideWait());
            QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
            // Served step by step, as a player's wait does, the outermost
            // serving ending each time.
            waitWithPendingMessages([] { return quitRequested(); });
            processPendingMessages();
            pendingInside = quitRequested();
        }
        pendingRightAfter = quitRequested();
        closesRightAfter = window.closes;
    });
    EXPECT_TRUE(pendingInside);
    EXPECT_TRUE(pendingRightAfter) << "carried out from the event loop, not the scope's end";
    EXPECT_EQ(closesRightAfter, 0);
    EXPECT_EQ(exitCode, 0) << "the event loop ended through the quit, not the watchdog";
    EXPECT_EQ(window.closes, 1);
    EXPECT_EQ(window.closesInsideWait, 0);
    EXPECT_FALSE(quitRequested());
    EXPECT_FALSE(insideWait());
}

} // namespace
} // namespace cadenzo::platform
