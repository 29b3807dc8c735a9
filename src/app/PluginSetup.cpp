/*
 * Builds the plug-in host and wires the stored plug-in state to it, the player and the
 * configuration window. The host comes first, since the restore fills it and the window then works
 * on it.
 */
#include "app/PluginSetup.h"

#include "platform/IniFile.h"
#include "player/AudioPlayer.h"
#include "plugins/PluginConfigForm.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginSettings.h"

namespace cadenzo::app {

std::unique_ptr<plugins::TInputPluginHost> MakePluginHost(const std::string& libraryFolder) {
    return std::make_unique<plugins::TInputPluginHost>(plugins::PluginFolderOf(libraryFolder));
}

std::unique_ptr<plugins::TPluginConfigForm> SetUpPlugins(player::TAudioPlayer& player,
                                                         plugins::TInputPluginHost& host,
                                                         const std::string& configFile,
                                                         platform::Dialogs& dialogs) {
    // Stays false when the restore throws, so player and window then both start with that value.
    bool pluginFirst = false;
    try {
        pluginFirst = plugins::RestorePlugins(host, configFile);
    } catch (const platform::IniWriteError&) {
        // A settings file that cannot be written leaves the plug-ins loaded.
    }
    player.SetPluginFirst(pluginFirst);
    // The callback keeps `host` by reference, so the host must outlive the window, while
    // `configFile` is copied and may go away sooner.
    return std::make_unique<plugins::TPluginConfigForm>(
        host, dialogs, player.MessageWindowHandle(), pluginFirst, [&host, configFile](bool first) {
            try {
                plugins::SavePlugins(host, first, configFile);
            } catch (const platform::IniWriteError&) {
            }
        });
}

} // namespace cadenzo::app
