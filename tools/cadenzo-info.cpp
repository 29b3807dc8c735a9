// cadenzo-info: describes audio files exactly as the player does, one JSON
// object per line and file.

#include "JsonLineWriter.h"
#include "ReaderDetail.h"
#include "mediainfo/StreamInfo.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace cadenzo::mediainfo;
using cadenzo::tools::JsonLineWriter;

namespace {

// Opened as the readers open it: a FIFO, socket, device or folder counts as a
// file that cannot be opened, and is never waited on. Only files that were not
// described are asked about, so the common case costs nothing here; the
// descriptor is only closed, so it is left non-blocking.
bool canOpen(const std::string& path) {
    const int fd = openRegularFileNonBlocking(path);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

bool describe(TFileDescriber& describer, const std::string& path, TStreamInfo& info) {
    try {
        return describer.Describe(path, info);
    } catch (const FileOpenError&) {
        return false;
    }
}

// The line of one file; an undescribed file shows the empty record.
void writeLine(JsonLineWriter& out, const std::string& path, bool described,
               const TStreamInfo& info) {
    out.field("file", path);
    out.field("described", described);
    out.field("fileSize", info.FileSize);
    out.field("sampleRate", info.SampleRate);
    out.field("bitRate", info.BitRate);
    out.field("durationMs", info.Duration);
    out.field("channels", info.Channels);
    out.field("codec", info.Codec);
    out.field("bitsPerSample", info.BitsPerSample);
    out.field("title", info.Title);
    out.field("artist", info.Artist);
    out.field("album", info.Album);
    out.field("year", info.Year);
    out.field("genre", info.Genre);
    out.field("genreIndex", info.GenreIndex);
    out.field("track", info.Track);
    out.field("comment", info.Comment);
    // Present only when a tag gave the figure, so a file without them keeps
    // the line it always had.
    const auto figure = [&out](std::string_view key, const std::optional<double>& value) {
        if (value) {
            out.field(key, *value);
        }
    };
    figure("replayGainTrackGain", info.Gain.TrackGainDb);
    figure("replayGainTrackPeak", info.Gain.TrackPeak);
    figure("replayGainAlbumGain", info.Gain.AlbumGainDb);
    figure("replayGainAlbumPeak", info.Gain.AlbumPeak);
}

// True when every argument is a file name: none empty and none that could be
// an option. Such a command line means the files in order, so it skips the
// option parser, whose look at every argument costs as much as describing
// a few hundred files.
bool onlyFileNames(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '\0' || argv[i][0] == '-') {
            return false;
        }
    }
    return argc > 1;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Describes audio files as Cadenzo's player does: one JSON object per line and file."};
    std::vector<std::string> files;
    bool detail = false;
    app.add_option("FILE", files, "Audio files (.wav, .mp3, .ogg, .wma, .flac, .opus, .m4a, .m4b)")
        ->required();
    app.add_flag("--detail", detail, "Add every member and derived value of the reader used");
    if (onlyFileNames(argc, argv)) {
        files.assign(argv + 1, argv + argc);
    } else {
        CLI11_PARSE(app, argc, argv);
    }

    // Lines go out in large blocks: the stream's own buffer is not needed.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    JsonLineWriter out(stdout);
    TFileDescriber describer;
    TStreamInfo info;
    const TStreamInfo empty;
    bool allOpened = true;
    for (const std::string& path : files) {
        const bool described = describe(describer, path, info);
        // A file its reader opened needs no second look; only one whose
        // extension no reader takes does.
        if (!described && !describer.LastOpened() && !canOpen(path)) {
            allOpened = false;
        }
        writeLine(out, path, described, described ? info : empty);
        if (detail) {
            nlohmann::ordered_json reader = nullptr;
            if (described) {
                reader = cadenzo::tools::DetailOfLastReader(describer);
            }
            out.rawField("reader",
                         reader.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
        out.endLine();
    }
    const bool written = out.flush();
    return allOpened && written ? 0 : 1;
}
