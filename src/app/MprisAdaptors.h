#pragma once
// The two interfaces of the remote control on the bus, org.mpris.MediaPlayer2
// and org.mpris.MediaPlayer2.Player: thin adaptors that hand every call and
// property to the MediaPlayerService they belong to.
//
// Threads: UI thread only (D-Bus delivers calls on the connection's thread,
// the UI thread for the session bus here).

namespace cadenzo::app {

class MediaPlayerService;

// Creates both adaptors as children of `service`: registering the service
// with QDBusConnection::ExportAdaptors then exports them. Once per service.
void AddMprisAdaptors(MediaPlayerService* service);

} // namespace cadenzo::app
