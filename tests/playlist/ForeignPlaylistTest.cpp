// M3U and PLS lists read into rows, and the M3U8 written for other players.

#include "playlist/ForeignPlaylist.h"

#include "mediainfo/TextCodec.h"

#include <gtest/gtest.h>

using namespace cadenzo::playlist;

namespace {

// Relative entries are resolved against this folder by text alone, so it need not exist:
// "../c.wav" becomes /home/u/Music/c.wav.
constexpr const char* kListFolder = "/home/u/Music/lists";

struct ListCase {
    const char* name;
    ForeignPlaylistKind kind;
    // Raw bytes as they would stand in the file, with any byte-order mark, line ending or encoding
    // still to be worked out by the parser.
    std::string bytes;
    // Each row is title, artist, path.
    std::vector<PlaylistEntry> rows;
    // Counts network entries only; lines dropped for other reasons, such as a malformed PLS key,
    // do not add to it.
    int skipped;
};

TEST(ForeignPlaylist, ListsBecomeTheirRows) {
    using K = ForeignPlaylistKind;
    // A row without a title of its own takes the file name without its extension, in capitals:
    // "a.mp3" gives "A", while a title from EXTINF or a Title key keeps its case. In the URI case
    // the three skipped are http, https and the file URI naming another host; an empty host or
    // localhost counts as local. PLS rows sort by number and not by position or text, so File1,
    // File2, file10 come out in that order though File2 is written first. Title3 has no File3 and
    // makes no row, and FileX and File-1 are dropped uncounted.
    const ListCase cases[] = {
        {"plain m3u: relative, absolute, blank and comment lines",
         K::M3u,
         "a.mp3\n/srv/b.ogg\n\n# a comment\n  ../c.wav  \n",
         {{"A", "", "/home/u/Music/lists/a.mp3"},
          {"B", "", "/srv/b.ogg"},
          {"C", "", "/home/u/Music/c.wav"}},
         0},
        {"extended m3u with and without EXTART, CR LF",
         K::M3u,
         "#EXTM3U\r\n#EXTINF:215,Song One\r\n#EXTART:Singer\r\n1.mp3\r\n"
         "#EXTINF:-1,Two\r\n2.mp3\r\n3.mp3\r\n",
         {{"Song One", "Singer", "/home/u/Music/lists/1.mp3"},
          {"Two", "", "/home/u/Music/lists/2.mp3"},
          {"3", "", "/home/u/Music/lists/3.mp3"}},
         0},
        {"EXTINF attributes with a comma inside quotes, lone CR endings",
         K::M3u,
         "#EXTINF:-1 tvg-name=\"a,b\",Real, Title\r/x/y.mp3\r",
         {{"Real, Title", "", "/x/y.mp3"}},
         0},
        {"LF, lone CR and CR LF mixed in one list, a last line with no end",
         K::M3u,
         "/m/1.mp3\n/m/2.mp3\r/m/3.mp3\r\n\r\n/m/4.mp3\n\r/m/5.mp3",
         {{"1", "", "/m/1.mp3"},
          {"2", "", "/m/2.mp3"},
          {"3", "", "/m/3.mp3"},
          {"4", "", "/m/4.mp3"},
          {"5", "", "/m/5.mp3"}},
         0},
        {"backslashes, a byte-order mark and a missing file kept",
         K::M3u,
         "\xEF\xBB\xBF"
         "sub\\dir\\Track.MP3\n",
         {{"TRACK", "", "/home/u/Music/lists/sub/dir/Track.MP3"}},
         0},
        {"file URIs decoded, network addresses skipped",
         K::M3u,
         "file:///m/a%20b.mp3\nhttp://radio.example/s\nfile://localhost/m/%E6%AD%8C.ogg\n"
         "https://x.example/a.mp3\nfile://otherhost/m/c.mp3\nFILE:/m/d.mp3\n",
         {{"A B", "", "/m/a b.mp3"},
          {"\xE6\xAD\x8C", "", "/m/\xE6\xAD\x8C.ogg"},
          {"D", "", "/m/d.mp3"}},
         3},
        {"a title for a skipped entry does not pass to the next",
         K::M3u,
         "#EXTINF:1,Radio\n#EXTART:Station\nhttp://r.example/\nlocal.mp3\n",
         {{"LOCAL", "", "/home/u/Music/lists/local.mp3"}},
         1},
        {"pls in the order of its numbers",
         K::Pls,
         "[playlist]\r\nNumberOfEntries=3\r\nFile2=two.mp3\r\nTitle2=Second\r\n"
         "File1=/abs/one.ogg\r\nLength1=10\r\nfile10=ten.wav\r\nTitle3=no file\r\nVersion=2\r\n",
         {{"ONE", "", "/abs/one.ogg"},
          {"Second", "", "/home/u/Music/lists/two.mp3"},
          {"TEN", "", "/home/u/Music/lists/ten.wav"}},
         0},
        {"pls network entries and odd keys",
         K::Pls,
         "[playlist]\nFile1=http://s.example:8000/\nFileX=bad.mp3\nFile-1=neg.mp3\nFile3=ok.mp3\n",
         {{"OK", "", "/home/u/Music/lists/ok.mp3"}},
         1},
        {"legacy code page text",
         K::M3u,
         "#EXTINF:1,\xB8\xE8\n#EXTART:\xB8\xE8\xCA\xD6\n\xB8\xE8.mp3\n",
         {{"\xE6\xAD\x8C", "\xE6\xAD\x8C\xE6\x89\x8B", "/home/u/Music/lists/\xE6\xAD\x8C.mp3"}},
         0},
        {"empty list", K::M3u, "#EXTM3U\n", {}, 0},
    };
    // The legacy text case holds GBK bytes, where B8 E8 must become the UTF-8 bytes E6 AD 8C.
    // Under another code page it would fail for a reason unrelated to the parser, so the test
    // stops here first.
    ASSERT_EQ(cadenzo::mediainfo::legacyCodePage(), 936);
    for (const ListCase& c : cases) {
        const ForeignPlaylist list = ParseForeignPlaylist(c.bytes, c.kind, kListFolder);
        // Compares whole rows in order, so a misplaced row fails as well as a wrong field.
        EXPECT_EQ(list.entries, c.rows) << c.name;
        EXPECT_EQ(list.skippedNetworkEntries, c.skipped) << c.name;
    }
}

TEST(ForeignPlaylist, KindComesFromTheExtension) {
    EXPECT_EQ(ForeignPlaylistKindOf("/a/b.m3u"), ForeignPlaylistKind::M3u);
    EXPECT_EQ(ForeignPlaylistKindOf("/a/b.M3U8"), ForeignPlaylistKind::M3u);
    EXPECT_EQ(ForeignPlaylistKindOf("/a/b.Pls"), ForeignPlaylistKind::Pls);
    EXPECT_EQ(ForeignPlaylistKindOf("/a/b.lst"), std::nullopt);
    // Only the last part of the path is looked at; an extension on a folder does not count.
    EXPECT_EQ(ForeignPlaylistKindOf("/a.m3u/b"), std::nullopt);
}

TEST(ForeignPlaylist, AWrittenM3u8ReadsBackEqual) {
    // Each row holds something that could upset the reading back: a comma in a title, an empty
    // artist, and a file name starting with #, which is no comment because its line starts with a
    // slash.
    const std::vector<PlaylistEntry> rows = {
        {"Title, with comma", "Artist", "/m/one.mp3"},
        {"NO ARTIST", "", "/m/sub dir/two.ogg"},
        {"\xE6\xAD\x8C|pipe", "\"quoted\"", "/m/#hash.wav"},
    };
    const std::string text = M3u8Text(rows);
    // The text starts directly with the header, with no byte-order mark before it.
    EXPECT_EQ(text.substr(0, 8), "#EXTM3U\n");
    EXPECT_NE(text.find("#EXTINF:-1,Title, with comma\n#EXTART:Artist\n/m/one.mp3\n"),
              std::string::npos);
    // The paths are absolute, so the unrelated folder passed here must leave them unchanged.
    EXPECT_EQ(ParseForeignPlaylist(text, ForeignPlaylistKind::M3u, "/elsewhere").entries, rows);
}

TEST(ForeignPlaylist, LineBreaksInsideTextsBecomeSpaces) {
    // Left in place, a break would end the directive's line and the rest would be read as a path
    // of its own. CR and LF are replaced one for one, so "C\r\nD" gets two spaces and "A\nB" one.
    const std::string text = M3u8Text({{"A\nB", "C\r\nD", "/m/x.mp3"}});
    EXPECT_EQ(text, "#EXTM3U\n#EXTINF:-1,A B\n#EXTART:C  D\n/m/x.mp3\n");
}

} // namespace
