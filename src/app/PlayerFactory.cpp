/*
 * Builds the player and its companions in dependency order: plug-in host, audio player, shared
 * block, then the port and plug-in window once the engine and its add-on are found loaded.
 */
#include "app/PlayerFactory.h"

#include "app/PlayerShare.h"
#include "app/PluginSetup.h"
#include "platform/Dialogs.h"
#include "player/AudioPlayer.h"
#include "plugins/PluginConfigForm.h"
#include "plugins/PluginHost.h"

namespace cadenzo::app {

PlayerParts::PlayerParts() = default;
PlayerParts::PlayerParts(PlayerParts&&) noexcept = default;
PlayerParts& PlayerParts::operator=(PlayerParts&&) noexcept = default;
PlayerParts::~PlayerParts() = default;

PlayerParts CreateAudioPlayer(QWidget* owner, const ProgramPaths& paths) {
    PlayerParts parts;
    auto pluginHost = MakePluginHost(paths.libraryFolder);
    // Taken before the move below, which leaves pluginHost null while the audio player owns the
    // host.
    plugins::TInputPluginHost* host = pluginHost.get();
    parts.audioPlayer = std::make_unique<player::TAudioPlayer>(
        owner, platform::dialogs(), paths.libraryFolder, std::move(pluginHost));
    parts.share = OpenPlayerShare(*parts.audioPlayer);
    const char* missing = nullptr;
    if (parts.audioPlayer->BASSDLLVer().empty()) {
        missing = kEngineMissing;
    } else if (!parts.audioPlayer->WMAReady()) {
        missing = kAddonMissing;
    }
    if (missing) {
        platform::dialogs().messageBox(owner, missing, kApplicationTitle,
                                       platform::MessageIcon::None, platform::MessageButtons::Ok);
        // The port, pluginHost and pluginConfig stay null on this path, but the audio player and
        // its share are still handed back.
        return parts;
    }
    parts.port = std::make_unique<AudioPlayerPort>(*parts.audioPlayer);
    parts.pluginHost = host;
    parts.pluginConfig =
        SetUpPlugins(*parts.audioPlayer, *host, paths.configFile, platform::dialogs());
    return parts;
}

} // namespace cadenzo::app
