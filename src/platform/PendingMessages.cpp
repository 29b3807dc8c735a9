#include "platform/PendingMessages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace cadenzo::platform {
namespace {

int waitDepth = 0;
bool quitPending = false;
// Set while a remembered quit is being handed back to the application, so the
// filter lets that one through.
bool deliveringQuit = false;
bool quitDelivered = false;

// Holds the application's quit event back while a wait runs, and notices
// whether a re-issued quit actually reached the application.
class QuitCatcher final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Quit || watched != QCoreApplication::instance()) {
            return false;
        }
        if (deliveringQuit) {
            quitDelivered = true;
            return false;
        }
        if (waitDepth > 0) {
            quitPending = true;
            return true;
        }
        return false;
    }
};

bool eventLoopRunning() {
    return QThread::currentThread()->loopLevel() > 0;
}

// The catcher lives while the outermost wait does.
QuitCatcher* catcher = nullptr;

void enterWait() {
    if (waitDepth++ == 0) {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            catcher = new QuitCatcher;
            app->installEventFilter(catcher);
        }
    }
}

void leaveWait() {
    if (--waitDepth == 0 && catcher != nullptr) {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            app->removeEventFilter(catcher);
        }
        delete catcher;
        catcher = nullptr;
    }
}

void carryOutPendingQuit() {
    if (!quitPending || !eventLoopRunning()) {
        return;
    }
    quitPending = false;
    deliveringQuit = true;
    quitDelivered = false;
    QuitCatcher observer;
    QCoreApplication::instance()->installEventFilter(&observer);
    QCoreApplication::quit();
    QCoreApplication::instance()->removeEventFilter(&observer);
    deliveringQuit = false;
    if (!quitDelivered) {
        // The application refused the quit here (its own loop is not the
        // one running, e.g. inside a local event loop before start-up ends):
        // keep it for runMessageLoop.
        quitPending = true;
    }
}

} // namespace

bool processPendingMessages() {
    if (QCoreApplication::instance() == nullptr) {
        return quitPending;
    }
    const bool outermost = waitDepth == 0;
    enterWait();
    QCoreApplication::processEvents();
    leaveWait();
    if (outermost) {
        carryOutPendingQuit();
    }
    return quitPending;
}

bool insideWait() {
    return waitDepth > 0;
}

WaitScope::WaitScope() {
    enterWait();
}

WaitScope::~WaitScope() {
    leaveWait();
    if (waitDepth > 0 || !quitPending || !eventLoopRunning()) {
        return;
    }
    // The code that waited is still on the stack here: the quit (which
    // closes the windows) waits until the event loop runs again.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            if (waitDepth == 0) {
                carryOutPendingQuit();
            }
        },
        Qt::QueuedConnection);
}

bool quitRequested() {
    return quitPending;
}

void requestQuit() {
    if (waitDepth > 0 || !eventLoopRunning()) {
        quitPending = true;
        return;
    }
    quitPending = true;
    carryOutPendingQuit();
}

int runMessageLoop() {
    if (quitPending) {
        quitPending = false;
        return 0;
    }
    return QCoreApplication::exec();
}

} // namespace cadenzo::platform
