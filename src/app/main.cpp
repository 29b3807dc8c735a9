// Cadenzo's entry: one instance per user session, then the program body.

#include "app/MainWindow.h"
#include "app/MediaPlayerService.h"
#include "app/Program.h"
#include "platform/Dialogs.h"
#include "platform/ProgramFolders.h"
#include "platform/SingleInstance.h"
#include "player/AudioPlayer.h"
#include "player/EngineLibrary.h"

#include <QAccessible>
#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Ends a start that cannot go on safely, saying why: on the standard error,
// and in a box when there is a desktop to show one on. Returns the exit
// status.
int RefuseToStart(int argc, char** argv, const char* reason) {
    std::fprintf(stderr, "cadenzo: %s\n", reason);
    if (!qEnvironmentVariableIsEmpty("DISPLAY") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        // A QApplication of its own when none exists yet: the lock is taken
        // before any is made, so a second instance costs nothing.
        std::unique_ptr<QApplication> application;
        if (!QCoreApplication::instance()) {
            application = std::make_unique<QApplication>(argc, argv);
        }
        cadenzo::platform::dialogs().messageBox(nullptr, reason, cadenzo::app::kApplicationTitle,
                                                cadenzo::platform::MessageIcon::Error,
                                                cadenzo::platform::MessageButtons::Ok);
    }
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // A second instance ends at once and silently, whatever it was given;
    // the one already running is not told.
    std::unique_ptr<cadenzo::platform::SingleInstance> instance;
    try {
        instance = cadenzo::platform::SingleInstance::acquire("Cadenzo");
    } catch (const cadenzo::platform::LockNotOwned& error) {
        return RefuseToStart(argc, argv, error.what());
    }
    if (!instance) {
        return 0;
    }
    // The windows are tiny and the spectrum repaints a small patch thirty
    // times a second: sent over the X connection, a patch costs less than
    // the shared-memory round trip, whose completion events wake a second
    // thread on every frame. A user's own choice stands.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) {
        qputenv("QT_XCB_NO_MITSHM", "1");
    }
    // Without a session bus, Qt's accessibility bridge, at the first label,
    // would have D-Bus start one through X11: a helper process run and waited
    // for on the way to the first window, and a bus daemon left behind when
    // it succeeds. For that first connection Qt is given an address that
    // fails at once; the programs the player starts later see the
    // environment as the user left it.
    const bool withoutBus = !cadenzo::app::SessionBusExpected();
    if (withoutBus) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null");
    }
    QApplication application(argc, argv);
    if (withoutBus) {
        QAccessible::isActive();
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    // The engine is mapped on a thread of its own while the windows are built
    // (fonts, controls); started earlier, it would only contend with Qt's own
    // library loading inside the QApplication.
    cadenzo::app::ProgramPaths paths;
    try {
        paths = cadenzo::app::ProgramPaths::OfThisProgram();
    } catch (const cadenzo::platform::ProgramFolderUnknown& error) {
        return RefuseToStart(argc, argv, error.what());
    }
    cadenzo::player::LibraryPreload preload(
        paths.libraryFolder,
        {cadenzo::player::kEngineFileName, cadenzo::player::kWmaAddonFileName});
    QApplication::setQuitOnLastWindowClosed(false);
    std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    return cadenzo::app::RunProgram(paths, arguments);
}
