#pragma once
// Making playlist rows from files: the title from the file name, the artist
// from the file's tags. One TMediaInfo serves one batch of additions (a
// folder scan, a drop, a dialog's selection, the command-line file) and
// reuses its readers for every file of it. Plain C++, no Qt; UI thread.

#include "mediainfo/FlacInfo.h"
#include "mediainfo/Mp4Info.h"
#include "mediainfo/MpegAudioInfo.h"
#include "mediainfo/OggOpusInfo.h"
#include "mediainfo/OggVorbisInfo.h"
#include "mediainfo/WmaInfo.h"
#include "playlist/PlaylistEntry.h"

#include <string>

namespace cadenzo::playlist {

class TMediaInfo {
public:
    // The artist of the file, or empty. The reader is chosen by `extension`
    // (".mp3", ".ogg", ".oga", ".wma", ".flac", ".opus", ".m4a", ".m4b",
    // compared without regard to case) alone; any other extension opens no
    // file. For MP3 the ID3v1 artist wins over the ID3v2 one; an Ogg file the
    // Vorbis reader refuses goes to the Opus reader, then the FLAC reader, as
    // the describer does. Never raises: a file a reader cannot read has no
    // artist.
    std::string ReadArtist(const std::string& fileName, const std::string& extension);

private:
    mediainfo::TMpegAudioInfo mpeg_;
    mediainfo::TOggVorbisInfo ogg_;
    mediainfo::TWmaInfo wma_;
    mediainfo::TFlacInfo flac_;
    mediainfo::TOggOpusInfo opus_;
    mediainfo::TMp4Info mp4_;
};

// The row for the file at `path`: TitleFromFileName of its name, the artist
// from ReadArtist, each with its line breaks made spaces (OnOneLine), the
// path as given, the ordinary marker. Callers leave out paths that hold a
// line break (HoldsLineBreak).
PlaylistEntry EntryFromFile(TMediaInfo& mediaInfo, const std::string& path);

} // namespace cadenzo::playlist
