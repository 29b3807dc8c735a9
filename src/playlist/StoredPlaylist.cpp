#include "playlist/StoredPlaylist.h"

#include "cadenzo/RegularFile.h"
#include "platform/AtomicFile.h"
#include "platform/Dialogs.h"
#include "playlist/ListFileRows.h"
#include "playlist/MediaInfo.h"
#include "playlist/RowBatcher.h"

#include <array>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace cadenzo::playlist {
namespace {

constexpr char kLineEnd[] = "\r\n";

// The file is read in pieces of this size: a long list never sits in memory
// twice (as bytes and as rows), and the buffer stays in the processor's cache.
constexpr size_t kReadChunkBytes = 256 * 1024;

// Splits what is read from a file into lines, ending a line at CR LF, a lone
// CR or a lone LF, also when a line or its CR LF is cut by a piece's end.
class LineSplitter {
public:
    template <typename OnLine> void feed(std::string_view piece, OnLine& onLine) {
        size_t start = 0;
        if (afterCr_ && !piece.empty() && piece.front() == '\n') {
            start = 1;
        }
        afterCr_ = false;
        const size_t size = piece.size();
        while (start < size) {
            size_t end = start;
            while (end < size && piece[end] != '\n' && piece[end] != '\r') {
                ++end;
            }
            if (end == size) {
                carry_.append(piece.substr(start));
                return;
            }
            if (carry_.empty()) {
                onLine(piece.substr(start, end - start));
            } else {
                carry_.append(piece.substr(start, end - start));
                onLine(std::string_view(carry_));
                carry_.clear();
            }
            if (piece[end] == '\r') {
                if (end + 1 == size) {
                    afterCr_ = true;
                } else if (piece[end + 1] == '\n') {
                    ++end;
                }
            }
            start = end + 1;
        }
    }

    // The last line, when the text does not end with a line end.
    template <typename OnLine> void finish(OnLine& onLine) {
        if (!carry_.empty()) {
            onLine(std::string_view(carry_));
            carry_.clear();
        }
    }

private:
    std::string carry_;
    bool afterCr_ = false;
};

// Reads the regular file at `path` piece by piece and calls `onLine` for each
// of its lines; `onFirstPiece` gets the file's size and its first piece
// before any line. False when the file is missing or not a regular file.
template <typename OnFirstPiece, typename OnLine>
bool forEachLineOfFile(const std::string& path, OnFirstPiece&& onFirstPiece, OnLine&& onLine) {
    const int fd = files::openRegularFile(path);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    ::fstat(fd, &st);
    std::string buffer(kReadChunkBytes, '\0');
    LineSplitter splitter;
    bool first = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        const std::string_view piece(buffer.data(), static_cast<size_t>(n));
        if (first) {
            onFirstPiece(static_cast<int64_t>(st.st_size), piece);
            first = false;
        }
        splitter.feed(piece, onLine);
    }
    splitter.finish(onLine);
    ::close(fd);
    return true;
}

bool isBlankLine(std::string_view line) {
    for (const char c : line) {
        if (static_cast<unsigned char>(c) > 0x20) {
            return false;
        }
    }
    return true;
}

// How many rows a file of `fileSize` bytes probably holds, judged by the
// lines of its first piece; a little more, since growing the list later
// would move every row already there.
size_t expectedRows(int64_t fileSize, std::string_view firstPiece) {
    size_t lineEnds = 0;
    for (const char c : firstPiece) {
        lineEnds += (c == '\n') ? 1 : 0;
    }
    if (lineEnds == 0) {
        for (const char c : firstPiece) {
            lineEnds += (c == '\r') ? 1 : 0;
        }
    }
    if (lineEnds == 0 || firstPiece.empty()) {
        return 1;
    }
    const double bytesPerLine = static_cast<double>(firstPiece.size()) / lineEnds;
    return static_cast<size_t>(static_cast<double>(fileSize) / bytesPerLine * 1.25) + 16;
}

// The file's bytes for `items`, whose three texts `fieldsOf` gives.
template <typename Item, typename FieldsOf>
std::string fileText(const std::vector<Item>& items, FieldsOf fieldsOf) {
    size_t size = 0;
    for (const Item& item : items) {
        for (const std::string_view field : fieldsOf(item)) {
            size += field.size() + 2;
        }
    }
    std::string text;
    text.reserve(size);
    for (const Item& item : items) {
        const auto fields = fieldsOf(item);
        text += FieldsToLine(fields[0], fields[1], fields[2]);
        text += kLineEnd;
    }
    return text;
}

} // namespace

std::vector<std::string> ReadPlaylistLines(const std::string& path) {
    std::vector<std::string> lines;
    forEachLineOfFile(
        path, [](int64_t, std::string_view) {},
        [&lines](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

std::string PlaylistFileText(const std::vector<PlaylistEntry>& entries) {
    return fileText(entries, [](const PlaylistEntry& entry) {
        return std::array<std::string_view, 3>{entry.Title, entry.Artist, entry.Path};
    });
}

std::string PlaylistFileText(const std::vector<PlaylistRow>& rows) {
    return fileText(rows, [](const PlaylistRow& row) {
        return std::array<std::string_view, 3>{row.title(), row.artist(), row.path()};
    });
}

bool WritePlaylistFile(const std::string& path, const std::vector<PlaylistEntry>& entries) {
    return platform::replaceFileContents(path, PlaylistFileText(entries));
}

std::string FullPath(const std::string& path) {
    if (path.empty() || path.front() == '/') {
        return path;
    }
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    if (error) {
        return path;
    }
    std::filesystem::path full = folder;
    for (const std::filesystem::path& part : std::filesystem::path(path)) {
        if (part != "." && !part.empty()) {
            full /= part;
        }
    }
    return full.string();
}

bool LoadStoredPlaylist(PlaylistModel& model, const std::vector<std::string>& arguments,
                        const std::string& storedPath) {
    if (!arguments.empty()) {
        const std::string path = FullPath(arguments.front());
        if (!HoldsLineBreak(path)) {
            TMediaInfo mediaInfo;
            AppendFileRows(model, mediaInfo, path, nullptr);
            return true;
        }
        // The file cannot be a row; the stored list is loaded instead, so
        // the exit does not write an empty list over it.
        platform::dialogs().messageBox(nullptr, LineBreakRefusalText({path}), "Warning",
                                       platform::MessageIcon::Warning,
                                       platform::MessageButtons::Ok);
    }
    RowBatcher batcher(model);
    const auto reserve = [&model](int64_t fileSize, std::string_view firstPiece) {
        model.reserve(static_cast<size_t>(model.count()) + expectedRows(fileSize, firstPiece));
    };
    const auto addLine = [&batcher](std::string_view line) {
        if (!isBlankLine(line)) {
            batcher.add(LineToEntry(line));
        }
    };
    forEachLineOfFile(storedPath, reserve, addLine);
    return false;
}

bool SaveStoredPlaylist(const PlaylistModel& model, const std::string& storedPath) {
    return platform::replaceFileContents(storedPath, PlaylistFileText(model.rows()));
}

} // namespace cadenzo::playlist
