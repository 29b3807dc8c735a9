// Rows made from real files (tests/data/media, made by make-fixtures.sh):
// the artist each kind of file gives, and files that are not files.

#include "playlist/MediaInfo.h"

#include "FileTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace cadenzo::playlist;
using cadenzo::testing::TempFolder;

namespace {

std::string media(const std::string& name) {
    return std::string(CADENZO_MEDIA_DIR) + "/" + name;
}

TEST(ReadArtist, TakesTheArtistByExtension) {
    TempFolder folder;
    // The same bytes under other names: the extension alone picks the reader.
    const std::string upperMp3 = folder.file("UPPER.MP3");
    const std::string mp3AsMp2 = folder.file("tagged.mp2");
    const std::string mp3AsWav = folder.file("tagged.wav");
    const std::string oggAsMp3 = folder.file("ogg.mp3");
    // Ogg Opus and Ogg FLAC named as Ogg Vorbis often is.
    const std::string opusAsOgg = folder.file("opus.ogg");
    const std::string opusAsOga = folder.file("opus.OGA");
    std::filesystem::copy_file(media("opus-tags.opus"), opusAsOgg);
    std::filesystem::copy_file(media("opus-tags.opus"), opusAsOga);
    for (const auto& copy : {upperMp3, mp3AsMp2, mp3AsWav}) {
        std::filesystem::copy_file(media("cbr128-tags.mp3"), copy);
    }
    std::filesystem::copy_file(media("ogg-tags.ogg"), oggAsMp3);

    const struct {
        std::string path;
        std::string extension;
        std::string artist;
    } cases[] = {
        // ID3v1 says "V1 Artist", ID3v2 "Tone Maker": ID3v1 wins.
        {media("cbr128-tags.mp3"), ".mp3", "V1 Artist"},
        {upperMp3, ".MP3", "V1 Artist"},
        // ID3v2 only.
        {media("vbr-xing.mp3"), ".mp3", "Tone Maker"},
        // No tag at all.
        {media("mpeg2-mono.mp3"), ".mp3", ""},
        // GBK bytes in ID3v1 come out as UTF-8.
        {media("gbk-id3v1.mp3"), ".mp3", "\xE6\xAD\x8C\xE6\x89\x8B"},
        // Tags but no MPEG audio: no artist.
        {media("not-audio.mp3"), ".mp3", ""},
        {oggAsMp3, ".mp3", ""},
        {media("ogg-tags.ogg"), ".ogg", "Tone Maker"},
        {media("ogg-tags.ogg"), ".OGG", "Tone Maker"},
        {media("utf8-title.ogg"), ".ogg", ""},
        {media("ogg-tags.ogg"), ".oga", "Tone Maker"},
        {opusAsOgg, ".ogg", "Tone Maker"},
        {opusAsOga, ".OGA", "Tone Maker"},
        {media("flac-in-ogg.ogg"), ".ogg", "Tone Maker"},
        {media("wmav2-tags.wma"), ".wma", "Tone Maker"},
        {media("flac-tags.flac"), ".flac", "Tone Maker"},
        {media("flac-tags.flac"), ".FLAC", "Tone Maker"},
        {media("flac-id3v2.flac"), ".flac", ""},
        {media("opus-tags.opus"), ".opus", "Tone Maker"},
        {media("aac-lc-stereo-44k-tags.m4a"), ".m4a", "Tone Maker"},
        {media("aac-lc-stereo-44k-tags.m4a"), ".M4B", "Tone Maker"},
        {media("alac-16-stereo-44k-cover.m4b"), ".m4b", ""},
        // A reader given another format's bytes: no artist.
        {media("ogg-tags.ogg"), ".opus", ""},
        {media("flac-tags.flac"), ".m4a", ""},
        // Other extensions never get an artist, whatever the file holds.
        {mp3AsMp2, ".mp2", ""},
        {mp3AsWav, ".wav", ""},
        {media("pcm16-stereo-48k.wav"), ".wav", ""},
        // Missing files: the Ogg reader's open failure is no artist either.
        {folder.file("missing.mp3"), ".mp3", ""},
        {folder.file("missing.ogg"), ".ogg", ""},
        {folder.file("missing.oga"), ".oga", ""},
        {folder.file("missing.wma"), ".wma", ""},
        {folder.file("missing.flac"), ".flac", ""},
    };
    TMediaInfo mediaInfo;
    for (const auto& c : cases) {
        EXPECT_EQ(mediaInfo.ReadArtist(c.path, c.extension), c.artist)
            << c.path << " as " << c.extension;
    }
}

TEST(EntryFromFile, MakesRowsOfABatch) {
    // The second file has no tag: nothing of the first may stay behind.
    TMediaInfo mediaInfo;
    const PlaylistEntry first = EntryFromFile(mediaInfo, media("cbr128-tags.mp3"));
    const PlaylistEntry second = EntryFromFile(mediaInfo, media("mpeg2-mono.mp3"));
    EXPECT_EQ(first, (PlaylistEntry{"CBR128-TAGS", "V1 Artist", media("cbr128-tags.mp3")}));
    EXPECT_EQ(second, (PlaylistEntry{"MPEG2-MONO", "", media("mpeg2-mono.mp3")}));
    // No check that the file exists.
    EXPECT_EQ(EntryFromFile(mediaInfo, "/no/such/Song.mp3"),
              (PlaylistEntry{"SONG", "", "/no/such/Song.mp3"}));
}

// A line break kept in a title or an artist would split the row's line in a
// playlist file in two.
TEST(EntryFromFile, LineBreaksInTitleAndArtistBecomeSpaces) {
    TempFolder folder;
    // An untagged MP3 with an ID3v1 tag whose artist holds CR, LF and CR LF.
    std::string bytes = cadenzo::testing::readFile(media("mpeg2-mono.mp3"));
    std::string tag(128, '\0');
    tag.replace(0, 3, "TAG");
    const std::string artist = "A\nB\rC\r\nD";
    tag.replace(33, artist.size(), artist);
    bytes += tag;
    const std::string file = folder.file("two\nlines\r.mp3");
    cadenzo::testing::writeFile(file, bytes);

    TMediaInfo mediaInfo;
    const PlaylistEntry entry = EntryFromFile(mediaInfo, file);
    EXPECT_EQ(entry.Title, "TWO LINES ");
    EXPECT_EQ(entry.Artist, "A B C  D");
    EXPECT_EQ(entry.Path, file);
}

TEST(EntryFromFile, NeverWaitsOnWhatIsNotAFile) {
    TempFolder folder;
    for (const char* name : {"pipe.mp3", "pipe.ogg", "pipe.wma"}) {
        const std::string fifo = folder.file(name);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        auto entry = std::make_shared<PlaylistEntry>();
        ASSERT_TRUE(cadenzo::testing::returnsWithin([fifo, entry] {
            TMediaInfo mediaInfo;
            *entry = EntryFromFile(mediaInfo, fifo);
        })) << name;
        EXPECT_EQ(entry->Artist, "") << name;
        EXPECT_EQ(entry->Title, "PIPE") << name;
    }
    // A folder named like an audio file.
    const std::string dir = folder.file("folder.mp3");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    TMediaInfo mediaInfo;
    EXPECT_EQ(mediaInfo.ReadArtist(dir, ".mp3"), "");
}

} // namespace
