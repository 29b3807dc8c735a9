#include "app/MediaPlayerService.h"

#include "app/FileAssociations.h"
#include "app/MainWindow.h"
#include "app/PlayMode.h"
#include "app/PlaylistCommands.h"
#include "app/Volume.h"
#include "mediainfo/RegularFile.h"
#include "platform/SkinControls.h"
#include "player/AudioPlayer.h"
#include "playlist/PlaylistEntry.h"
#include "playlist/PlaylistModel.h"

#include <QAction>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QEvent>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>

namespace cadenzo::app {
namespace {

constexpr const char* kLoopNone = "None";
constexpr const char* kLoopTrack = "Track";
constexpr const char* kLoopPlaylist = "Playlist";
constexpr const char* kTrackIdPrefix = "/org/cadenzo/Track/";
constexpr qlonglong kMicrosecondsPerMs = 1000;

constexpr int32_t ModeNumber(TPlayMode mode) {
    return static_cast<int32_t>(mode);
}

// Wakes the service up on the window's input that changes what it shows
// without running an action: the mouse wheel over the volume.
class WheelWatcher final : public QObject {
public:
    WheelWatcher(QObject* parent, std::function<void()> seen)
        : QObject(parent), seen_(std::move(seen)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Wheel) {
            seen_();
        }
        return false;
    }

private:
    std::function<void()> seen_;
};

} // namespace

QString LoopStatusOfMode(int32_t mode) {
    switch (mode) {
    case ModeNumber(TPlayMode::CycleOne):
        return kLoopTrack;
    case ModeNumber(TPlayMode::Cycle):
    case ModeNumber(TPlayMode::Random):
        return kLoopPlaylist;
    default:
        return kLoopNone;
    }
}

bool ShuffleOfMode(int32_t mode) {
    return mode == ModeNumber(TPlayMode::Random);
}

int32_t ModeForLoopStatus(const QString& status, int32_t mode) {
    if (status == QLatin1String(kLoopTrack)) {
        return ModeNumber(TPlayMode::CycleOne);
    }
    if (status == QLatin1String(kLoopPlaylist)) {
        return ModeNumber(TPlayMode::Cycle);
    }
    if (status == QLatin1String(kLoopNone)) {
        return mode == ModeNumber(TPlayMode::Single) ? mode : ModeNumber(TPlayMode::Order);
    }
    return -1;
}

int32_t ModeForShuffle(bool shuffle, int32_t mode) {
    if (shuffle) {
        return ModeNumber(TPlayMode::Random);
    }
    return mode == ModeNumber(TPlayMode::Random) ? ModeNumber(TPlayMode::Cycle) : mode;
}

MediaPlayerService::MediaPlayerService(TFm_Main& window, playlist::PlaylistModel& playlist)
    : window_(window), playlist_(playlist) {
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(0);
    connect(&refreshTimer_, &QTimer::timeout, this, &MediaPlayerService::Refresh);
    announced_ = playerProperties();
    watchWindow();
}

MediaPlayerService::~MediaPlayerService() = default;

void MediaPlayerService::watchWindow() {
    // Whatever the user does reaches the player through an action, a click
    // on a label or a bar, or the wheel; what the player does by itself (a
    // track's end) shows on the state timer's tick.
    for (QAction* action : window_.findChildren<QAction*>()) {
        connect(action, &QAction::triggered, this, &MediaPlayerService::scheduleRefresh);
    }
    for (platform::ClickLabel* label : window_.findChildren<platform::ClickLabel*>()) {
        connect(label, &platform::ClickLabel::clicked, this, &MediaPlayerService::scheduleRefresh);
    }
    connect(window_.PB, &platform::Gauge::pressed, this, &MediaPlayerService::scheduleRefresh);
    connect(window_.RPB, &platform::Gauge::pressed, this, [this](int, Qt::MouseButton button) {
        // The bar has just been clicked; a click it refused moved nothing.
        if (button == Qt::LeftButton && window_.SeekAllowed()) {
            announceSeek();
        }
    });
    connect(window_.TM_State, &QTimer::timeout, this, &MediaPlayerService::scheduleRefresh);
    window_.installEventFilter(new WheelWatcher(this, [this] { scheduleRefresh(); }));
    const auto listChanged = [this] { scheduleRefresh(); };
    connect(&playlist_, &QAbstractItemModel::rowsInserted, this, listChanged);
    connect(&playlist_, &QAbstractItemModel::rowsRemoved, this, listChanged);
    connect(&playlist_, &QAbstractItemModel::rowsMoved, this, listChanged);
    connect(&playlist_, &QAbstractItemModel::modelReset, this, listChanged);
    connect(&playlist_, &QAbstractItemModel::dataChanged, this, listChanged);
}

void MediaPlayerService::scheduleRefresh() {
    refreshTimer_.start();
}

bool MediaPlayerService::playerReady() const {
    return window_.PlayerUsable() && window_.Player() != nullptr;
}

bool MediaPlayerService::isPaused() const {
    return playerReady() && window_.Selection().IsPaused;
}

bool MediaPlayerService::isPlaying() const {
    return playerReady() && !window_.Selection().IsPaused &&
           window_.Player()->State() == player::TPlayerState::Playing;
}

// ---- org.mpris.MediaPlayer2 ---------------------------------------------------

void MediaPlayerService::Raise() {
    window_.restoreFromTray();
}

void MediaPlayerService::Quit() {
    // After the reply has left: closing ends the message loop.
    QTimer::singleShot(0, &window_, [window = &window_] { window->close(); });
}

QStringList MediaPlayerService::SupportedUriSchemes() {
    return {QStringLiteral("file")};
}

QStringList MediaPlayerService::SupportedMimeTypes() {
    QStringList types;
    for (const FileTypeAssociation& type : AudioFileTypes()) {
        for (const char* mime : type.mimeTypes) {
            if (!types.contains(QLatin1String(mime))) {
                types.append(QLatin1String(mime));
            }
        }
    }
    return types;
}

// ---- org.mpris.MediaPlayer2.Player: methods -----------------------------------

void MediaPlayerService::Next() {
    window_.AT_Next->trigger();
}

void MediaPlayerService::Previous() {
    window_.AT_Pre->trigger();
}

void MediaPlayerService::Pause() {
    if (isPlaying()) {
        window_.AT_Pause->trigger();
    }
}

void MediaPlayerService::Play() {
    if (isPaused()) {
        window_.AT_Pause->trigger();
    } else if (!isPlaying()) {
        window_.AT_Play->trigger();
    }
}

void MediaPlayerService::PlayPause() {
    if (isPlaying() || isPaused()) {
        window_.AT_Pause->trigger();
    } else {
        window_.AT_Play->trigger();
    }
}

void MediaPlayerService::Stop() {
    window_.AT_Stop->trigger();
}

void MediaPlayerService::Seek(qlonglong offsetUs) {
    if (!window_.SeekAllowed()) {
        return;
    }
    const qlonglong target =
        static_cast<qlonglong>(window_.Player()->Position()) + offsetUs / kMicrosecondsPerMs;
    if (target > window_.RPB->maximum()) {
        Next();
    } else if (window_.SeekTo(static_cast<int>(std::max<qlonglong>(target, 0)))) {
        announceSeek();
    }
}

void MediaPlayerService::SetPosition(const QString& trackId, qlonglong positionUs) {
    const int row = window_.Selection().CurrentIndex;
    if (!playerReady() || row < 0 || row >= playlist_.count() || trackId != currentTrackId()) {
        return;
    }
    const qlonglong target = positionUs / kMicrosecondsPerMs;
    if (positionUs < 0 || target > window_.RPB->maximum()) {
        return;
    }
    if (window_.SeekTo(static_cast<int>(target))) {
        announceSeek();
    }
}

void MediaPlayerService::announceSeek() {
    scheduleRefresh();
    emit seeked(Position());
}

QString MediaPlayerService::currentTrackId() const {
    const int row = window_.Selection().CurrentIndex;
    if (row < 0 || row >= playlist_.count()) {
        return QLatin1String(kMprisNoTrack);
    }
    return QLatin1String(kTrackIdPrefix) + QString::number(playlist_.rowId(row));
}

QString MediaPlayerService::OpenUri(const QString& uri) {
    const QUrl url(uri);
    if (!url.isValid() || url.scheme() != QLatin1String("file") || !url.isLocalFile()) {
        return QStringLiteral("Only file:// URIs can be opened: ") + uri;
    }
    const std::string path = url.toLocalFile().toStdString();
    // A pipe or a device would hang whoever reads it.
    if (!mediainfo::isRegularFile(path)) {
        return QStringLiteral("Not a regular file: ") + QString::fromStdString(path);
    }
    const int before = playlist_.count();
    window_.Commands().AddDropped({path});
    if (playlist_.count() > before) {
        window_.PlayEntry(playlist_.count() - 1);
    }
    scheduleRefresh();
    return {};
}

// ---- org.mpris.MediaPlayer2.Player: properties --------------------------------

QString MediaPlayerService::PlaybackStatus() const {
    if (isPaused()) {
        return QStringLiteral("Paused");
    }
    return isPlaying() ? QStringLiteral("Playing") : QStringLiteral("Stopped");
}

QString MediaPlayerService::LoopStatus() const {
    return LoopStatusOfMode(window_.Selection().PlayMode);
}

void MediaPlayerService::selectMode(int32_t mode) {
    if (!IsPlayMode(mode) || mode == window_.Selection().PlayMode) {
        return;
    }
    // The main menu's item, so that both menus follow and Config.Ini stores it.
    const std::array<QAction*, kPlayModeCount> items{window_.TI_Single, window_.TI_Cycleone,
                                                     window_.TI_Order, window_.TI_Cycle,
                                                     window_.TI_Random};
    items[static_cast<size_t>(mode)]->trigger();
}

void MediaPlayerService::SetLoopStatus(const QString& status) {
    selectMode(ModeForLoopStatus(status, window_.Selection().PlayMode));
}

bool MediaPlayerService::Shuffle() const {
    return ShuffleOfMode(window_.Selection().PlayMode);
}

void MediaPlayerService::SetShuffle(bool shuffle) {
    selectMode(ModeForShuffle(shuffle, window_.Selection().PlayMode));
}

void MediaPlayerService::SetRate(double rate) {
    if (rate == 0.0) {
        Pause();
    }
}

double MediaPlayerService::Volume() const {
    return playerReady() ? window_.Player()->Volume() / static_cast<double>(kVolumeMax) : 0.0;
}

void MediaPlayerService::SetVolume(double volume) {
    if (std::isnan(volume)) {
        return;
    }
    const double level = std::clamp(volume, 0.0, 1.0) * kVolumeMax;
    window_.SetVolumeLevel(static_cast<int>(std::lround(level)));
    scheduleRefresh();
}

qlonglong MediaPlayerService::Position() const {
    if (!playerReady() || window_.Player()->State() == player::TPlayerState::Stopped) {
        return 0;
    }
    return static_cast<qlonglong>(window_.Player()->Position()) * kMicrosecondsPerMs;
}

QVariantMap MediaPlayerService::Metadata() const {
    const int row = window_.Selection().CurrentIndex;
    if (row < 0 || row >= playlist_.count()) {
        return {
            {QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(kMprisNoTrack))}};
    }
    const playlist::PlaylistEntry& entry = playlist_.entry(row);
    QVariantMap metadata{
        {QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(currentTrackId()))},
        {QStringLiteral("xesam:url"),
         QUrl::fromLocalFile(QString::fromStdString(entry.Path)).toString()},
        {QStringLiteral("xesam:title"), QString::fromStdString(entry.Title)},
    };
    if (!entry.Artist.empty()) {
        metadata.insert(QStringLiteral("xesam:artist"),
                        QStringList{QString::fromStdString(entry.Artist)});
    }
    // What the file's own tags say, once the player has opened this entry.
    if (!playerReady() || window_.Player()->State() == player::TPlayerState::Standby) {
        return metadata;
    }
    const mediainfo::TStreamInfo& info = window_.Player()->StreamInfo();
    if (info.FileName != entry.Path) {
        return metadata;
    }
    // The title the window shows: the tag's, or the file's name.
    metadata.insert(QStringLiteral("xesam:title"),
                    QString::fromStdString(window_.Selection().CurrentTitle));
    if (!info.Artist.empty()) {
        metadata.insert(QStringLiteral("xesam:artist"),
                        QStringList{QString::fromStdString(info.Artist)});
    }
    if (!info.Album.empty()) {
        metadata.insert(QStringLiteral("xesam:album"), QString::fromStdString(info.Album));
    }
    if (info.Track != 0) {
        metadata.insert(QStringLiteral("xesam:trackNumber"), static_cast<int>(info.Track));
    }
    // A length of 0 is one nobody knows (a plug-in that cannot tell): left
    // out, as a track of no length at all would make no sense to a client.
    const uint32_t playLengthMs = window_.Player()->PlayLength();
    const uint32_t lengthMs = playLengthMs != 0 ? playLengthMs : info.Duration;
    if (lengthMs != 0) {
        metadata.insert(QStringLiteral("mpris:length"),
                        static_cast<qlonglong>(lengthMs) * kMicrosecondsPerMs);
    }
    return metadata;
}

bool MediaPlayerService::CanGoNext() const {
    return playerReady() && playlist_.count() > 0;
}
bool MediaPlayerService::CanGoPrevious() const {
    return CanGoNext();
}
bool MediaPlayerService::CanPlay() const {
    return CanGoNext();
}
bool MediaPlayerService::CanPause() const {
    return CanGoNext();
}
bool MediaPlayerService::CanSeek() const {
    return playerReady() && window_.SeekAllowed();
}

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
        if (announced_.value(value.key()) != value.value()) {
            changed.insert(value.key(), value.value());
        }
    }
    announced_ = now;
    if (!changed.isEmpty()) {
        emit propertiesChanged(QLatin1String(kMprisPlayerInterface), changed);
    }
}

// ---- on the bus ---------------------------------------------------------------

namespace {

class RootAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool CanSetFullscreen READ CanSetFullscreen)
    Q_PROPERTY(bool Fullscreen READ Fullscreen)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

public:
    explicit RootAdaptor(MediaPlayerService* service)
        : QDBusAbstractAdaptor(service), service_(*service) {}

    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool CanSetFullscreen() const { return false; }
    bool Fullscreen() const { return false; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return QString::fromUtf8(kApplicationTitle); }
    QString DesktopEntry() const { return QStringLiteral("cadenzo"); }
    QStringList SupportedUriSchemes() const { return MediaPlayerService::SupportedUriSchemes(); }
    QStringList SupportedMimeTypes() const { return MediaPlayerService::SupportedMimeTypes(); }

public slots:
    void Raise() { service_.Raise(); }
    void Quit() { service_.Quit(); }

private:
    MediaPlayerService& service_;
};

class PlayerAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(QString LoopStatus READ LoopStatus WRITE SetLoopStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(bool Shuffle READ Shuffle WRITE SetShuffle)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)

public:
    explicit PlayerAdaptor(MediaPlayerService* service)
        : QDBusAbstractAdaptor(service), service_(*service) {
        connect(service, &MediaPlayerService::seeked, this, &PlayerAdaptor::Seeked);
    }

    QString PlaybackStatus() const { return service_.PlaybackStatus(); }
    QString LoopStatus() const { return service_.LoopStatus(); }
    void SetLoopStatus(const QString& status) { service_.SetLoopStatus(status); }
    // One speed only.
    double Rate() const { return 1.0; }
    void SetRate(double rate) { service_.SetRate(rate); }
    bool Shuffle() const { return service_.Shuffle(); }
    void SetShuffle(bool shuffle) { service_.SetShuffle(shuffle); }
    QVariantMap Metadata() const { return service_.Metadata(); }
    double Volume() const { return service_.Volume(); }
    void SetVolume(double volume) { service_.SetVolume(volume); }
    qlonglong Position() const { return service_.Position(); }
    bool CanGoNext() const { return service_.CanGoNext(); }
    bool CanGoPrevious() const { return service_.CanGoPrevious(); }
    bool CanPlay() const { return service_.CanPlay(); }
    bool CanPause() const { return service_.CanPause(); }
    bool CanSeek() const { return service_.CanSeek(); }
    bool CanControl() const { return true; }

public slots:
    void Next() { service_.Next(); }
    void Previous() { service_.Previous(); }
    void Pause() { service_.Pause(); }
    void PlayPause() { service_.PlayPause(); }
    void Stop() { service_.Stop(); }
    void Play() { service_.Play(); }
    void Seek(qlonglong offset) { service_.Seek(offset); }
    void SetPosition(const QDBusObjectPath& trackId, qlonglong position) {
        service_.SetPosition(trackId.path(), position);
    }
    void OpenUri(const QString& uri) {
        const QString refused = service_.OpenUri(uri);
        if (!refused.isEmpty() && service_.calledFromDBus()) {
            service_.sendErrorReply(QDBusError::NotSupported, refused);
        }
    }

signals:
    void Seeked(qlonglong Position);

private:
    MediaPlayerService& service_;
};

} // namespace

namespace {

bool SayUnreachable(const QString& why) {
    std::fprintf(stderr, "cadenzo: %s; media keys and sound applets cannot reach the player\n",
                 qPrintable(why));
    return false;
}

} // namespace

bool SessionBusExpected() {
    if (!qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty()) {
        return true;
    }
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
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
    if (!published_) {
        new RootAdaptor(this);
        new PlayerAdaptor(this);
        published_ = true;
    }
    QDBusConnection connection(bus);
    if (!connection.registerObject(QString::fromLatin1(kMprisObjectPath), this,
                                   QDBusConnection::ExportAdaptors)) {
        return SayUnreachable(QStringLiteral("the object ") + kMprisObjectPath +
                              " cannot be registered");
    }
    if (!connection.registerService(QString::fromLatin1(kMprisServiceName))) {
        connection.unregisterObject(QString::fromLatin1(kMprisObjectPath));
        return SayUnreachable(QStringLiteral("the bus name ") + kMprisServiceName + " is taken (" +
                              connection.lastError().message() + ')');
    }
    connect(this, &MediaPlayerService::propertiesChanged, this,
            [connection](const QString& interfaceName, const QVariantMap& changed) {
                QDBusMessage signal =
                    QDBusMessage::createSignal(QString::fromLatin1(kMprisObjectPath),
                                               QStringLiteral("org.freedesktop.DBus.Properties"),
                                               QStringLiteral("PropertiesChanged"));
                signal << interfaceName << changed << QStringList();
                QDBusConnection(connection).send(signal);
            });
    return true;
}

} // namespace cadenzo::app

#include "MediaPlayerService.moc"
