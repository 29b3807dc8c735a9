// Which entries of a folder the add-folder command takes.

#include "playlist/FolderScan.h"

#include "FileTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace cadenzo::playlist;
using cadenzo::testing::TempFolder;
using cadenzo::testing::writeFile;

namespace {

// Only the text after the last dot counts, and its case must match: x.MP3.mp3 passes on its final
// .mp3, although .MP3 alone is refused.
TEST(IsAudioExtension, TakesTheAudioExtensionsExactly) {
    for (const char* name : {"a.mp1", "a.mp2", "a.mp3", "a.ogg", "a.oga", "a.wav", "a.wma",
                             "x.MP3.mp3", "a.flac", "a.opus", "a.m4a", "a.m4b"}) {
        EXPECT_TRUE(IsAudioExtension(name)) << name;
    }
    // Near misses are refused as well: a longer or shorter ending (a.mp33, a.m4), a bare mp3 with
    // no dot, nothing after the dot, and a trailing space.
    for (const char* name : {"SONG.MP3", "a.Mp3", "a.mp3.txt", "a.mp4", "a.FLAC", "a.Opus", "a.M4A",
                             "a.OGA", "a.m4", "mp3", "a.", "a.mp33", "a .mp3 "}) {
        EXPECT_FALSE(IsAudioExtension(name)) << name;
    }
}

TEST(AudioFilesInFolder, KeepsOnlyVisibleAudioFilesOfTheFolderItself) {
    TempFolder folder;
    // song.mp3 and SONG.MP3 must be two files, so the test needs a file system that tells letter
    // case apart; otherwise the count checked below would be one lower.
    for (const char* name :
         {"song.mp3", "SONG.MP3", "b.ogg", "c.wav", "notes.txt", ".hidden.mp3"}) {
        writeFile(folder.file(name), "x");
    }
    // An audio name is not enough, the kind of entry decides: this folder is neither listed nor
    // entered, so inner.mp3 must not appear.
    ASSERT_EQ(mkdir(folder.file("sub.mp3").c_str(), 0700), 0);
    writeFile(folder.file("sub.mp3/inner.mp3"), "x");
    ASSERT_EQ(mkfifo(folder.file("pipe.mp3").c_str(), 0600), 0);
    // Relative targets resolve from the folder holding the link. link.mp3 therefore reaches a
    // regular file and is kept, while the links to a folder and to nothing are dropped.
    ASSERT_EQ(symlink("song.mp3", folder.file("link.mp3").c_str()), 0);
    ASSERT_EQ(symlink("sub.mp3", folder.file("dirlink.mp3").c_str()), 0);
    ASSERT_EQ(symlink("missing.mp3", folder.file("dangling.mp3").c_str()), 0);

    // Counts the calls of the callback, which come for refused entries too: six files, one folder,
    // one pipe and three links make 11, and the two dot entries bring it to 13. inner.mp3 adds
    // none.
    int served = 0;
    // The folder given with a trailing slash gives the same paths.
    std::vector<std::string> files = AudioFilesInFolder(folder.path() + "/", [&served] {
        ++served;
        return false;
    });
    // The scan returns files in listing order, which the file system chooses, so they are sorted
    // before the comparison.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{folder.file("b.ogg"), folder.file("c.wav"),
                                               folder.file("link.mp3"), folder.file("song.mp3")}));
    // Every entry counts, "." and ".." included: 13 names in all.
    EXPECT_EQ(served, 13);
}

// A path with a line break could not be written back to a playlist file, so
// neither way of adding a folder takes it.
TEST(FolderScan, SkipsNamesAndFoldersWithLineBreaks) {
    TempFolder folder;
    for (const char* name : {"keep.mp3", "two\nlines.mp3", "cr\r.mp3"}) {
        writeFile(folder.file(name), "x");
    }
    // Both folders hold a file with a plain name, so only the line break in the folder's part of
    // the path can keep inner.mp3 out.
    for (const char* sub : {"sub\nfolder", "plain"}) {
        ASSERT_EQ(mkdir(folder.file(sub).c_str(), 0700), 0);
        writeFile(folder.file(sub) + "/inner.mp3", "x");
    }
    EXPECT_EQ(AudioFilesInFolder(folder.path(), {}),
              std::vector<std::string>{folder.file("keep.mp3")});
    // The walk enters plain, which the flat scan above does not. Its result needs no sorting here,
    // since keep.mp3 comes before plain in natural order.
    EXPECT_EQ(AudioFilesUnderFolder(folder.path()),
              (std::vector<std::string>{folder.file("keep.mp3"), folder.file("plain/inner.mp3")}));
    // A chosen or dropped folder whose own path holds one gives nothing.
    EXPECT_TRUE(AudioFilesInFolder(folder.file("sub\nfolder"), {}).empty());
    EXPECT_TRUE(AudioFilesUnderFolder(folder.file("sub\nfolder")).empty());
}

TEST(AudioFilesInFolder, KeepsTheOrderTheFolderIsListedIn) {
    TempFolder folder;
    for (int i = 0; i < 20; ++i) {
        writeFile(folder.file("t" + std::to_string(i) + ".mp3"), "x");
    }
    std::vector<std::string> listed;
    // The expected order is whatever the system lists, not t0 to t19. Nothing has to be filtered
    // out, as the iterator leaves out the dot entries and the other names are all audio files.
    for (const auto& item : std::filesystem::directory_iterator(folder.path())) {
        listed.push_back(item.path().string());
    }
    EXPECT_EQ(AudioFilesInFolder(folder.path(), {}), listed);
    EXPECT_TRUE(AudioFilesInFolder(folder.file("missing"), {}).empty());
}

} // namespace

// What a dropped folder brings: the walk of a folder and its subfolders.
namespace {

TEST(NaturalLess, NumbersByValueLettersWithoutCase) {
    struct Case {
        const char* a;
        const char* b; // a comes before b
    };
    // Digit runs compare as numbers and plain bytes only break a full tie: in a07b and a7c, 07
    // equals 7, so b before c decides. The 20-digit pair exceeds 64 bits, so values must not be
    // compared through a machine integer.
    const Case cases[] = {
        {"track2.mp3", "track10.mp3"},
        {"track9", "track10"},
        {"t01", "t1"}, // equal values: plain bytes decide
        {"a07b", "a7c"},
        {"Alpha", "beta"},
        {"BETA", "beta"},
        {"a", "ab"},
        {"2 x", "10 x"},
        {"track", "track1"},
        {"song 1.mp3", "song 1b.mp3"},
        {"x99999999999999999998", "x99999999999999999999"},
        {"\xE4\xBD\xA0", "\xE5\xA5\xBD"}, // bytes above 0x7F by value
    };
    // Each pair is tried both ways round, and a name against itself, because sorting needs a
    // strict order: two names must never both come before each other.
    for (const Case& c : cases) {
        EXPECT_TRUE(NaturalLess(c.a, c.b)) << c.a << " < " << c.b;
        EXPECT_FALSE(NaturalLess(c.b, c.a)) << c.b << " !< " << c.a;
    }
    EXPECT_FALSE(NaturalLess("same", "same"));
}

// A folder laid out from lines: "d:name" a folder, "f:name" a file,
// "l:name>target" a symbolic link, "p:name" a named pipe.
void Lay(const std::string& root, const std::vector<std::string>& layout) {
    // Lines are carried out in order, so a folder's line must stand before the lines of what it
    // holds.
    for (const std::string& line : layout) {
        const std::string spec = line.substr(2);
        // Without a '>' the search gives npos and the whole text is the name.
        // "l:link.mp3>real/a.mp3" makes link.mp3, with real/a.mp3 as its target.
        const std::string path = root + "/" + spec.substr(0, spec.find('>'));
        switch (line[0]) {
        case 'd':
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << line;
            break;
        case 'f':
            writeFile(path, "x");
            break;
        case 'l':
            // The target is written as given and need not exist, which is how a layout makes
            // dangling links.
            ASSERT_EQ(symlink(spec.substr(spec.find('>') + 1).c_str(), path.c_str()), 0) << line;
            break;
        case 'p':
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << line;
            break;
        default:
            FAIL() << line;
        }
    }
}

TEST(AudioFilesUnderFolder, WalksDepthFirstInNaturalOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> layout;
        std::vector<std::string> found; // relative to the dropped folder
    };
    // Files and subfolders are ordered together by name at each level. Inside b the names are c,
    // x.mp3 and z.mp3, so b/c/y.mp3 comes first. Following the links loop or up would lead the
    // walk back into folders already seen or out of the dropped one.
    const Case cases[] = {
        {"natural order, letter case ignored",
         {"f:track10.mp3", "f:track2.mp3", "f:Track1.mp3", "f:b.ogg", "f:A.wav"},
         {"A.wav", "b.ogg", "Track1.mp3", "track2.mp3", "track10.mp3"}},
        {"subfolders in their place among the files, depth first",
         {"f:a.mp3", "d:b", "f:b/z.mp3", "f:b/x.mp3", "d:b/c", "f:b/c/y.mp3", "f:c.mp3", "d:disc10",
          "f:disc10/1.mp3", "d:disc9", "f:disc9/1.mp3"},
         {"a.mp3", "b/c/y.mp3", "b/x.mp3", "b/z.mp3", "c.mp3", "disc9/1.mp3", "disc10/1.mp3"}},
        {"hidden files and folders at every depth",
         {"f:.h.mp3", "d:.git", "f:.git/a.mp3", "d:v", "f:v/.x.mp3", "f:v/ok.mp3", "d:v/.d",
          "f:v/.d/in.mp3"},
         {"v/ok.mp3"}},
        {"the folder scan's extensions, letter case and all",
         {"f:a.MP3", "f:b.Mp3", "f:c.mp3", "f:d.OGG", "f:e.wav", "f:f.flac", "f:g.mp1", "f:h.mp2",
          "f:i.wma", "f:j.txt", "f:mp3", "f:k.opus", "f:l.m4a", "f:m.m4b", "f:n.FLAC", "f:o.mp4",
          "f:p.oga", "f:q.OGA"},
         {"c.mp3", "e.wav", "f.flac", "g.mp1", "h.mp2", "i.wma", "k.opus", "l.m4a", "m.m4b",
          "p.oga"}},
        {"links to folders are not followed, links to files are",
         {"d:real", "f:real/a.mp3", "l:linked>real", "l:link.mp3>real/a.mp3",
          "l:dangling.mp3>missing.mp3", "l:loop>.", "l:up>.."},
         {"link.mp3", "real/a.mp3"}},
        {"no pipe is taken, a folder with an audio name is entered",
         {"p:pipe.mp3", "d:sub.mp3", "f:sub.mp3/in.mp3", "d:empty"},
         {"sub.mp3/in.mp3"}},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        Lay(folder.path(), c.layout);
        std::vector<std::string> expected;
        for (const std::string& name : c.found) {
            expected.push_back(folder.file(name));
        }
        std::vector<std::string> found;
        // A pipe that were opened would hold the walk forever.
        ASSERT_TRUE(cadenzo::testing::returnsWithin([&] {
            found = AudioFilesUnderFolder(folder.path());
        })) << c.what;
        // Compared unsorted, because the order itself is under test.
        EXPECT_EQ(found, expected) << c.what;
    }
}

TEST(AudioFilesUnderFolder, TheDroppedFolderItselfMayBeALinkOrEndInASlash) {
    TempFolder folder;
    Lay(folder.path(), {"d:music", "f:music/a.mp3", "l:shortcut>music"});
    // A link is followed when it is the starting folder, unlike links met inside the walk, and the
    // paths found keep the link's name instead of its target's.
    EXPECT_EQ(AudioFilesUnderFolder(folder.file("shortcut")),
              std::vector<std::string>{folder.file("shortcut/a.mp3")});
    EXPECT_EQ(AudioFilesUnderFolder(folder.file("music/")),
              std::vector<std::string>{folder.file("music/a.mp3")});
    EXPECT_TRUE(AudioFilesUnderFolder(folder.file("missing")).empty());
    // A file given in place of a folder yields nothing, not even itself.
    EXPECT_TRUE(AudioFilesUnderFolder(folder.file("music/a.mp3")).empty());
}

TEST(WalkAudioFiles, PaceIsAskedAfterEveryEntryAndCanEndTheWalk) {
    TempFolder folder;
    Lay(folder.path(), {"f:1.mp3", "f:2.txt", "d:sub", "f:sub/3.mp3", "f:4.mp3"});
    // Entries looked at: . .. 1.mp3 2.txt sub 4.mp3 in the folder, . .. 3.mp3
    // in sub, and one more after each of the three files found.
    int paced = 0;
    std::vector<std::string> found;
    const auto collect = [&found](const std::string& path) { found.push_back(path); };
    // The pace callback returns true to stop. Here it never does, so the walk finishes and returns
    // true.
    EXPECT_TRUE(WalkAudioFiles(folder.path(), collect, [&paced] {
        ++paced;
        return false;
    }));
    EXPECT_EQ(found.size(), 3u);
    EXPECT_EQ(paced, 6 + 3 + 3);

    // Asked to stop right after the first file found: nothing further.
    found.clear();
    // found stays empty while the top folder is being listed, so the walk goes on. Once 1.mp3,
    // first in natural order, is collected, the next question ends it, and the walk returns false
    // without reaching 4.mp3 or sub.
    EXPECT_FALSE(WalkAudioFiles(folder.path(), collect, [&found] { return !found.empty(); }));
    EXPECT_EQ(found, std::vector<std::string>{folder.file("1.mp3")});
}

} // namespace
