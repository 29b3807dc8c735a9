// cadenzo-info: describes audio files exactly as the player does, one JSON
// object per line and file.

#include "ReaderDetail.h"

#include "mediainfo/StreamInfo.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <nlohmann/json.hpp>
#include <unistd.h>

using json = nlohmann::ordered_json;
using namespace cadenzo::mediainfo;

namespace {

// Opened as the readers open it: a FIFO, socket, device or folder counts as a
// file that cannot be opened, and is never waited on.
bool canOpen(const std::string& path) {
    const int fd = openRegularFile(path);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

json describe(TFileDescriber& describer, const std::string& path, bool detail) {
    TStreamInfo info;
    bool described = false;
    try {
        described = describer.Describe(path, info);
    } catch (const FileOpenError&) {
        described = false;
    }
    if (!described) {
        info = TStreamInfo{};
    }
    json out{
        {"file", path},
        {"described", described},
        {"fileSize", info.FileSize},
        {"sampleRate", info.SampleRate},
        {"bitRate", info.BitRate},
        {"durationMs", info.Duration},
        {"channels", info.Channels},
        {"title", info.Title},
        {"artist", info.Artist},
        {"album", info.Album},
        {"year", info.Year},
        {"genre", info.Genre},
        {"genreIndex", info.GenreIndex},
        {"track", info.Track},
        {"comment", info.Comment},
    };
    if (detail) {
        out["reader"] = described ? cadenzo::tools::DetailOfLastReader(describer) : json(nullptr);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Describes audio files as Cadenzo's player does: one JSON object per line and file."};
    std::vector<std::string> files;
    bool detail = false;
    app.add_option("FILE", files, "Audio files (.wav, .mp3, .ogg, .wma)")->required();
    app.add_flag("--detail", detail, "Add every member and derived value of the reader used");
    CLI11_PARSE(app, argc, argv);

    TFileDescriber describer;
    bool allOpened = true;
    for (const std::string& path : files) {
        const json line = describe(describer, path, detail);
        // A described file was opened by its reader; only the others need a look.
        if (!line["described"].get<bool>() && !canOpen(path)) {
            allOpened = false;
        }
        std::cout << line.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
    }
    std::cout.flush();
    return allOpened ? 0 : 1;
}
