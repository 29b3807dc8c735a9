#pragma once
// The player's description of a file: the readers' step (by extension), the
// decoder choice it leads to, and the claim of a loaded input plug-in.
//
// Threads: UI thread only.

#include "mediainfo/StreamInfo.h"
#include "player/PlayerTypes.h"
#include "player/PluginHostInterface.h"

#include <string>

namespace cadenzo::player {

struct TStreamDescription {
    mediainfo::TStreamInfo Info;
    TDecoderChoice Choice = TDecoderChoice::NoDecoder;
    int PluginIndex = -1;   // slot of the claiming plug-in, -1 when none
    TPluginId PluginId = 0; // who that plug-in is
    bool Described = false;
};

struct TDecoderReadiness {
    bool DeviceReady = false;
    bool WMAReady = false;
};

// Describes `fileName` with the reader its extension selects, chooses the
// engine when that reader accepts it and the engine can play it (for .WMA:
// when the add-on is loaded), then lets the loaded plug-ins claim it. A file
// is described when a reader accepts it or a plug-in claims it; a file only
// a plug-in claims takes the plug-in's title and length, and the ReplayGain
// figures of its MPEG tags (mediainfo::ReadMpegReplayGain).
// Raises mediainfo::FileOpenError for an .OGG file that cannot be opened.
TStreamDescription DescribeStream(mediainfo::TFileDescriber& readers, TPluginHost& host,
                                  const std::string& fileName, TDecoderReadiness readiness);

} // namespace cadenzo::player
