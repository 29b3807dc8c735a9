// The remote control's commands and properties over the playback
// controller. The bus and the announcing of changes: MprisPublishing.cpp.

#include "app/MediaPlayerService.h"

#include "app/FileAssociations.h"
#include "app/PlayMode.h"
#include "app/Volume.h"
#include "mediainfo/RegularFile.h"
#include "mediainfo/StreamInfo.h"
#include "playlist/PlaylistEntry.h"
#include "playlist/PlaylistModel.h"

#include <QDBusObjectPath>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace cadenzo::app {
namespace {

// Turns remote control requests into playback controller commands and reads the controller and the
// playlist back as MPRIS properties. The bus counts in microseconds and the controller in
// milliseconds, so times are converted on the way in and out. Play, Pause and PlayPause first ask
// isPlaying and isPaused, as the controller offers a single toggle for pausing and resuming. Loop
// and shuffle requests both end in selectMode, because one play mode number holds both.
constexpr const char* kTrackIdPrefix = "/org/cadenzo/Track/";
// Dividing by this drops fractions towards zero: 1,500 µs becomes 1 ms and -1,500 µs becomes -1
// ms. Its 64-bit type keeps products from overflowing, which signed 32-bit microseconds would do
// after about 35 minutes.
constexpr qlonglong kMicrosecondsPerMs = 1000;

} // namespace

MediaPlayerService::MediaPlayerService(PlaybackController& playback,
                                       playlist::PlaylistModel& playlist, RemoteShell shell)
    : playback_(playback), playlist_(playlist), shell_(std::move(shell)) {
    refreshTimer_.setSingleShot(true);
    // A zero interval fires once control is back in the event loop, so several changes made in one
    // go can share a single Refresh.
    refreshTimer_.setInterval(0);
    connect(&refreshTimer_, &QTimer::timeout, this, &MediaPlayerService::Refresh);
    // Taken before the service starts listening, so the first Refresh has a complete earlier state
    // to compare with.
    announced_ = playerProperties();
    playback_.addListener(this);
    watchPlaylist();
}

MediaPlayerService::~MediaPlayerService() {
    // The controller outlives the service and would otherwise go on calling a destroyed listener.
    playback_.removeListener(this);
}

bool MediaPlayerService::playerReady() const {
    return playback_.hasPlayer();
}

bool MediaPlayerService::isPaused() const {
    return playerReady() && playback_.paused();
}

// Pausing is tested apart from the state, so a paused track does not count as playing even if the
// state still reads Playing. When stopped or without a player, both this and isPaused are false,
// and Play and PlayPause rely on that to start afresh.
bool MediaPlayerService::isPlaying() const {
    return playerReady() && !playback_.paused() &&
           playback_.state() == player::TPlayerState::Playing;
}

// ---- org.mpris.MediaPlayer2 ---------------------------------------------------

void MediaPlayerService::Raise() {
    // Calling an empty std::function throws, so a shell without this hook makes Raise do nothing.
    if (shell_.raise) {
        shell_.raise();
    }
}

void MediaPlayerService::Quit() {
    playback_.quit();
}

// Has to agree with the scheme OpenUri accepts.
QStringList MediaPlayerService::SupportedUriSchemes() {
    return {QStringLiteral("file")};
}

QStringList MediaPlayerService::SupportedMimeTypes() {
    QStringList types;
    for (const FileTypeAssociation& type : AudioFileTypes()) {
        for (const char* mime : type.mimeTypes) {
            // Different file types may share a MIME type; each is listed once, in order of first
            // appearance.
            if (!types.contains(QLatin1String(mime))) {
                types.append(QLatin1String(mime));
            }
        }
    }
    return types;
}

// ---- org.mpris.MediaPlayer2.Player: methods -----------------------------------

void MediaPlayerService::Next() {
    playback_.next();
}

void MediaPlayerService::Previous() {
    playback_.previous();
}

void MediaPlayerService::Pause() {
    // pauseOrResume is a toggle: without this test a second Pause would resume playback.
    if (isPlaying()) {
        playback_.pauseOrResume();
    }
}

void MediaPlayerService::Play() {
    // While a track is playing neither branch runs, so a repeated Play does not restart it.
    if (isPaused()) {
        playback_.pauseOrResume();
    } else if (!isPlaying()) {
        playback_.play();
    }
}

void MediaPlayerService::PlayPause() {
    if (isPlaying() || isPaused()) {
        playback_.pauseOrResume();
    } else {
        playback_.play();
    }
}

void MediaPlayerService::Stop() {
    playback_.stop();
}

// A seek that is taken is announced when the controller tells of it
// (playbackSeeked), as a click on the position bar is.
void MediaPlayerService::Seek(qlonglong offsetUs) {
    if (!playback_.seekAllowed()) {
        return;
    }
    // The position is widened to a signed type first, so a backward seek can fall below zero: at
    // 10,000 ms an offset of -15,000,000 µs gives -5,000, which is raised to 0 below. A target
    // exactly at the bar's length still seeks; one millisecond more moves on to the next entry.
    const qlonglong target =
        static_cast<qlonglong>(playback_.position()) + offsetUs / kMicrosecondsPerMs;
    if (target > playback_.barLengthMs()) {
        Next();
    } else {
        playback_.seekTo(static_cast<int>(std::max<qlonglong>(target, 0)));
    }
}

void MediaPlayerService::SetPosition(const QString& trackId, qlonglong positionUs) {
    const int row = playback_.currentIndex();
    // The row is checked although the ids are compared too: with no current entry currentTrackId
    // returns the "no track" id, and a client sending that id back would match.
    if (!playerReady() || row < 0 || row >= playlist_.count() || trackId != currentTrackId()) {
        return;
    }
    const qlonglong target = positionUs / kMicrosecondsPerMs;
    // The sign is tested on the microseconds, since -500 µs divides to 0 ms and would pass as the
    // start. Unlike Seek, a position past the end is ignored and does not skip to the next entry.
    if (positionUs < 0 || target > playback_.barLengthMs()) {
        return;
    }
    playback_.seekTo(static_cast<int>(target));
}

QString MediaPlayerService::currentTrackId() const {
    const int row = playback_.currentIndex();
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
    if (shell_.addFiles) {
        shell_.addFiles({path});
    }
    // addFiles returns nothing, so a longer list is the only sign that the file was taken. New
    // files are appended, which makes the last row the one to play.
    if (playlist_.count() > before) {
        playback_.PlayEntry(playlist_.count() - 1);
    }
    scheduleRefresh();
    return {};
}

// ---- org.mpris.MediaPlayer2.Player: properties --------------------------------

QString MediaPlayerService::PlaybackStatus() const {
    return PlaybackStatusOf(playerReady(), playback_.paused(), playback_.state());
}

QString MediaPlayerService::LoopStatus() const {
    return LoopStatusOfMode(playback_.playMode());
}

void MediaPlayerService::selectMode(int32_t mode) {
    if (!IsPlayMode(mode) || mode == playback_.playMode()) {
        return;
    }
    // Both menus follow and Config.Ini stores it, as for a menu item.
    playback_.setPlayMode(mode);
}

void MediaPlayerService::SetLoopStatus(const QString& status) {
    // The current mode is passed along because loop and shuffle share one number; asking for one
    // can therefore change what the other reports.
    selectMode(ModeForLoopStatus(status, playback_.playMode()));
}

bool MediaPlayerService::Shuffle() const {
    return ShuffleOfMode(playback_.playMode());
}

void MediaPlayerService::SetShuffle(bool shuffle) {
    selectMode(ModeForShuffle(shuffle, playback_.playMode()));
}

void MediaPlayerService::SetRate(double rate) {
    if (rate == 0.0) {
        Pause();
    }
}

double MediaPlayerService::Volume() const {
    // The cast avoids an integer division, which would report 0 for any level below the maximum.
    return playerReady() ? playback_.playerVolume() / static_cast<double>(kVolumeMax) : 0.0;
}

void MediaPlayerService::SetVolume(double volume) {
    // std::clamp lets NaN through, and rounding it to an integer gives no defined level.
    if (std::isnan(volume)) {
        return;
    }
    const double level = std::clamp(volume, 0.0, 1.0) * kVolumeMax;
    // Rounding to the nearest level lets a value read from Volume and written back hit the same
    // level; cutting off the fraction could lose a step.
    playback_.setVolumeLevel(static_cast<int>(std::lround(level)));
    scheduleRefresh();
}

qlonglong MediaPlayerService::Position() const {
    if (!playerReady() || playback_.state() == player::TPlayerState::Stopped) {
        return 0;
    }
    return static_cast<qlonglong>(playback_.position()) * kMicrosecondsPerMs;
}

// Built in two layers: first what the playlist entry knows, then, if the player has this very file
// open, the values from its tags, which replace the earlier ones under the same key.
QVariantMap MediaPlayerService::Metadata() const {
    const int row = playback_.currentIndex();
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
    const mediainfo::TStreamInfo* opened = playback_.streamInfo();
    if (!opened || playback_.state() == player::TPlayerState::Standby) {
        return metadata;
    }
    const mediainfo::TStreamInfo& info = *opened;
    // The stream information may belong to a file other than the current entry. Comparing the
    // paths keeps one track's tags from appearing under another track's id.
    if (info.FileName != entry.Path) {
        return metadata;
    }
    // The title the window shows: the tag's, or the file's name.
    metadata.insert(QStringLiteral("xesam:title"),
                    QString::fromStdString(playback_.selection().CurrentTitle));
    // An empty tag leaves the artist from the playlist in place.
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
    const uint32_t playLengthMs = playback_.playLength();
    // The player's length comes first and the file's own duration fills in: 0 and 180,000 ms are
    // announced as 180,000,000 µs.
    const uint32_t lengthMs = playLengthMs != 0 ? playLengthMs : info.Duration;
    if (lengthMs != 0) {
        metadata.insert(QStringLiteral("mpris:length"),
                        static_cast<qlonglong>(lengthMs) * kMicrosecondsPerMs);
    }
    return metadata;
}

// CanGoPrevious, CanPlay and CanPause all give this answer, so a condition added here changes
// those three as well.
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
    return playerReady() && playback_.seekAllowed();
}

} // namespace cadenzo::app
