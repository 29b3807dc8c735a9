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

TEST(IsAudioExtension, TakesTheSixExtensionsExactly) {
    for (const char* name : {"a.mp1", "a.mp2", "a.mp3", "a.ogg", "a.wav", "a.wma", "x.MP3.mp3"}) {
        EXPECT_TRUE(IsAudioExtension(name)) << name;
    }
    for (const char* name :
         {"SONG.MP3", "a.Mp3", "a.mp3.txt", "a.mp4", "a.flac", "mp3", "a.", "a.mp33", "a .mp3 "}) {
        EXPECT_FALSE(IsAudioExtension(name)) << name;
    }
}

TEST(AudioFilesInFolder, KeepsOnlyVisibleAudioFilesOfTheFolderItself) {
    TempFolder folder;
    for (const char* name :
         {"song.mp3", "SONG.MP3", "b.ogg", "c.wav", "notes.txt", ".hidden.mp3"}) {
        writeFile(folder.file(name), "x");
    }
    ASSERT_EQ(mkdir(folder.file("sub.mp3").c_str(), 0700), 0);
    writeFile(folder.file("sub.mp3/inner.mp3"), "x");
    ASSERT_EQ(mkfifo(folder.file("pipe.mp3").c_str(), 0600), 0);
    ASSERT_EQ(symlink("song.mp3", folder.file("link.mp3").c_str()), 0);
    ASSERT_EQ(symlink("sub.mp3", folder.file("dirlink.mp3").c_str()), 0);
    ASSERT_EQ(symlink("missing.mp3", folder.file("dangling.mp3").c_str()), 0);

    int served = 0;
    // The folder given with a trailing slash gives the same paths.
    std::vector<std::string> files = AudioFilesInFolder(folder.path() + "/", [&served] {
        ++served;
        return false;
    });
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{folder.file("b.ogg"), folder.file("c.wav"),
                                               folder.file("link.mp3"), folder.file("song.mp3")}));
    // Every entry counts, "." and ".." included: 13 names in all.
    EXPECT_EQ(served, 13);
}

TEST(AudioFilesInFolder, KeepsTheOrderTheFolderIsListedIn) {
    TempFolder folder;
    for (int i = 0; i < 20; ++i) {
        writeFile(folder.file("t" + std::to_string(i) + ".mp3"), "x");
    }
    std::vector<std::string> listed;
    for (const auto& item : std::filesystem::directory_iterator(folder.path())) {
        listed.push_back(item.path().string());
    }
    EXPECT_EQ(AudioFilesInFolder(folder.path(), {}), listed);
    EXPECT_TRUE(AudioFilesInFolder(folder.file("missing"), {}).empty());
}

} // namespace
