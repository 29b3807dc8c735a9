#pragma once
// The player on the desktop's session bus, as media keys, sound applets and
// other remote controls expect to find it: the object /org/mpris/MediaPlayer2
// under the bus name org.mpris.MediaPlayer2.cadenzo, with the interfaces
// org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player.
//
// Every request is a command of the playback controller, the same the main
// window's buttons and menus send, so a remote command obeys the same rules
// as a click; what the controller tells its listeners (whoever sent the
// command) and the playlist's changes are announced as property changes.
// Where a remote control means something else by a word, its meaning wins:
// Play while paused resumes instead of starting the entry afresh, Pause
// while paused does nothing. The service reads no window and fires none of
// its actions: raising the window and adding files come in as RemoteShell.
//
// Files: the words' mapping in MprisMapping, the adaptors in MprisAdaptors,
// the commands and properties here (MediaPlayerService.cpp), the bus and the
// announcing of changes in MprisPublishing.cpp.
//
// The service itself knows nothing of the bus beyond Publish(): tests call
// its methods directly, and the adaptors that export them are thin.
//
// Threads: UI thread only.

#include "app/MprisMapping.h"
#include "app/PlaybackController.h"

#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QDBusConnection;

namespace cadenzo::playlist {
class PlaylistModel;
}

namespace cadenzo::app {

inline constexpr const char* kMprisServiceName = "org.mpris.MediaPlayer2.cadenzo";
inline constexpr const char* kMprisObjectPath = "/org/mpris/MediaPlayer2";
inline constexpr const char* kMprisRootInterface = "org.mpris.MediaPlayer2";
inline constexpr const char* kMprisPlayerInterface = "org.mpris.MediaPlayer2.Player";
// The track id of "no track".
inline constexpr const char* kMprisNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// What the service asks of the program beyond playback.
struct RemoteShell {
    // Shows and raises the windows, also out of the tray.
    std::function<void()> raise;
    // Appends the files to the playlist as a drop does.
    std::function<void(const std::vector<std::string>&)> addFiles;
};

// Whether the user's session has a bus: one named in DBUS_SESSION_BUS_ADDRESS
// or kept at $XDG_RUNTIME_DIR/bus. Without either, asking D-Bus for the
// session bus would try to start one through X11.
bool SessionBusExpected();

class MediaPlayerService : public QObject, public QDBusContext, private PlaybackListener {
    Q_OBJECT

public:
    // `playlist` is the list `playback` plays from. Both, and what `shell`
    // reaches, outlive the service.
    MediaPlayerService(PlaybackController& playback, playlist::PlaylistModel& playlist,
                       RemoteShell shell);
    ~MediaPlayerService() override;

    // Exports the object and takes the bus name on `bus`. On failure (no
    // bus, or the name held by someone else) says so once on stderr and
    // returns false; the player works on without remote control.
    bool Publish(const QDBusConnection& bus);
    // Publish() on the user's session bus; without one (SessionBusExpected)
    // none is started in its place.
    bool PublishOnSessionBus();

    // org.mpris.MediaPlayer2
    void Raise();
    void Quit(); // closes the main window as the user's click on "x" does
    static QStringList SupportedUriSchemes();
    static QStringList SupportedMimeTypes();

    // org.mpris.MediaPlayer2.Player
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    // By `offsetUs` microseconds from where playback is; past the end it
    // moves on as Next does, before the start it goes to the start.
    void Seek(qlonglong offsetUs);
    // Only when `trackId` is the current track's and the position lies
    // within it. An id handed out for an entry that has since left the list,
    // or stopped being the current one, names no track any more.
    void SetPosition(const QString& trackId, qlonglong positionUs);
    // Appends the file of a file:// URI to the playlist and plays it. An
    // empty text on success, else why the URI was refused.
    QString OpenUri(const QString& uri);

    QString PlaybackStatus() const;
    QString LoopStatus() const;
    void SetLoopStatus(const QString& status);
    bool Shuffle() const;
    void SetShuffle(bool shuffle);
    // One speed only: 0.0 pauses as Pause does, any other rate is ignored.
    void SetRate(double rate);
    double Volume() const;
    void SetVolume(double volume);
    qlonglong Position() const; // microseconds
    // The current entry; "mpris:length" only while its length is known.
    QVariantMap Metadata() const;
    bool CanGoNext() const;
    bool CanGoPrevious() const;
    bool CanPlay() const;
    bool CanPause() const;
    // Whether a Seek or SetPosition would be taken now (the position bar's
    // and the player's refusals, PlaybackController::seekAllowed).
    bool CanSeek() const;

    // Compares what the player interface shows with what was last announced
    // and emits propertiesChanged for what differs. Runs shortly after the
    // controller told of a change and after the playlist changed.
    void Refresh();

signals:
    // The player interface's properties that changed, with their new values.
    void propertiesChanged(const QString& interfaceName, const QVariantMap& changed);
    // Playback jumped to `positionUs` (a seek, not the normal course).
    void seeked(qlonglong positionUs);

private:
    // PlaybackListener.
    void playbackChanged(const PlaybackSnapshot& now) override;
    void playbackSeeked(uint32_t positionMs) override;

    void watchPlaylist();
    void scheduleRefresh();
    QVariantMap playerProperties() const;
    bool playerReady() const;
    bool isPlaying() const;
    bool isPaused() const;
    void selectMode(int32_t mode);
    void announceSeek();
    // The id of the entry at CurrentIndex: its row's identity in the list,
    // which stays with the entry wherever its row moves and is never given
    // to another entry.
    QString currentTrackId() const;

    PlaybackController& playback_;
    playlist::PlaylistModel& playlist_;
    RemoteShell shell_;
    QVariantMap announced_;
    QTimer refreshTimer_;
    bool published_ = false;
};

} // namespace cadenzo::app
