/*
 * Converts rows to and from their one-line text and derives titles from file names. Writing goes
 * through appendField, which quotes a field only when the reader would otherwise misread it;
 * reading goes through FieldReader, which LineToEntry asks for up to three fields. The two sides
 * must agree on the quoting rules, or stored rows come back changed. The line-break helpers guard
 * the other condition of the format, that a row stays on one line.
 */
#include "playlist/PlaylistEntry.h"

#include "mediainfo/TextCodec.h"

namespace cadenzo::playlist {
namespace {

constexpr char kSeparator = '|';
constexpr char kQuote = '"';

// A quote further inside needs no quoting, because the reader treats a quote as opening only at
// the start of a field: say "hi" is written as it stands.
bool needsQuoting(std::string_view field) {
    return (!field.empty() && field.front() == kQuote) ||
           field.find(kSeparator) != std::string_view::npos;
}

void appendField(std::string& line, std::string_view field) {
    if (!needsQuoting(field)) {
        line += field;
        return;
    }
    line += kQuote;
    for (const char c : field) {
        // Inner quotes are doubled so that the reader can tell them from the closing one: "x|y
        // with only its leading quote becomes """x|y".
        if (c == kQuote) {
            line += kQuote;
        }
        line += c;
    }
    line += kQuote;
}

// Reads the fields of a line one after the other. A field that opens with a
// quote ends at its closing quote; whatever follows that quote up to the next
// separator is a field of its own.
class FieldReader {
public:
    explicit FieldReader(std::string_view line) : line_(line) {}

    // The next field into `field`; false when the line has no more.
    bool next(std::string& field) {
        // A position one past the size means the line is used up; a position equal to the size
        // still leaves open whether an empty last field follows.
        if (pos_ > line_.size()) {
            return false;
        }
        if (pos_ == line_.size()) {
            // Only a separator at the very end leaves an empty last field.
            if (!afterSeparator_) {
                return false;
            }
            // Moves on to the used-up state, so the empty field is given once: "a|" yields "a",
            // then an empty field, then false.
            pos_ = line_.size() + 1;
            field.clear();
            return true;
        }
        afterSeparator_ = false;
        if (line_[pos_] == kQuote) {
            readQuoted(field);
        } else {
            readPlain(field);
        }
        return true;
    }

private:
    void readPlain(std::string& field) {
        const size_t end = line_.find(kSeparator, pos_);
        const size_t stop = end == std::string_view::npos ? line_.size() : end;
        field.assign(line_.substr(pos_, stop - pos_));
        skipSeparatorAt(stop);
    }

    // Copies stretches between quotes in one piece and stops only at quotes. With no closing quote
    // the loop runs to the end of the line, and everything read so far is the field.
    void readQuoted(std::string& field) {
        field.clear();
        size_t i = pos_ + 1;
        while (i < line_.size()) {
            if (line_[i] != kQuote) {
                const size_t quote = line_.find(kQuote, i);
                const size_t stop = quote == std::string_view::npos ? line_.size() : quote;
                field.append(line_.substr(i, stop - i));
                i = stop;
                continue;
            }
            // Doubled quotes must be tested before the closing one, or the field would end at the
            // first half of the pair.
            if (i + 1 < line_.size() && line_[i + 1] == kQuote) {
                field += kQuote;
                i += 2;
                continue;
            }
            ++i; // the closing quote
            break;
        }
        pos_ = i;
        // Without a separator here the position stays on the text after the quote, so the next
        // call reads it as its own field: "a"b|c gives a, b and c.
        if (pos_ < line_.size() && line_[pos_] == kSeparator) {
            skipSeparatorAt(pos_);
        }
    }

    void skipSeparatorAt(size_t at) {
        if (at < line_.size()) {
            pos_ = at + 1;
            afterSeparator_ = true;
        } else {
            pos_ = line_.size() + 1;
        }
    }

    std::string_view line_;
    size_t pos_ = 0;
    // True when the last step consumed a separator. It tells "a|", which has two fields, from a
    // line that ends right after a closing quote.
    bool afterSeparator_ = false;
};

} // namespace

std::string FieldsToLine(std::string_view title, std::string_view artist, std::string_view path) {
    std::string line;
    // The 2 is for the separators; quotes added by appendField may still make the string grow.
    line.reserve(title.size() + artist.size() + path.size() + 2);
    appendField(line, title);
    line += kSeparator;
    appendField(line, artist);
    line += kSeparator;
    appendField(line, path);
    return line;
}

std::string EntryToLine(const PlaylistEntry& entry) {
    return FieldsToLine(entry.Title, entry.Artist, entry.Path);
}

PlaylistEntry LineToEntry(std::string_view line) {
    PlaylistEntry entry;
    FieldReader reader(line);
    std::string* const fields[] = {&entry.Title, &entry.Artist, &entry.Path};
    int count = 0;
    // The count is tested first, so a fourth field is neither read nor stored. An empty line gives
    // no field and leaves the entry empty.
    while (count < 3 && reader.next(*fields[count])) {
        ++count;
    }
    if (count == 1) {
        // A bare path, as a hand-written list may hold: the row it would
        // have been had the file been added.
        entry.Path = std::move(entry.Title);
        // Replaces the moved-from title, and must follow the move because it reads the path.
        entry.Title = TitleFromFileName(FileNamePart(entry.Path));
    }
    return entry;
}

bool HoldsLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

std::string OnOneLine(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return text;
}

std::string LineBreakRefusalText(const std::vector<std::string>& paths) {
    // Just one path selects the singular wording; an empty list would get the plural one.
    std::string text = paths.size() == 1
                           ? "This file was not added: its path holds a line break, which a "
                             "playlist file cannot keep."
                           : "These files were not added: their paths hold a line break, which a "
                             "playlist file cannot keep.";
    for (const std::string& path : paths) {
        text += "\r[" + path + "]";
    }
    return text;
}

// The result is a view into the argument, so it lives no longer than that text. A path ending in a
// slash gives an empty name.
std::string_view FileNamePart(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view ExtensionPart(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string TitleFromFileName(std::string_view name) {
    std::string title = mediainfo::asciiUpper(name);
    const std::string extension = mediainfo::asciiUpper(ExtensionPart(name));
    if (!extension.empty()) {
        // Both texts are upper-cased before the search, so the letter case of the extension does
        // not matter. The search runs from the front and may hit an earlier match than the real
        // ending.
        const size_t at = title.find(extension);
        if (at != std::string::npos) {
            title.erase(at, extension.size());
        }
    }
    return title;
}

} // namespace cadenzo::playlist
