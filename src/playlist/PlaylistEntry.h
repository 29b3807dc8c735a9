#pragma once
// One row of the playlist and its one-line text form, shared by the stored
// playlist PL.lst and the user's .lst files:
//
//     Title|Artist|Path
//
// Texts are UTF-8. A field that holds "|" or begins with a double quote is
// written as a quoted string ("a|b" -> "\"a|b\"", a double quote inside
// doubled), which the reader already understands, so every entry comes back
// from its line unchanged. Plain C++, no Qt.

#include <string>
#include <string_view>
#include <vector>

namespace cadenzo::playlist {

// Marker images of a row (the main window's image list).
inline constexpr int kImageOrdinary = 0;
inline constexpr int kImagePlaying = 1;

struct PlaylistEntry {
    std::string Title;
    std::string Artist;
    std::string Path;
    int ImageIndex = kImageOrdinary; // shown, never stored

    bool operator==(const PlaylistEntry&) const = default;
};

// "Title|Artist|Path", quoting only the fields that need it.
std::string EntryToLine(const PlaylistEntry& entry);
std::string FieldsToLine(std::string_view title, std::string_view artist, std::string_view path);

// Splits at every "|" (spaces are ordinary characters). A field beginning
// with a double quote is a quoted string: up to the next lone double quote,
// two double quotes standing for one; text after the closing quote up to the
// next "|" is one further field; a quote never closed runs to the end of the
// line. Fields 1 to 3 are Title, Artist and Path, further fields are ignored.
// A line of one field is taken as a path (its title made from the file name,
// as for a file added to the list); a line of two fields keeps Title and
// Artist with an empty Path. So nothing a user wrote into a line is dropped.
PlaylistEntry LineToEntry(std::string_view line);

// A playlist file holds one row per line, so no text of a row may hold a
// line break. A title or artist read with one (a tag's inner line, a file
// name) gets a space in its place; a file whose path holds one never
// becomes a row, since its path could not be written back.
bool HoldsLineBreak(std::string_view text);
// `text` with every CR and LF replaced by a space.
std::string OnOneLine(std::string text);
// What a box says when the user chose files whose paths hold a line break
// (listed one to a line): why they were not added.
std::string LineBreakRefusalText(const std::vector<std::string>& paths);

// The file-name part of a path (after the last '/').
std::string_view FileNamePart(std::string_view path);

// The extension of a file name: from its last '.' on, dot included; empty
// when the name has no dot.
std::string_view ExtensionPart(std::string_view name);

// The title a file name gives: the name upper-cased (ASCII letters only),
// with the first occurrence of its upper-cased extension (from the last '.'
// on, dot included) removed. "Live.MP3 Mix.mp3" gives "LIVE MIX.MP3".
std::string TitleFromFileName(std::string_view name);

} // namespace cadenzo::playlist
