// GoogleTest main for tests that need a Qt application: widgets on the
// offscreen platform, so they run without a display, and waitUntil serving
// the pending events while it waits.

#include "Waiting.h"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Test discovery runs this program outside CTest's environment too.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    cadenzo::testing::serveWhileWaiting([] { QCoreApplication::processEvents(); });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
