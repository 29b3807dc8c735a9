/*
 * Puts one MediaPlayerService on D-Bus under two interface names, through two adaptor objects that
 * hold no state beyond a reference to it. Qt builds each interface from the class itself: the name
 * from Q_CLASSINFO, the properties from Q_PROPERTY, the methods and signals from the slots and
 * signals sections, so renaming or retyping a member changes what clients see. Calls run from the
 * bus through an adaptor into the service; the way back is the service's seeked signal, which
 * PlayerAdaptor passes on.
 */
#include "app/MprisAdaptors.h"

#include "app/MediaPlayerService.h"
#include "app/Settings.h"

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>

namespace cadenzo::app {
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
    // The service is also the QObject parent, so Qt finds the adaptor when the service is exported
    // and deletes it along with the service.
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

// Only LoopStatus, Rate, Shuffle and Volume have a WRITE accessor, so clients can set just these
// four. MinimumRate and MaximumRate read through Rate, which makes all three report 1.0.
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
        // Qt relays a signal emitted by an adaptor to the bus under that adaptor's interface, so
        // chaining signal to signal is enough here.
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
    // The parameter type sets the D-Bus signature: QDBusObjectPath is an object path ("o"), where
    // a QString would be a string ("s") and no longer match the MPRIS method.
    void SetPosition(const QDBusObjectPath& trackId, qlonglong position) {
        service_.SetPosition(trackId.path(), position);
    }
    void OpenUri(const QString& uri) {
        // An empty string means the URI was taken; otherwise it holds the reason, which becomes
        // the error text. The reply is sent only while a bus call is being handled, since a direct
        // C++ call has no message to answer.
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

// The pointers are not kept, because the service owns both objects as their parent.
void AddMprisAdaptors(MediaPlayerService* service) {
    new RootAdaptor(service);
    new PlayerAdaptor(service);
}

} // namespace cadenzo::app

#include "MprisAdaptors.moc"
