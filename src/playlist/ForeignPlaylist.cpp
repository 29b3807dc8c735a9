/*
 * Reads M3U and PLS lists into playlist rows and writes rows out as M3U text. Reading drops a byte
 * order mark, converts text that is not UTF-8, splits it into lines and lets the parser for the
 * kind pair locations with titles. Both parsers feed one EntryMaker, which turns a location into a
 * clean path and passes the row to the visitor, or counts it as skipped when it names a network
 * address. The parsers work on views into the text, so the text has to outlive the parse.
 */
#include "playlist/ForeignPlaylist.h"

#include "mediainfo/TextCodec.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace cadenzo::playlist {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kExtInf = "#EXTINF:";
constexpr std::string_view kExtArt = "#EXTART:";
constexpr std::string_view kFileScheme = "file:";

char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Folds ASCII letters alone, so the bytes of other UTF-8 characters have to match exactly.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (upperAscii(text[i]) != upperAscii(prefix[i])) {
            return false;
        }
    }
    return true;
}

std::string_view trimBlanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The next CR or LF at or after `from`. Each kind is searched for with
// memchr and its place kept until it is passed, so a text that uses only one
// kind of line end is not searched again for the other on every line.
class LineEndFinder {
public:
    explicit LineEndFinder(std::string_view text)
        : text_(text), nextLf_(find('\n', 0)), nextCr_(find('\r', 0)) {}

    // `from` must not go backwards between calls, since a kept place is renewed only once it lies
    // before `from`. A kind that is not found stays at npos, the largest size_t: it is never below
    // `from`, so it is not searched for again, and min picks the other kind.
    size_t next(size_t from) {
        if (nextLf_ < from) {
            nextLf_ = find('\n', from);
        }
        if (nextCr_ < from) {
            nextCr_ = find('\r', from);
        }
        return std::min(nextLf_, nextCr_);
    }

private:
    size_t find(char c, size_t from) const {
        if (from >= text_.size()) {
            return std::string_view::npos;
        }
        const void* at = std::memchr(text_.data() + from, c, text_.size() - from);
        return at ? static_cast<size_t>(static_cast<const char*>(at) - text_.data())
                  : std::string_view::npos;
    }

    std::string_view text_;
    size_t nextLf_;
    size_t nextCr_;
};

// Visits lines without their ends; LF, CR and CR LF each end one line. The text "a\r\n\nb" gives
// "a", "" and "b", and a line end at the very end adds no empty line after it.
template <typename Visit> void forEachLine(std::string_view text, Visit visit) {
    LineEndFinder lineEnds(text);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = lineEnds.next(start);
        if (end == std::string_view::npos) {
            visit(text.substr(start));
            return;
        }
        visit(text.substr(start, end - start));
        start = end + 1;
        // Takes the LF of a CR LF pair along with its CR; otherwise each pair would yield an extra
        // empty line.
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') {
            ++start;
        }
    }
}

// "scheme://" with a scheme of two letters or more (so that "C://" from a
// drive letter is not taken for one).
bool hasUriScheme(std::string_view location) {
    const size_t colon = location.find("://");
    if (colon == std::string_view::npos || colon < 2) {
        return false;
    }
    const auto schemeChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '+' || c == '-' || c == '.';
    };
    return std::all_of(location.begin(), location.begin() + static_cast<long>(colon), schemeChar);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Decodes "%20" as 2 * 16 + 0 = 32, a space. A percent sign without two hex digits after it is
// copied as it stands, so "100%" is unchanged.
std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The local path of a "file:" address: "file:///p", "file://localhost/p" and
// "file:/p" all name "/p". Empty for an address on another host.
std::string pathOfFileUri(std::string_view uri) {
    std::string_view rest = uri.substr(kFileScheme.size());
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos) {
            return {};
        }
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && mediainfo::asciiUpper(host) != "LOCALHOST") {
            return {};
        }
        // Drops the host but keeps the slash, so the path stays absolute: "localhost/a%20b" leaves
        // "/a%20b", which decodes to "/a b". Decoding comes last, so an encoded slash cannot be
        // taken for the end of the host.
        rest.remove_prefix(slash);
    }
    return percentDecoded(rest);
}

// Removes "." and "name/.." steps and doubled slashes, without asking the
// file system, so that a list's relative paths give the rows a plain path.
// Whether `path` holds a "." or ".." step or an empty one ("//"), which
// cleanPath would remove; most paths hold none and are taken as they are.
bool needsCleaning(std::string_view path) {
    size_t start = 0;
    // The <= gives a trailing slash its empty last part, so "a/" needs cleaning. The empty part at
    // start 0 is merely the root slash of an absolute path and does not count.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view part = path.substr(start, end - start);
        if ((part.empty() && start > 0) || part == "." || part == "..") {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Keeps a stack of steps: "/music/lists/../a//b.mp3" pushes music and lists, pops lists at "..",
// passes over the empty step and gives "/music/a/b.mp3". The parts are views into `path`, joined
// into a new string before the return.
std::string cleanPath(std::string_view path) {
    if (!path.empty() && !needsCleaning(path)) {
        return std::string(path);
    }
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            // A ".." with nothing left to pop is dropped in an absolute path, as the root has no
            // parent, but kept in a relative one, so "../../x" stays whole.
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out += '/';
        }
        out += parts[i];
    }
    // An empty path, or one that cancels out such as "a/..", becomes ".".
    return out.empty() ? "." : out;
}

// Holds a view of the list's folder and a reference to the visitor, so both must outlive it.
class EntryMaker {
public:
    EntryMaker(std::string_view listFolder, const ForeignPlaylistVisitor& visit)
        : listFolder_(listFolder), visit_(visit) {}

    // Adds the entry a list names at `location`, or counts it as skipped.
    void add(std::string_view location, std::string_view title, std::string_view artist) {
        location = trimBlanks(location);
        // A blank location is dropped without being counted as skipped.
        if (location.empty()) {
            return;
        }
        std::string path;
        if (startsWithNoCase(location, kFileScheme)) {
            path = pathOfFileUri(location);
            if (path.empty()) {
                ++skipped_;
                return;
            }
        } else if (hasUriScheme(location)) {
            ++skipped_;
            return;
        } else {
            path.assign(location);
            // Slashes are unified before the test for a leading one, so a location that starts
            // with a backslash counts as absolute.
            if (location.find('\\') != std::string_view::npos) {
                std::replace(path.begin(), path.end(), '\\', '/');
            }
            // A relative location starts at the list's own folder: "../b/c.mp3" in a list from
            // "/music" becomes "/music/../b/c.mp3", then "/b/c.mp3" once cleaned.
            if (path.front() != '/') {
                path = std::string(listFolder_) + "/" + path;
            }
        }
        path = cleanPath(path);

        PlaylistEntry entry;
        title = trimBlanks(title);
        // The fallback title is taken from the cleaned path, so this has to come before `path` is
        // moved into the entry.
        entry.Title = title.empty() ? TitleFromFileName(FileNamePart(path)) : std::string(title);
        entry.Artist = trimBlanks(artist);
        entry.Path = std::move(path);
        visit_(std::move(entry));
    }

    int skipped() const { return skipped_; }

private:
    std::string_view listFolder_;
    const ForeignPlaylistVisitor& visit_;
    int skipped_ = 0;
};

// The title of an "#EXTINF:duration [attributes],Title" line: what follows
// the first comma that is not inside a quoted attribute value.
std::string_view extInfTitle(std::string_view line) {
    // In `#EXTINF:-1 group="a,b",Song` the comma between a and b is passed over and the title is
    // "Song". Without a comma outside quotes the title is empty, and EntryMaker falls back to the
    // file name.
    bool quoted = false;
    for (size_t i = kExtInf.size(); i < line.size(); ++i) {
        if (line[i] == '"') {
            quoted = !quoted;
        } else if (line[i] == ',' && !quoted) {
            return line.substr(i + 1);
        }
    }
    return {};
}

// Title and artist wait for the next location line. Blank lines and other "#" lines leave them
// pending, and a repeated directive replaces the earlier value.
void parseM3u(std::string_view text, EntryMaker& maker) {
    std::string title;
    std::string artist;
    forEachLine(text, [&](std::string_view line) {
        line = trimBlanks(line);
        const bool directive = !line.empty() && line.front() == '#';
        if (directive && startsWithNoCase(line, kExtInf)) {
            title = extInfTitle(line);
        } else if (directive && startsWithNoCase(line, kExtArt)) {
            artist = line.substr(kExtArt.size());
        } else if (!line.empty() && !directive) {
            maker.add(line, title, artist);
            // Cleared after use, so a location without directives of its own does not inherit the
            // previous entry's.
            title.clear();
            artist.clear();
        }
    });
}

// The number after a PLS key's name ("File12" -> 12), or 0.
int plsNumber(std::string_view key, std::string_view name) {
    if (!startsWithNoCase(key, name) || key.size() == name.size()) {
        return 0;
    }
    const auto number = mediainfo::parseWholeInteger(key.substr(name.size()));
    // Requires plain digits, so a key with a sign or other text after the name is refused whatever
    // the number parser accepts. 0 means no match, which also leaves out "File0".
    const bool digitsOnly = std::all_of(key.begin() + static_cast<long>(name.size()), key.end(),
                                        [](char c) { return c >= '0' && c <= '9'; });
    return digitsOnly && number && *number > 0 ? *number : 0;
}

void parsePls(std::string_view text, EntryMaker& maker) {
    struct Item {
        std::string file;
        std::string title;
        bool hasFile = false;
    };
    // Keyed by number, because a File line and its Title line may come in either order and apart.
    // Entries leave in ascending number, not line order; gaps do no harm, and for a repeated key
    // the last value wins.
    std::map<int, Item> items;
    forEachLine(text, [&](std::string_view line) {
        line = trimBlanks(line);
        const size_t equals = line.find('=');
        if (line.empty() || line.front() == '[' || equals == std::string_view::npos) {
            return;
        }
        const std::string_view key = trimBlanks(line.substr(0, equals));
        // Split at the first "=", so later ones stay part of the value; EntryMaker trims the
        // blanks.
        const std::string_view value = line.substr(equals + 1);
        if (const int n = plsNumber(key, "File")) {
            items[n].file = value;
            items[n].hasFile = true;
        } else if (const int n = plsNumber(key, "Title")) {
            items[n].title = value;
        }
    });
    for (const auto& [number, item] : items) {
        // A Title without a File of the same number yields no entry.
        if (item.hasFile) {
            maker.add(item.file, item.title, {});
        }
    }
}

} // namespace

std::optional<ForeignPlaylistKind> ForeignPlaylistKindOf(std::string_view path) {
    // The extension decides the format alone, in any letter case; the encoding is judged later
    // from the bytes.
    const std::string extension = mediainfo::asciiUpper(ExtensionPart(FileNamePart(path)));
    if (extension == ".M3U" || extension == ".M3U8") {
        return ForeignPlaylistKind::M3u;
    }
    if (extension == ".PLS") {
        return ForeignPlaylistKind::Pls;
    }
    return std::nullopt;
}

int ForEachForeignPlaylistEntry(std::string_view bytes, ForeignPlaylistKind kind,
                                std::string_view listFolder, const ForeignPlaylistVisitor& visit) {
    // Left in place, the mark would hide the "#" of an M3U's first line, and "#EXTM3U" would be
    // read as a location.
    if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        bytes.remove_prefix(kByteOrderMark.size());
    }
    // Most lists are UTF-8 already and are read in place, not copied.
    std::string decoded;
    std::string_view text = bytes;
    if (!mediainfo::isValidUtf8(bytes)) {
        decoded = mediainfo::legacyToUtf8(bytes);
        // `text` now points into `decoded`, which is declared outside this block so that it lives
        // until the parse is over.
        text = decoded;
    }
    EntryMaker maker(listFolder, visit);
    if (kind == ForeignPlaylistKind::Pls) {
        parsePls(text, maker);
    } else {
        parseM3u(text, maker);
    }
    return maker.skipped();
}

ForeignPlaylist ParseForeignPlaylist(std::string_view bytes, ForeignPlaylistKind kind,
                                     std::string_view listFolder) {
    ForeignPlaylist list;
    // The visitor runs during this call, so capturing the local list by reference is enough.
    list.skippedNetworkEntries =
        ForEachForeignPlaylistEntry(bytes, kind, listFolder, [&list](PlaylistEntry&& entry) {
            list.entries.push_back(std::move(entry));
        });
    return list;
}

// Writes what parseM3u reads back. The comma after -1 is the first one in its line, so a title
// such as "One, Two" returns whole, and an empty title returns as one made from the file name.
// Without entries the result is the header line alone.
std::string M3u8Text(const std::vector<PlaylistEntry>& entries) {
    std::string out = "#EXTM3U\n";
    for (const PlaylistEntry& entry : entries) {
        out += "#EXTINF:-1,";
        // Fields must not break across lines: parseM3u would take the rest of a broken title for a
        // location.
        out += OnOneLine(entry.Title);
        out += '\n';
        if (!entry.Artist.empty()) {
            out += "#EXTART:";
            out += OnOneLine(entry.Artist);
            out += '\n';
        }
        out += OnOneLine(entry.Path);
        out += '\n';
    }
    return out;
}

} // namespace cadenzo::playlist
