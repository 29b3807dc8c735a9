#pragma once
// Where the main window gets its player: the program's factory builds the
// engine's TAudioPlayer with its plug-in host and configuration window;
// tests pass a factory of their own (a fake behind PlayerPort) so that a
// window runs without the engine.
//
// Threads: UI thread only.

#include "app/PlayerPort.h"
#include "app/Settings.h"

#include <functional>
#include <memory>

class QWidget;

namespace cadenzo::player {
class TAudioPlayer;
}
namespace cadenzo::plugins {
class TInputPluginHost;
class TPluginConfigForm;
} // namespace cadenzo::plugins

namespace cadenzo::app {

class TPlayerShare;

inline constexpr const char* kEngineMissing = "BASS.DLL Is Not Loaded...";
inline constexpr const char* kAddonMissing = "BASSWMA.DLL Is Not Loaded...";

// What a factory made. A null port means no usable player: the program runs
// on without one (the engine or its add-on is missing, a box said so).
struct PlayerParts {
    // Out of line: the audio player's type is complete only there.
    PlayerParts();
    PlayerParts(PlayerParts&&) noexcept;
    PlayerParts& operator=(PlayerParts&&) noexcept;
    ~PlayerParts();

    // The engine's player when there is one (also when it is not usable);
    // null for a player of another kind.
    std::unique_ptr<player::TAudioPlayer> audioPlayer;
    std::unique_ptr<PlayerPort> port;
    // Owned by the audio player; null without one.
    plugins::TInputPluginHost* pluginHost = nullptr;
    // Null without a usable audio player; to be freed before the player,
    // whose plug-in host it shows.
    std::unique_ptr<plugins::TPluginConfigForm> pluginConfig;
    // The block a peer reads, made beside the audio player once its device
    // started; freed with the player.
    std::unique_ptr<TPlayerShare> share;
};

// Makes the player for the window `owner` (the parent of its boxes).
using PlayerFactory = std::function<PlayerParts(QWidget* owner, const ProgramPaths& paths)>;

// The program's: the engine from `paths.libraryFolder`, its plug-ins set up
// from `paths.configFile`. A missing engine or add-on is said in a box and
// leaves the port null.
PlayerParts CreateAudioPlayer(QWidget* owner, const ProgramPaths& paths);

} // namespace cadenzo::app
