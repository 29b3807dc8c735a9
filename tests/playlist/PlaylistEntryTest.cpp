// The one-line form of a row and the title a file name gives.

#include "playlist/PlaylistEntry.h"

#include <gtest/gtest.h>

using namespace cadenzo::playlist;

namespace {

TEST(TitleFromFileName, UpperCasesAndRemovesTheFirstExtension) {
    const struct {
        const char* name;
        const char* title;
    } cases[] = {
        {"Song.mp3", "SONG"},
        {"SONG.MP3", "SONG"},
        // The first occurrence of ".MP3" goes, not the real extension.
        {"Live.MP3 Mix.mp3", "LIVE MIX.MP3"},
        {"track", "TRACK"},
        {"01.Intro.mp3", "01.INTRO"},
        {"a.b.c", "A.B"},
        // Only ASCII letters change; other characters stay whole.
        {"\xE6\xAD\x8C.ogg", "\xE6\xAD\x8C"},
        {".mp3", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TitleFromFileName(c.name), c.title) << c.name;
    }
}

TEST(FileNamePart, TakesWhatFollowsTheLastSlash) {
    EXPECT_EQ(FileNamePart("/music/a b/Song.mp3"), "Song.mp3");
    EXPECT_EQ(FileNamePart("Song.mp3"), "Song.mp3");
    EXPECT_EQ(FileNamePart("/music/"), "");
    EXPECT_EQ(ExtensionPart("a.tar.gz"), ".gz");
    EXPECT_EQ(ExtensionPart("track"), "");
}

TEST(LineToEntry, ReadsTheFieldsOfALine) {
    const struct {
        const char* line;
        PlaylistEntry entry;
    } cases[] = {
        {"SONG|Artist|/m/Song.mp3", {"SONG", "Artist", "/m/Song.mp3"}},
        // Further fields are ignored.
        {"A|B|C|D", {"A", "B", "C"}},
        // A separator at the very end leaves an empty path.
        {"A|B|", {"A", "B", ""}},
        {"||", {"", "", ""}},
        // Spaces are ordinary characters.
        {"  Lead| B |C ", {"  Lead", " B ", "C "}},
        // Quoted fields: the separator inside stays, a doubled quote is one.
        {"\"a|b\"|\"say \"\"hi\"\"\"|/p", {"a|b", "say \"hi\"", "/p"}},
        // Text after a closing quote is a field of its own.
        {"\"a\"b|c", {"a", "b", "c"}},
        // A quote never closed runs to the end of the line.
        {"T|\"open|x|y", {"T", "open|x|y", ""}},
        // A quote inside a field (not at its start) is an ordinary character.
        {"a\"b|c|d", {"a\"b", "c", "d"}},
        // Two fields: title and artist kept, no path.
        {"Title|Artist", {"Title", "Artist", ""}},
        // One field is a path: the row it would be had the file been added.
        {"/music/Live.MP3 Mix.mp3", {"LIVE MIX.MP3", "", "/music/Live.MP3 Mix.mp3"}},
        {"", {"", "", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LineToEntry(c.line), c.entry) << c.line;
    }
}

TEST(EntryToLine, QuotesOnlyWhatWouldNotComeBack) {
    EXPECT_EQ(EntryToLine({"SONG", "Artist", "/m/Song.mp3"}), "SONG|Artist|/m/Song.mp3");
    EXPECT_EQ(EntryToLine({"A", "", ""}), "A||");
    EXPECT_EQ(EntryToLine({"  lead", "mid\"dle", "/p"}), "  lead|mid\"dle|/p");
    EXPECT_EQ(EntryToLine({"a|b", "\"q\"", "/p|q"}), "\"a|b\"|\"\"\"q\"\"\"|\"/p|q\"");
}

TEST(EntryToLine, EveryEntryComesBackFromItsLine) {
    const PlaylistEntry entries[] = {
        {"SONG", "Artist", "/m/Song.mp3"},
        {"", "", ""},
        {"  leading spaces", " both ", "/path with spaces/x.mp3"},
        {"A|B", "C|D|", "/odd|dir/x.mp3"},
        {"\"quoted\"", "\"", "\"/starts with quote.mp3"},
        {"|", "\"\"", "|\"|"},
        {"ends with quote\"", "a\"|\"b", "x"},
        {"\xE6\xAD\x8C\xE6\x9B\xB2", "\xE6\xAD\x8C\xE6\x89\x8B", "/\xE9\x9F\xB3/a.mp3"},
    };
    for (const auto& entry : entries) {
        const std::string line = EntryToLine(entry);
        EXPECT_EQ(LineToEntry(line), entry) << line;
    }
}

} // namespace
