#include "platform/Shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

namespace cadenzo::platform {
namespace {

Shell* current = nullptr;

} // namespace

bool DesktopShell::openUrl(const std::string& url) {
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

bool DesktopShell::moveToTrash(const std::string& path) {
    // Qt files a trashed file wrongly when the data folder does not exist
    // yet, and still reports success.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty()) {
        QDir().mkpath(data + QStringLiteral("/Trash/files"));
        QDir().mkpath(data + QStringLiteral("/Trash/info"));
    }
    return QFile::moveToTrash(QString::fromStdString(path));
}

Shell& shell() {
    static DesktopShell desktop;
    return current ? *current : desktop;
}

Shell* setShell(Shell* instance) {
    Shell* previous = current;
    current = instance;
    return previous;
}

} // namespace cadenzo::platform
