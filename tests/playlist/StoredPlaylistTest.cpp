// The stored playlist: its bytes, the line ends it reads, loading it into the
// model while the windows keep being served, and writes that fail.

#include "playlist/StoredPlaylist.h"

#include "FileTestSupport.h"
#include "platform/ScriptedDialogs.h"
#include "playlist/ListFileRows.h"
#include "playlist/MediaInfo.h"

#include <QMetaObject>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace cadenzo::playlist;
using cadenzo::testing::readFile;
using cadenzo::testing::TempFolder;
using cadenzo::testing::writeFile;

namespace {

// Follows a playlist between memory and disk: entries are written as lines, ReadPlaylistLines cuts
// the bytes into lines again, and LoadStoredPlaylist fills a model from them or from a file named
// on the command line. Its result tells which: true when the rows came from the command line,
// false when the stored list was used. Files are compared by their bytes and models by their
// entries, mostly in a temporary folder made for the test. Two tests change the model while it is
// loading, and one writes in a child process so that the write can be made to fail.
std::vector<PlaylistEntry> rowsOf(const PlaylistModel& model) {
    return model.entries();
}

// Sorted because a directory is walked in no fixed order. Tests use the full list of names to show
// that a write leaves no extra file beside the playlist.
std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(StoredPlaylist, WritesCrLfLinesAndReadsThemBack) {
    TempFolder folder;
    const std::string path = folder.file("PL.lst");
    const std::vector<PlaylistEntry> entries = {
        {"SONG", "Artist", "/m/Song.mp3"},
        {"  LEAD", "", "/m/  lead.ogg"},
        {"A|B", "\"Q\"", "/m/a|b.mp3"},
        {"\xE6\xAD\x8C", "\xE6\x89\x8B", "/\xE9\x9F\xB3/x.wma"},
        {"", "", ""},
    };
    ASSERT_TRUE(WritePlaylistFile(path, entries));
    // Only fields holding the separator or starting with a quote are quoted: "Q" gets an outer
    // pair and its own quotes doubled, three on each side. An entirely empty entry still becomes
    // ||, so it is not dropped as a blank line on loading.
    EXPECT_EQ(readFile(path), "SONG|Artist|/m/Song.mp3\r\n"
                              "  LEAD||/m/  lead.ogg\r\n"
                              "\"A|B\"|\"\"\"Q\"\"\"|\"/m/a|b.mp3\"\r\n"
                              "\xE6\xAD\x8C|\xE6\x89\x8B|/\xE9\x9F\xB3/x.wma\r\n"
                              "||\r\n");

    PlaylistModel model;
    EXPECT_FALSE(LoadStoredPlaylist(model, {}, path));
    EXPECT_EQ(rowsOf(model), entries);

    // Saving what was loaded gives the same bytes.
    const std::string before = readFile(path);
    ASSERT_TRUE(SaveStoredPlaylist(model, path));
    EXPECT_EQ(readFile(path), before);
}

TEST(StoredPlaylist, AnEmptyListWritesAnEmptyFile) {
    TempFolder folder;
    const std::string path = folder.file("PL.lst");
    // Old content is put there first, so a save that skipped writing an empty list would leave it
    // behind and be noticed.
    writeFile(path, "OLD|X|/old.mp3\r\n");
    PlaylistModel empty;
    ASSERT_TRUE(SaveStoredPlaylist(empty, path));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(readFile(path), "");
    PlaylistModel model;
    EXPECT_FALSE(LoadStoredPlaylist(model, {}, path));
    EXPECT_EQ(model.count(), 0);
}

TEST(StoredPlaylist, KeepsTheModeOfTheFileItReplaces) {
    TempFolder folder;
    const std::string path = folder.file("PL.lst");
    writeFile(path, "");
    // A replacement that took its mode from the process's umask would usually come out wider, such
    // as 0644 with a umask of 022, and let others read the list.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(WritePlaylistFile(path, {{"A", "B", "C"}}));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask removes the file-type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(folderNames(folder.path()), std::vector<std::string>{"PL.lst"});
}

TEST(ReadPlaylistLines, EndsLinesAtCrLfCrOrLf) {
    TempFolder folder;
    const struct {
        const char* bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        // LF CR is two line ends; an empty line stays a line here.
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"", {}},
        {"\r\n", {""}},
        {"  x  ", {"  x  "}},
    };
    // A line end closes a line and does not open another, so "a\r\nb\r\n" gives two lines and
    // "\r\n" one empty line, while a last line without an end, like d, still counts.
    for (const auto& c : cases) {
        const std::string path = folder.file("list.lst");
        writeFile(path, c.bytes);
        EXPECT_EQ(ReadPlaylistLines(path), c.lines) << testing::PrintToString(c.bytes);
    }
    // A missing file and a folder both read as no lines, with no separate sign of failure.
    EXPECT_TRUE(ReadPlaylistLines(folder.file("missing.lst")).empty());
    EXPECT_TRUE(ReadPlaylistLines(folder.path()).empty());
}

TEST(ReadPlaylistLines, LinesAndLineEndsCutByTheReadPiecesStayWhole) {
    // The file is read 256 KiB at a time: a CR LF whose CR is the last byte
    // of a piece is one line end, and a line longer than a piece is one line.
    constexpr size_t kPiece = 256 * 1024;
    TempFolder folder;
    const std::string path = folder.file("long.lst");
    // With kPiece - 1 letters before it, the CR is the last byte of the first piece and its LF the
    // first byte of the second. Taking each piece's line ends alone would yield an extra empty
    // line here.
    const std::string first(kPiece - 1, 'a');
    const std::string longLine(kPiece + 1000, 'b');
    writeFile(path, first + "\r\n" + longLine + "\rc\nd");
    EXPECT_EQ(ReadPlaylistLines(path), (std::vector<std::string>{first, longLine, "c", "d"}));

    // Line ends at every offset around the piece's end.
    for (size_t cut = kPiece - 3; cut <= kPiece + 1; ++cut) {
        // The first CR stands at offset cut. At kPiece - 2 the CR LF just fits in the first piece,
        // at kPiece - 1 it is split, and at kPiece it opens the second piece. After B, the LF ends
        // that line and the CR LF that follows ends an empty one.
        const std::string head(cut, 'x');
        writeFile(path, head + "\r\nA\rB\n\r\nC");
        EXPECT_EQ(ReadPlaylistLines(path), (std::vector<std::string>{head, "A", "B", "", "C"}))
            << cut;
    }
}

TEST(LoadStoredPlaylist, DropsBlankLinesAndKeepsOthersAsTheyStand) {
    TempFolder folder;
    const std::string path = folder.file("PL.lst");
    // Lines made up only of spaces and control characters are dropped, although ReadPlaylistLines
    // keeps empty ones. Other lines are not trimmed: the outer spaces around A and C stay in their
    // fields. The LF LF CR after F ends that line and two empty ones.
    writeFile(path, "\r\n   \r\n\t\x01\x1f \r\n  A|B|C  \r\nD|E|F\n\n\rG|H|I");
    PlaylistModel model;
    EXPECT_FALSE(LoadStoredPlaylist(model, {}, path));
    EXPECT_EQ(rowsOf(model),
              (std::vector<PlaylistEntry>{{"  A", "B", "C  "}, {"D", "E", "F"}, {"G", "H", "I"}}));

    // Only blank lines: an empty list.
    writeFile(path, "\r\n \r\n\t\r\n");
    PlaylistModel blank;
    LoadStoredPlaylist(blank, {}, path);
    EXPECT_EQ(blank.count(), 0);
}

TEST(LoadStoredPlaylist, MissingFileOrPipeGivesAnEmptyListAtOnce) {
    TempFolder folder;
    PlaylistModel missing;
    EXPECT_FALSE(LoadStoredPlaylist(missing, {}, folder.file("PL.lst")));
    EXPECT_EQ(missing.count(), 0);

    const std::string fifo = folder.file("fifo.lst");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Starts with a line in it, so the empty result must come from the read. The lambdas hold
    // shared pointers by value, so a call still blocked on the pipe after the time limit would not
    // write to a variable that is gone.
    auto lines = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"x"});
    ASSERT_TRUE(
        cadenzo::testing::returnsWithin([fifo, lines] { *lines = ReadPlaylistLines(fifo); }));
    EXPECT_TRUE(lines->empty());
    // Starts at -1, which no row count can be, so 0 shows that the load really finished.
    auto count = std::make_shared<int>(-1);
    ASSERT_TRUE(cadenzo::testing::returnsWithin([fifo, count] {
        PlaylistModel model;
        LoadStoredPlaylist(model, {}, fifo);
        *count = model.count();
    }));
    EXPECT_EQ(*count, 0);
}

TEST(LoadStoredPlaylist, ACommandLineFileReplacesTheStoredList) {
    TempFolder folder;
    const std::string path = folder.file("PL.lst");
    writeFile(path, "A|B|C\r\n");
    const std::string file = std::string(CADENZO_MEDIA_DIR) + "/cbr128-tags.mp3";
    PlaylistModel model;
    // Only the first argument makes a row; the second is ignored, and the stored A|B|C does not
    // appear. The title comes from the file name in upper case, the artist from the file's tag.
    EXPECT_TRUE(LoadStoredPlaylist(model, {file, "/ignored/second.mp3"}, path));
    EXPECT_EQ(rowsOf(model), (std::vector<PlaylistEntry>{{"CBR128-TAGS", "V1 Artist", file}}));
}

TEST(LoadStoredPlaylist, ACommandLineListFileGivesItsEntries) {
    TempFolder folder;
    const std::string stored = folder.file("PL.lst");
    writeFile(stored, "A|B|C\r\n");
    const std::string list = folder.file("mix.pls");
    // File1 has no title, so its name gives ONE; Title3 is kept as written, not upper-cased.
    // Relative paths are taken from the list's own folder, with the backslash read as a slash.
    // File2 is a web address and gives no row, only the count of one in the message.
    writeFile(list, "[playlist]\r\nFile1=one.mp3\r\nFile2=http://radio.example/\r\n"
                    "File3=sub\\two.ogg\r\nTitle3=Two\r\n");
    cadenzo::platform::ScriptedDialogs dialogs;
    // Declared after dialogs, so it is destroyed first and never outlives the object it refers to.
    cadenzo::platform::ScopedDialogs scoped(dialogs);
    PlaylistModel model;
    EXPECT_TRUE(LoadStoredPlaylist(model, {list}, stored));
    EXPECT_EQ(rowsOf(model), (std::vector<PlaylistEntry>{{"ONE", "", folder.file("one.mp3")},
                                                         {"Two", "", folder.file("sub/two.ogg")}}));
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, SkippedAddressesText(1));
}

// A tag's inner line break used to become a line end in PL.lst: the row
// came back as two broken ones.
TEST(StoredPlaylist, ARowMadeFromATagWithLineBreaksComesBackWhole) {
    TempFolder folder;
    std::string bytes = readFile(std::string(CADENZO_MEDIA_DIR) + "/mpeg2-mono.mp3");
    // An ID3v1 tag is the last 128 bytes of a file: "TAG", 30 bytes of title, then the artist at
    // offset 3 + 30 = 33. Each replace swaps three bytes for three, so the length stays 128, and
    // the tag has to be appended at the very end to be found.
    std::string tag(128, '\0');
    tag.replace(0, 3, "TAG");
    tag.replace(33, 3, "A\nB");
    bytes += tag;
    const std::string file = folder.file("song.mp3");
    writeFile(file, bytes);
    const std::string stored = folder.file("PL.lst");

    PlaylistModel saved;
    TMediaInfo mediaInfo;
    saved.append(EntryFromFile(mediaInfo, file));
    // A second row shows that the first one took exactly one line.
    saved.append(PlaylistEntry{"NEXT", "", "/music/next.mp3"});
    ASSERT_TRUE(SaveStoredPlaylist(saved, stored));
    PlaylistModel loaded;
    LoadStoredPlaylist(loaded, {}, stored);
    // The line break in the artist comes back as a space.
    EXPECT_EQ(rowsOf(loaded),
              (std::vector<PlaylistEntry>{{"SONG", "A B", file}, {"NEXT", "", "/music/next.mp3"}}));
}

TEST(LoadStoredPlaylist, ACommandLineFileIsKeptAsAFullPath) {
    TempFolder folder;
    const std::string stored = folder.file("PL.lst");
    writeFile(stored, "STORED||/music/stored.mp3\r\n");
    std::filesystem::create_directories(folder.file("music"));
    // Changes the working folder for the test, since relative arguments are resolved against it.
    // The member before is initialised ahead of the constructor's body, so it holds the old
    // folder. The object is declared after the TempFolder and so destroyed first, which leaves the
    // folder before that is cleaned up.
    struct InFolder {
        explicit InFolder(const std::string& folder) { std::filesystem::current_path(folder); }
        ~InFolder() { std::filesystem::current_path(before); }
        const std::filesystem::path before = std::filesystem::current_path();
    } inFolder(folder.path());
    // Parts that are just "." are dropped, but ".." is kept: if music were a symbolic link,
    // removing "music/.." from the text could name another file. The songs in the temporary folder
    // are never created, so a row does not depend on its file being there.
    const struct {
        std::string argument;
        std::string path;
    } cases[] = {
        {"song.mp3", folder.file("song.mp3")},
        {"./music/./song.mp3", folder.file("music/song.mp3")},
        {"music/../song.mp3", folder.file("music/../song.mp3")},
        {"/full/song.mp3", "/full/song.mp3"},
    };
    for (const auto& c : cases) {
        PlaylistModel model;
        EXPECT_TRUE(LoadStoredPlaylist(model, {c.argument}, stored)) << c.argument;
        ASSERT_EQ(model.count(), 1) << c.argument;
        EXPECT_EQ(model.entry(0).Path, c.path) << c.argument;
        EXPECT_EQ(model.entry(0).Title, "SONG") << c.argument;
    }
}

// A file whose path holds a line break cannot be a row: the user is told
// why, and the stored list is not lost.
TEST(LoadStoredPlaylist, ACommandLineFileWithALineBreakIsRefusedAndTheStoredListLoads) {
    TempFolder folder;
    const std::string stored = folder.file("PL.lst");
    writeFile(stored, "STORED||/music/stored.mp3\r\n");
    for (const std::string name : {"two\nlines.mp3", "cr\r.mp3"}) {
        const std::string file = folder.file(name);
        // The file really exists, so the refusal comes from its path and not from a file that
        // could not be found.
        writeFile(file, "x");
        // A new set of dialogs for each name keeps the expected count at one box.
        cadenzo::platform::ScriptedDialogs dialogs;
        cadenzo::platform::ScopedDialogs scoped(dialogs);
        PlaylistModel model;
        EXPECT_FALSE(LoadStoredPlaylist(model, {file}, stored));
        EXPECT_EQ(rowsOf(model), (std::vector<PlaylistEntry>{{"STORED", "", "/music/stored.mp3"}}));
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].text,
                  "This file was not added: its path holds a line break, which a playlist "
                  "file cannot keep.\r[" +
                      file + "]");
        EXPECT_EQ(dialogs.boxes()[0].caption, "Warning");
    }
}

// Loads `entries` through `load` while a command that changes the list is
// waiting: its row lands where the list had got to when the loader served
// it, and the loader goes on appending after it. Returns that place, -1 when
// the command never ran.
int servedWhileLoading(const std::vector<PlaylistEntry>& entries,
                       const std::function<void(PlaylistModel&)>& load) {
    PlaylistModel model;
    int countWhenServed = -1;
    // The queued call waits in the event queue and runs only if load processes events. If load
    // never does, the call is discarded with model, its context object, and the count stays -1.
    QMetaObject::invokeMethod(
        &model,
        [&] {
            countWhenServed = model.count();
            model.append(PlaylistEntry{"USER", "", "/user.mp3"});
        },
        Qt::QueuedConnection);
    load(model);

    EXPECT_EQ(model.count(), static_cast<int>(entries.size()) + 1);
    // The expectation above does not stop the function, so this keeps a count of -1 or a wrong
    // number of rows from being used as an index below.
    if (countWhenServed < 0 || model.count() != static_cast<int>(entries.size()) + 1) {
        return countWhenServed;
    }
    const auto& rows = model.entries();
    EXPECT_EQ(rows[static_cast<size_t>(countWhenServed)].Title, "USER");
    std::vector<PlaylistEntry> loaded = rows;
    // With the user's row taken out, the rest must equal entries in order. Served at 500, for
    // example, USER sits at 500 and the loader's own row 500 at 501.
    loaded.erase(loaded.begin() + countWhenServed);
    EXPECT_EQ(loaded, entries);
    return countWhenServed;
}

// Long enough that a load has to pause for events before it is done. The number in each title and
// path makes a lost, repeated or swapped row visible.
std::vector<PlaylistEntry> longList() {
    constexpr int kRows = 200000;
    std::vector<PlaylistEntry> entries;
    entries.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        const std::string n = std::to_string(i);
        entries.push_back({"TITLE " + n, "Artist", "/music/folder/title " + n + ".mp3"});
    }
    return entries;
}

TEST(LoadStoredPlaylist, ServesMessagesWhileALongListLoads) {
    TempFolder folder;
    const std::string path = folder.file("PL.lst");
    const std::vector<PlaylistEntry> entries = longList();
    ASSERT_TRUE(WritePlaylistFile(path, entries));
    const int countWhenServed = servedWhileLoading(
        entries, [&](PlaylistModel& model) { LoadStoredPlaylist(model, {}, path); });
    // Above 0 means some rows were already in when the command ran; below the size means the
    // loader still had rows to add.
    EXPECT_GT(countWhenServed, 0);
    EXPECT_LT(countWhenServed, static_cast<int>(entries.size()));
}

// Another player's list named on the command line is loaded the same way;
// the windows are also served while its file is read, before its first row.
TEST(LoadStoredPlaylist, ServesMessagesWhileALongCommandLineListLoads) {
    TempFolder folder;
    const std::string stored = folder.file("PL.lst");
    writeFile(stored, "A|B|C\r\n");
    const std::string list = folder.file("long.m3u8");
    const std::vector<PlaylistEntry> entries = longList();
    writeFile(list, M3u8Text(entries));
    const int countWhenServed = servedWhileLoading(
        entries, [&](PlaylistModel& model) { LoadStoredPlaylist(model, {list}, stored); });
    // Zero is accepted here because the command may run before the first row is added; -1, for a
    // command that never ran, still fails.
    EXPECT_GE(countWhenServed, 0);
    EXPECT_LT(countWhenServed, static_cast<int>(entries.size()));
}

// Writes in a child process whose file-size limit stops the write part-way,
// as a full disk would; the child reports whether the write said it failed.
bool failedWriteInChild(const std::string& path, const std::vector<PlaylistEntry>& entries,
                        rlim_t sizeLimit) {
    // A child is used because the limit applies to a whole process, and a lowered hard limit
    // cannot be raised again without privileges, so it would hamper every later test.
    const pid_t child = fork();
    if (child == 0) {
        // By default this signal kills a process that writes past its limit. Ignored, the write
        // fails with an error instead, which WritePlaylistFile can report.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{sizeLimit, sizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The exit code is 0 when the write reported failure. _exit skips the exit handlers and
        // buffered output copied from the parent, which would otherwise run or be printed twice.
        _exit(WritePlaylistFile(path, entries) ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal also gives false, so false alone does not prove that the write
    // succeeded.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(WritePlaylistFile, AWriteThatFailsPartWayLeavesTheOldFileWhole) {
    TempFolder folder;
    const std::string path = folder.file("PL.lst");
    const std::vector<PlaylistEntry> old = {{"OLD", "ONE", "/old/one.mp3"},
                                            {"OLD", "TWO", "/old/two.mp3"}};
    ASSERT_TRUE(WritePlaylistFile(path, old));
    const std::string oldBytes = readFile(path);

    std::vector<PlaylistEntry> longer;
    // Even the shortest of these lines takes 19 bytes with its line end, so 1000 of them go far
    // beyond the 4096-byte limit.
    for (int i = 0; i < 1000; ++i) {
        longer.push_back({"NEW " + std::to_string(i), "", "/new/" + std::to_string(i) + ".mp3"});
    }
    const std::string newBytes = PlaylistFileText(longer);
    // Checked first, because a text that fitted the limit would be written in full and the failure
    // never tried.
    ASSERT_GT(newBytes.size(), 4096u);
    EXPECT_TRUE(failedWriteInChild(path, longer, 4096));
    EXPECT_EQ(readFile(path), oldBytes);
    // No temporary file is left behind.
    EXPECT_EQ(folderNames(folder.path()), std::vector<std::string>{"PL.lst"});

    // The same write without the limit goes through.
    EXPECT_FALSE(failedWriteInChild(path, longer, RLIM_INFINITY));
    // The bytes are compared as well, since the helper's false could also come from a child that
    // crashed.
    EXPECT_EQ(readFile(path), newBytes);
}

TEST(WritePlaylistFile, RefusesAFolderThatIsNotThere) {
    TempFolder folder;
    const std::string notAFolder = folder.file("file");
    writeFile(notAFolder, "x");
    // The parent here is a regular file, and in the next call a folder that does not exist; that
    // one must fail even for an empty list.
    EXPECT_FALSE(WritePlaylistFile(notAFolder + "/PL.lst", {{"A", "B", "C"}}));
    EXPECT_FALSE(WritePlaylistFile(folder.file("none/PL.lst"), {}));
    EXPECT_EQ(readFile(notAFolder), "x");
}

} // namespace
