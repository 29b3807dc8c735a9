#include "playlist/MediaInfo.h"

#include "mediainfo/ByteSource.h"
#include "mediainfo/TextCodec.h"

#include <memory>
#include <sys/stat.h>

namespace cadenzo::playlist {
namespace {

// Readers open what they are given; a pipe or device named like an audio file
// must not be opened at all, so it is looked at first without opening it.
bool isRegularFile(const std::string& path) {
    // stat follows symbolic links, so a link to a regular file passes; a missing path counts as
    // not regular.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::string TMediaInfo::ReadArtist(const std::string& fileName, const std::string& extension) {
    const auto is = [&extension](std::string_view e) {
        return mediainfo::equalsIgnoringAsciiCase(extension, e);
    };
    const bool ogg = is(".ogg") || is(".oga");
    const bool known =
        is(".mp3") || ogg || is(".wma") || is(".flac") || is(".opus") || is(".m4a") || is(".m4b");
    if (!known || !isRegularFile(fileName)) {
        return {};
    }
    if (is(".mp3")) {
        mpeg_.Read(fileName);
        if (!mpeg_.Valid()) {
            return {};
        }
        if (mpeg_.ID3v1Tag().Present()) {
            return mpeg_.ID3v1Tag().Artist();
        }
        return mpeg_.ID3v2Tag().Present() ? mpeg_.ID3v2Tag().Artist() : std::string();
    }
    if (ogg) {
        // One open for the Vorbis reader and the two that may follow it.
        const std::unique_ptr<mediainfo::FileSource> source = mediainfo::FileSource::open(fileName);
        if (!source) {
            return {};
        }
        ogg_.Read(*source);
        if (ogg_.Valid()) {
            return ogg_.Artist();
        }
        // Ogg Opus and Ogg FLAC go by these names too, as in the describer.
        if (opus_.Read(*source)) {
            return opus_.Tags().Artist();
        }
        return flac_.Read(*source) ? flac_.Tags().Artist() : std::string();
    }
    if (is(".wma")) {
        wma_.Read(fileName);
        return wma_.Valid() ? wma_.Artist() : std::string();
    }
    if (is(".flac")) {
        return flac_.Read(fileName) ? flac_.Tags().Artist() : std::string();
    }
    if (is(".opus")) {
        return opus_.Read(fileName) ? opus_.Tags().Artist() : std::string();
    }
    return mp4_.Read(fileName) ? mp4_.Artist() : std::string();
}

PlaylistEntry EntryFromFile(TMediaInfo& mediaInfo, const std::string& path) {
    const std::string_view name = FileNamePart(path);
    PlaylistEntry entry;
    entry.Title = OnOneLine(TitleFromFileName(name));
    // The extension is taken from the name, not the path: for "/live.mp3/song" it is empty, so a
    // dot in a folder picks no reader.
    entry.Artist = OnOneLine(mediaInfo.ReadArtist(path, std::string(ExtensionPart(name))));
    entry.Path = path;
    return entry;
}

} // namespace cadenzo::playlist
