#pragma once
// The program's part in the plug-in bridge: it makes the host the player
// drives, loads the plug-ins Config.Ini remembers, and makes the
// configuration window, which the program opens and owns. UI thread.

#include <memory>
#include <string>

namespace cadenzo::platform {
class Dialogs;
}
namespace cadenzo::player {
class TAudioPlayer;
}
namespace cadenzo::plugins {
class TInputPluginHost;
class TPluginConfigForm;
} // namespace cadenzo::plugins

namespace cadenzo::app {

// The host that loads plug-ins from Codex/Plugins in `libraryFolder`.
std::unique_ptr<plugins::TInputPluginHost> MakePluginHost(const std::string& libraryFolder);

// Loads the remembered plug-ins (every plug-in on a first start), sets the
// player's Plugin First choice, and makes the configuration window, which
// remembers every change in `configFile`. The caller owns the window and
// frees it before the player, whose host it shows. The window's boxes are
// shown through `dialogs`.
std::unique_ptr<plugins::TPluginConfigForm> SetUpPlugins(player::TAudioPlayer& player,
                                                         plugins::TInputPluginHost& host,
                                                         const std::string& configFile,
                                                         platform::Dialogs& dialogs);

} // namespace cadenzo::app
