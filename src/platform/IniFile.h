#pragma once
// INI settings files: "[Section]" lines, "Key=Value" lines beneath them.
// Section and key names are matched without regard to ASCII letter case;
// blanks around names and values are ignored; every other line of the file
// (comments, unknown keys, other sections) is kept as it stands when a key is
// written.
//
// There is no cache: each read opens the file, finds its key and closes it
// again, and each write replaces the whole file at once (AtomicFile.h), so a
// crash never leaves half a file and another process sees either the old or
// the new content.
//
// Threads: an IniFile may be used from any one thread at a time.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace cadenzo::platform {

// Raised by a write that the system refused; what() is
// "Unable to write to <path>".
class IniWriteError : public std::runtime_error {
public:
    explicit IniWriteError(const std::string& path);
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class IniFile {
public:
    explicit IniFile(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }

    // True when the file exists (as a regular file).
    bool exists() const;

    // The value of the key, or `defaultValue` when the file, the section or
    // the key is missing. An integer is read in decimal, optionally signed;
    // a value that is not a whole number in the 32-bit range reads as
    // `defaultValue`. A Boolean is true when its integer value is not zero.
    std::string readString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    int32_t readInteger(const std::string& section, const std::string& key,
                        int32_t defaultValue) const;
    bool readBool(const std::string& section, const std::string& key, bool defaultValue) const;

    // Sets the key, adding the section and the key when they are missing
    // (a new section at the end of the file, a new key at the end of its
    // section), and replaces the file at once. Integers are written in
    // decimal, Booleans as 1 or 0. Raises IniWriteError when the file cannot
    // be written; the file then keeps its previous content.
    void writeString(const std::string& section, const std::string& key, const std::string& value);
    void writeInteger(const std::string& section, const std::string& key, int32_t value);
    void writeBool(const std::string& section, const std::string& key, bool value);
    // How writeBool stores a value ("1" or "0"), for keys written together.
    static const char* boolText(bool value) { return value ? "1" : "0"; }
    // Sets several keys of one section, in order, with a single replacement
    // of the file: one write to the disk where a key at a time would make
    // one each.
    void writeStrings(const std::string& section,
                      const std::vector<std::pair<std::string, std::string>>& keys);
    // Removes the key's line, the other lines kept; nothing is written when
    // the file or the key is missing. Raises IniWriteError as the writes do.
    void deleteKey(const std::string& section, const std::string& key);

private:
    std::string path_;
};

} // namespace cadenzo::platform
