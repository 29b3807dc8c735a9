#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into a call on the UI thread, so that a
// program asked to end by the system or a terminal ends the way a user's
// close ends it (settings and playlist written) instead of dying mid-way.
//
// The signal handler only writes one byte to a socket pair; a notifier on the
// UI thread reads it and runs the callback there. One instance per process.

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace cadenzo::platform {

class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    std::function<void()> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace cadenzo::platform
