// Cadenzo's entry: one instance per user session, then the program body.

#include "app/Program.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <algorithm>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // A second instance ends at once and silently, whatever it was given;
    // the one already running is not told.
    const auto instance = cadenzo::platform::SingleInstance::acquire("Cadenzo");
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
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    return cadenzo::app::RunProgram(cadenzo::app::ProgramPaths::OfThisProgram(), arguments);
}
