#include "app/Program.h"

#include "app/MainWindow.h"
#include "app/MediaPlayerService.h"
#include "platform/Artwork.h"
#include "platform/IniFile.h"
#include "platform/PendingMessages.h"
#include "platform/TerminationSignals.h"
#include "playlist/PlaylistModel.h"
#include "playlist/PlaylistWindow.h"
#include "playlist/StoredPlaylist.h"

#include <QGuiApplication>
#include <QSessionManager>

namespace cadenzo::app {

int RunProgram(const ProgramPaths& paths, const std::vector<std::string>& arguments) {
    playlist::PlaylistModel model;
    model.setMarkerIcons(platform::MarkerIcon(playlist::kImageOrdinary),
                         platform::MarkerIcon(playlist::kImagePlaying));

    // The one settings object: it reads the file at each use and writes each
    // key at once, so what is stored survives a crash at any point.
    platform::IniFile settings(paths.configFile);
    TFm_Main main(paths, settings, model, CreateAudioPlayer);
    playlist::TFm_List list(model, &main);
    main.attachList(&list);
    // Media keys and the desktop's sound applets; without a session bus the
    // player runs on without them.
    MediaPlayerService remoteControl(main.playback(), model, main.remoteShell());
    remoteControl.PublishOnSessionBus();

    // Every way of being asked to end closes the main window as a user's
    // click on "x" does.
    platform::TerminationSignals terminationSignals([&main] { main.close(); });
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &main,
                     [&main](QSessionManager&) { main.close(); });

    main.show();
    const bool fromCommandLine =
        playlist::LoadStoredPlaylist(model, arguments, paths.storedPlaylist);
    main.startPlaylist(fromCommandLine);
    const int exitCode = platform::runMessageLoop();

    // The loop may also have ended without the window's close (the session
    // manager's quit): the state is saved all the same, once.
    main.FormClose();
    list.hide();
    playlist::SaveStoredPlaylist(model, paths.storedPlaylist);
    return exitCode;
}

} // namespace cadenzo::app
