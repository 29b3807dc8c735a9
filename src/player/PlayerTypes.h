#pragma once
// The player's vocabulary: its states, the kinds of channel it can hold, the
// outcome of describing a file, the spectrum levels it hands out and the
// numbers of the messages its hidden window receives.

#include "platform/MessageTypes.h"

#include <array>
#include <cstdint>

namespace cadenzo::player {

enum class TPlayerState : uint8_t {
    Standby = 0, // no file opened yet
    Ready = 1,   // a file is open and has not been started
    Stopped = 2,
    Playing = 3,
    Paused = 4,
};

enum class TChannelKind : uint8_t {
    NoChannel = 0,
    StreamChannel = 1, // a file stream of the engine
    WMAChannel = 2,    // a file stream of the WMA add-on
    MusicChannel = 3,  // module music of the engine
    PluginChannel = 4, // an input plug-in feeding the emulated output
};

// How a described file is to be decoded.
enum class TDecoderChoice : uint8_t {
    BothDecoders = 0,  // a reader recognised it for the engine and a plug-in claims it too
    BASSDecoder = 1,   // a reader recognised it for the engine; no plug-in claims it
    PluginDecoder = 2, // only a plug-in can play it, and the device is ready
    NoDecoder = 3,     // undecided
};

inline constexpr int kBandCount = 30;
// Spectrum levels, band 0 the lowest frequencies. No upper bound is enforced.
using TBandOut = std::array<uint16_t, kBandCount>;

// Messages of the player's hidden window (numbered from WM_USER). The end of
// a plug-in's file and the start of its output carry in wParam the plug-in
// run they belong to (TPluginHost::SetPluginRun), so that one still queued
// from an earlier run is known as such.
inline constexpr unsigned WM_PluginEOF = platform::kWmUser + 2; // 1026, wParam: run
// 1125, wParam: run, lParam: TPlayInfo*
inline constexpr unsigned WM_OutputStarted = platform::kWmUser + 101;
inline constexpr unsigned WM_OutputChannel = platform::kWmUser + 105; // 1129, wParam: stream
inline constexpr unsigned WM_ChannelEnd = platform::kWmUser + 107;    // 1131
inline constexpr unsigned WM_NewFFTData = platform::kWmUser + 108;    // 1132
inline constexpr unsigned WM_PluginFirst = platform::kWmUser + 109;   // 1133, lParam: 0 or 1

} // namespace cadenzo::player
