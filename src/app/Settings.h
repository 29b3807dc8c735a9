#pragma once
// The keys of Config.Ini, the values a first start writes, and where the
// program's files live.

#include <QList>
#include <QRect>
#include <string>

namespace cadenzo::platform {
class IniFile;
}

namespace cadenzo::app {

inline constexpr const char* kApplicationTitle = "Cadenzo";
inline constexpr const char* kConfigFileName = "Config.Ini";

inline constexpr const char* kSectionForm = "Form";
inline constexpr const char* kKeyTop = "Top";
inline constexpr const char* kKeyLeft = "Left";
inline constexpr const char* kKeyWidth = "Width";
inline constexpr const char* kKeyHeight = "Height";

inline constexpr const char* kSectionSetting = "Setting";
inline constexpr const char* kKeyLastPlay = "Last Play";
inline constexpr const char* kKeyPlayMode = "PlayMode";
inline constexpr const char* kKeyFirstRun = "First Run";
inline constexpr const char* kKeyShowList = "Show List";
// The code page of legacy 8-bit tag texts (mediainfo::kLegacyCodePages).
inline constexpr const char* kKeyCodePage = "CodePage";
// ReplayGain (ReplayGainSetting.h): the mode (0 off, 1 by track, 2 by
// album), the pre-amp in dB with one decimal place, and the no-clip rule.
inline constexpr const char* kKeyReplayGain = "ReplayGain";
inline constexpr const char* kKeyReplayGainPreamp = "ReplayGainPreamp";
inline constexpr const char* kKeyReplayGainNoClip = "ReplayGainNoClip";

inline constexpr const char* kSectionVolume = "Volume";
inline constexpr const char* kKeyVolume = "Media Player";

// The main window's design place and size, and the other first-start values.
inline constexpr int kDesignTop = 216;
inline constexpr int kDesignLeft = 331;
inline constexpr int kDesignWidth = 255;
inline constexpr int kDesignHeight = 92;
inline constexpr int kFirstPlayMode = 2; // Order
// How much of the main window must lie on one screen for a stored place to
// be kept: enough to grab it and drag it back.
inline constexpr int kMinVisibleSide = 20;

// Where the main window goes for the stored `Form` keys, the screens'
// rectangles given. A missing or empty width or height is the design one
// (a window of 0 x 0 pixels could be neither seen nor reached). The window
// returns to the design place and size when the stored size is another
// (its controls are laid out for that size alone) or when no screen holds
// at least kMinVisibleSide x kMinVisibleSide pixels of it (a screen since
// unplugged, a hand-edited file). Without screens the stored place stands.
QRect MainWindowPlace(int left, int top, int width, int height, const QList<QRect>& screens);
inline constexpr int kFirstVolume = 60;

// The program's files: the engine beside the program, the settings and the
// stored playlist where the user may write.
struct ProgramPaths {
    std::string libraryFolder;  // Codex/
    std::string configFile;     // .../Config.Ini
    std::string playlistFolder; // .../PlayList
    std::string storedPlaylist; // .../PlayList/PL.lst

    // For a program in `programFolder` keeping its settings in
    // `settingsFolder`.
    static ProgramPaths In(const std::string& programFolder, const std::string& settingsFolder);
    // The running program's.
    static ProgramPaths OfThisProgram();
};

} // namespace cadenzo::app
