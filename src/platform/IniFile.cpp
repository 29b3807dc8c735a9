#include "platform/IniFile.h"

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <vector>

// Lines end in LF or CR LF on reading. A write keeps the line ends the file
// already uses (CR LF when any line has them, else LF) and gives a new or
// empty file CR LF, the form such files have always had. A section added by a
// write is set off from what is above it by one empty line.

namespace cadenzo::platform {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// The file split into lines, each without its line end.
struct IniText {
    std::vector<std::string> lines;
    bool crlf = true;
};

IniText splitLines(const std::string& bytes) {
    IniText text;
    text.crlf = bytes.empty() || bytes.find("\r\n") != std::string::npos;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        size_t stop = end;
        if (stop > start && bytes[stop - 1] == '\r') {
            --stop;
        }
        text.lines.emplace_back(bytes, start, stop - start);
        start = end + 1;
    }
    return text;
}

// The name of a "[Section]" line, or nothing for any other line.
std::optional<std::string_view> sectionName(std::string_view line) {
    line = trimBlanks(line);
    if (line.size() < 2 || line.front() != '[') {
        return std::nullopt;
    }
    const size_t close = line.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return trimBlanks(line.substr(1, close - 1));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

// The key and value of a "Key=Value" line; comments and other lines give
// nothing.
std::optional<KeyLine> keyLine(std::string_view line) {
    const std::string_view trimmed = trimBlanks(line);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#' ||
        trimmed.front() == '[') {
        return std::nullopt;
    }
    const size_t eq = trimmed.find('=');
    if (eq == std::string_view::npos) {
        return std::nullopt;
    }
    return KeyLine{trimBlanks(trimmed.substr(0, eq)), trimBlanks(trimmed.substr(eq + 1))};
}

// Where a key is, or would go, in the lines of a file.
struct KeyPlace {
    std::optional<size_t> keyLine;     // the line holding the key
    std::optional<size_t> sectionLine; // the section's "[...]" line
    size_t sectionEnd = 0;             // one past the section's last non-empty line
};

KeyPlace findKey(const std::vector<std::string>& lines, std::string_view section,
                 std::string_view key) {
    KeyPlace place;
    bool inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (const auto name = sectionName(lines[i])) {
            if (place.sectionLine && inSection) {
                // The first section of that name is the one used.
                break;
            }
            inSection = equalsIgnoringCase(*name, section);
            if (inSection) {
                place.sectionLine = i;
                place.sectionEnd = i + 1;
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (!trimBlanks(lines[i]).empty()) {
            place.sectionEnd = i + 1;
        }
        const auto entry = keyLine(lines[i]);
        if (entry && equalsIgnoringCase(entry->key, key)) {
            place.keyLine = i;
            return place;
        }
    }
    return place;
}

std::optional<int32_t> parseInteger(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// The value of the key in the file at `path`; reads never fail.
std::optional<std::string> lookupValue(const std::string& path, std::string_view section,
                                       std::string_view key) {
    const auto bytes = readRegularFile(path);
    if (!bytes) {
        return std::nullopt;
    }
    const IniText text = splitLines(*bytes);
    const KeyPlace place = findKey(text.lines, section, key);
    if (!place.keyLine) {
        return std::nullopt;
    }
    return std::string(keyLine(text.lines[*place.keyLine])->value);
}

// Sets one key in the text, adding the section and the key when missing.
void setKey(IniText& text, const std::string& section, const std::string& key,
            const std::string& value) {
    const KeyPlace place = findKey(text.lines, section, key);
    const std::string newLine = key + "=" + value;
    if (place.keyLine) {
        // The key keeps the spelling the file gives it.
        const std::string_view fileKey = keyLine(text.lines[*place.keyLine])->key;
        text.lines[*place.keyLine] = std::string(fileKey) + "=" + value;
    } else if (place.sectionLine) {
        text.lines.insert(text.lines.begin() + static_cast<std::ptrdiff_t>(place.sectionEnd),
                          newLine);
    } else {
        while (!text.lines.empty() && trimBlanks(text.lines.back()).empty()) {
            text.lines.pop_back();
        }
        if (!text.lines.empty()) {
            text.lines.emplace_back();
        }
        text.lines.push_back("[" + section + "]");
        text.lines.push_back(newLine);
    }
}

// Replaces the file at `path` with `text`, in the line ends it had.
void replaceText(const std::string& path, const IniText& text) {
    const char* lineEnd = text.crlf ? "\r\n" : "\n";
    std::string out;
    for (const std::string& line : text.lines) {
        out += line;
        out += lineEnd;
    }
    if (!replaceFileContents(path, out)) {
        throw IniWriteError(path);
    }
}

} // namespace

IniWriteError::IniWriteError(const std::string& path)
    : std::runtime_error("Unable to write to " + path), path_(path) {}

bool IniFile::exists() const {
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string IniFile::readString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
    return lookupValue(path_, section, key).value_or(defaultValue);
}

int32_t IniFile::readInteger(const std::string& section, const std::string& key,
                             int32_t defaultValue) const {
    const auto value = lookupValue(path_, section, key);
    return value ? parseInteger(*value).value_or(defaultValue) : defaultValue;
}

bool IniFile::readBool(const std::string& section, const std::string& key,
                       bool defaultValue) const {
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::writeString(const std::string& section, const std::string& key,
                          const std::string& value) {
    writeStrings(section, {{key, value}});
}

void IniFile::writeStrings(const std::string& section,
                           const std::vector<std::pair<std::string, std::string>>& keys) {
    int error = 0;
    const auto bytes = readRegularFile(path_, &error);
    // A file that exists but cannot be read is not replaced: its other lines
    // would be lost.
    if (!bytes && error != ENOENT) {
        throw IniWriteError(path_);
    }
    IniText text = splitLines(bytes.value_or(std::string()));
    for (const auto& [key, value] : keys) {
        setKey(text, section, key, value);
    }
    replaceText(path_, text);
}

void IniFile::deleteKey(const std::string& section, const std::string& key) {
    int error = 0;
    const auto bytes = readRegularFile(path_, &error);
    if (!bytes) {
        if (error != ENOENT) {
            throw IniWriteError(path_);
        }
        return;
    }
    IniText text = splitLines(*bytes);
    const KeyPlace place = findKey(text.lines, section, key);
    if (!place.keyLine) {
        return;
    }
    text.lines.erase(text.lines.begin() + static_cast<std::ptrdiff_t>(*place.keyLine));
    replaceText(path_, text);
}

void IniFile::writeInteger(const std::string& section, const std::string& key, int32_t value) {
    writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(const std::string& section, const std::string& key, bool value) {
    writeString(section, key, boolText(value));
}

} // namespace cadenzo::platform
