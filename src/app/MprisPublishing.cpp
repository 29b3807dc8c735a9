// The remote control on the bus: taking the name, exporting the object, and
// announcing what changed. Changes are looked for shortly after the
// controller told of one (whoever sent the command: a click, a media key, a
// track that ended by itself) and after the playlist changed; nothing is
// looked for on a tick that changed nothing.

#include "app/MediaPlayerService.h"
#include "app/MprisAdaptors.h"
#include "playlist/PlaylistModel.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <cstdio>

namespace cadenzo::app {
namespace {

// Returns false so that a caller can report the failure and pass it on in one return statement.
bool SayUnreachable(const QString& why) {
    std::fprintf(stderr, "cadenzo: %s; media keys and sound applets cannot reach the player\n",
                 qPrintable(why));
    return false;
}

} // namespace

void MediaPlayerService::watchPlaylist() {
    // The five signals carry different arguments; Qt lets a lambda take fewer than the signal
    // sends, so one serves them all.
    const auto listChanged = [this] { scheduleRefresh(); };
    connect(&playlist_, &QAbstractItemModel::rowsInserted, this, listChanged);
    connect(&playlist_, &QAbstractItemModel::rowsRemoved, this, listChanged);
    connect(&playlist_, &QAbstractItemModel::rowsMoved, this, listChanged);
    connect(&playlist_, &QAbstractItemModel::modelReset, this, listChanged);
    connect(&playlist_, &QAbstractItemModel::dataChanged, this, listChanged);
}

void MediaPlayerService::playbackChanged(const PlaybackSnapshot&) {
    scheduleRefresh();
}

void MediaPlayerService::playbackSeeked(uint32_t) {
    announceSeek();
}

// Starts a timer instead of comparing at once, so the several signals of one command or list edit
// can share a comparison.
void MediaPlayerService::scheduleRefresh() {
    refreshTimer_.start();
}

// A seek needs its own signal because Position is not among playerProperties, so Refresh would not
// notice the jump.
void MediaPlayerService::announceSeek() {
    scheduleRefresh();
    emit seeked(Position());
}

// The values Refresh compares and announces. The keys must match the property names in
// PlayerAdaptor, since clients match them by name. Position stays out because it moves all the
// time during playback, and Rate and CanControl because they are constants.
QVariantMap MediaPlayerService::playerProperties() const {
    return {
        {QStringLiteral("PlaybackStatus"), PlaybackStatus()},
        {QStringLiteral("LoopStatus"), LoopStatus()},
        {QStringLiteral("Shuffle"), Shuffle()},
        {QStringLiteral("Volume"), Volume()},
        {QStringLiteral("Metadata"), Metadata()},
        {QStringLiteral("CanGoNext"), CanGoNext()},
        {QStringLiteral("CanGoPrevious"), CanGoPrevious()},
        {QStringLiteral("CanPlay"), CanPlay()},
        {QStringLiteral("CanPause"), CanPause()},
        {QStringLiteral("CanSeek"), CanSeek()},
    };
}

void MediaPlayerService::Refresh() {
    const QVariantMap now = playerProperties();
    QVariantMap changed;
    for (auto value = now.cbegin(); value != now.cend(); ++value) {
        // A key not yet in announced_ reads as an invalid QVariant and so counts as changed. If
        // only the volume moved, the map sent holds Volume alone.
        if (announced_.value(value.key()) != value.value()) {
            changed.insert(value.key(), value.value());
        }
    }
    // Stored before the signal goes out, so a Refresh reached from a handler compares with the new
    // values and does not send the same change twice.
    announced_ = now;
    if (!changed.isEmpty()) {
        emit propertiesChanged(QLatin1String(kMprisPlayerInterface), changed);
    }
}

bool SessionBusExpected() {
    if (!qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty()) {
        return true;
    }
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // Finding the socket file shows only that a bus is to be expected; whether the connection
    // works is checked in Publish.
    return !runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime) + "/bus").exists();
}

bool MediaPlayerService::PublishOnSessionBus() {
    if (!SessionBusExpected()) {
        // Asking for the session bus now would start one through X11.
        return SayUnreachable(QStringLiteral("no session bus (DBUS_SESSION_BUS_ADDRESS is not set "
                                             "and there is no $XDG_RUNTIME_DIR/bus)"));
    }
    return Publish(QDBusConnection::sessionBus());
}

bool MediaPlayerService::Publish(const QDBusConnection& bus) {
    if (!bus.isConnected()) {
        return SayUnreachable(QStringLiteral("no session bus (") + bus.lastError().message() + ')');
    }
    // The flag stays set when a later step fails, so another attempt, say after the name was
    // taken, does not add a second pair of adaptors.
    if (!published_) {
        AddMprisAdaptors(this);
        published_ = true;
    }
    QDBusConnection connection(bus);
    // The object is registered before the name, because clients may call as soon as they see the
    // name appear and must find the object there.
    if (!connection.registerObject(QString::fromLatin1(kMprisObjectPath), this,
                                   QDBusConnection::ExportAdaptors)) {
        return SayUnreachable(QStringLiteral("the object ") + kMprisObjectPath +
                              " cannot be registered");
    }
    if (!connection.registerService(QString::fromLatin1(kMprisServiceName))) {
        // Takes the object back so that a failed attempt leaves nothing exported on this
        // connection.
        connection.unregisterObject(QString::fromLatin1(kMprisObjectPath));
        return SayUnreachable(QStringLiteral("the bus name ") + kMprisServiceName + " is taken (" +
                              connection.lastError().message() + ')');
    }
    // Connected only once both registrations have succeeded. The lambda holds its own copy of the
    // connection handle, so it does not depend on the caller's.
    connect(this, &MediaPlayerService::propertiesChanged, this,
            [connection](const QString& interfaceName, const QVariantMap& changed) {
                QDBusMessage signal =
                    QDBusMessage::createSignal(QString::fromLatin1(kMprisObjectPath),
                                               QStringLiteral("org.freedesktop.DBus.Properties"),
                                               QStringLiteral("PropertiesChanged"));
                // The third argument lists properties that changed without a value being sent; it
                // is empty because the map carries the new values.
                signal << interfaceName << changed << QStringList();
                QDBusConnection(connection).send(signal);
            });
    return true;
}

} // namespace cadenzo::app
