// The timing of one track of an MP4 file, read from its boxes: where its
// presentation starts in the media (the edit list's media time, after the
// encoder's priming samples) and how many media samples it presents.
//
// libavformat applies the edit list's start exactly, but keeps the edit's
// duration only in the movie's time scale (often milliseconds), which cannot
// say where the last sample is; the media's own duration can. An edit that
// reaches within one movie tick of the media's end presents the media to its
// end; a shorter one ends where it says.
#pragma once

#include "decode/ByteSource.h"

#include <cstdint>

namespace cadenzo::engine {

struct Mp4TrackTiming {
    uint32_t mediaTimeScale = 0; // samples per second of the media's times
    int64_t start = 0;           // first presented media time
    int64_t length = 0;          // media time units presented from there
    bool edited = false;         // an edit list said so (else the whole media)
};

// Reads the timing of the track `trackId` (its `tkhd` id) from the `moov`
// box of `source`, every size checked before its read. False when the boxes
// are missing, damaged or do not describe a length.
bool readMp4TrackTiming(ByteSource& source, uint32_t trackId, Mp4TrackTiming& timing);

} // namespace cadenzo::engine
