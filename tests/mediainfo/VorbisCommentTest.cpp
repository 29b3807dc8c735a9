// The comment list shared by the Ogg Vorbis, FLAC and Ogg Opus readers. The
// rules themselves are shown through the Ogg Vorbis reader
// (OggVorbisInfoTest); here, the list as a unit: where it is read from, where
// it stops, and a reused instance.
#include "mediainfo/VorbisComment.h"

#include "MediaBytes.h"
#include "mediainfo/SourceWindow.h"

#include <gtest/gtest.h>

using namespace cadenzo::mediainfo;
using namespace cadenzo::mediainfo::testbytes;

namespace {

TEST(VorbisComment, ReadsAListAtAPosition) {
    Bytes bytes = {'x', 'y', 'z'};
    const Bytes list =
        commentList("vendor", {"TITLE=t", "PERFORMER=p", "DESCRIPTION=d", "TRACKNUMBER=300"});
    bytes.insert(bytes.end(), list.begin(), list.end());
    MemorySource source(bytes);
    TVorbisComment c;
    c.Read(source, 3);
    EXPECT_EQ(c.Vendor(), "vendor");
    EXPECT_EQ(c.Title(), "t");
    EXPECT_EQ(c.Artist(), "p");
    EXPECT_EQ(c.Comment(), "d");
    EXPECT_EQ(c.Track(), 44);

    // A later read starts afresh.
    const Bytes other = commentList("", {"ALBUM=a"});
    MemorySource otherSource(other);
    c.Read(otherSource, 0);
    EXPECT_EQ(c.Title(), "");
    EXPECT_EQ(c.Artist(), "");
    EXPECT_EQ(c.Track(), 0);
    EXPECT_EQ(c.Album(), "a");
    EXPECT_EQ(c.Vendor(), "");
}

TEST(VorbisComment, AWindowEndsTheList) {
    // The list claims three comments; the window holds the first whole and
    // the second in part, and the bytes after it are never taken.
    const Bytes list = commentList("v", {"TITLE=first", "ARTIST=second", "ALBUM=third"});
    const int64_t secondEnds = 4 + 1 + 4 + (4 + 11) + (4 + 13);
    struct Case {
        int64_t length;
        const char* artist;
    };
    const Case cases[] = {{secondEnds, "second"}, {secondEnds - 3, "sec"}, {secondEnds - 13, ""}};
    for (const Case& c : cases) {
        MemorySource whole(list);
        SourceWindow window(whole, 0, c.length);
        TVorbisComment comments;
        comments.Read(window, 0);
        EXPECT_EQ(comments.Title(), "first");
        EXPECT_EQ(comments.Artist(), c.artist) << c.length;
        EXPECT_EQ(comments.Album(), "");
    }
}

TEST(VorbisComment, WindowsAreClippedToTheirSource) {
    const Bytes bytes = {1, 2, 3, 4, 5, 6};
    MemorySource source(bytes);
    struct Case {
        int64_t start, length, size;
    };
    const Case cases[] = {{0, 6, 6},  {2, 2, 2},  {4, 100, 2}, {6, 5, 0},
                          {10, 5, 0}, {-3, 4, 4}, {1, -1, 0}};
    for (const Case& c : cases) {
        SourceWindow w(source, c.start, c.length);
        EXPECT_EQ(w.size(), c.size) << c.start << "+" << c.length;
        uint8_t out[8] = {};
        EXPECT_EQ(w.readAt(0, out, sizeof out), size_t(c.size));
        EXPECT_EQ(w.readAt(c.size, out, 1), 0u);
        EXPECT_EQ(w.readAt(-1, out, 1), 0u);
    }
    SourceWindow w(source, 2, 3);
    uint8_t out[4] = {};
    EXPECT_EQ(w.readAt(1, out, 4), 2u);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], 5);
}

} // namespace

namespace {

// The loudness comments in any letter case; a malformed one, or one cut by
// the comment buffer or by the end of the source, is no figure and leaves
// what an earlier one set.
TEST(VorbisComment, LoudnessComments) {
    // Malformed whole; its first 250 bytes alone would read as -2 dB.
    const std::string longGain = "REPLAYGAIN_ALBUM_GAIN=-2." + std::string(240, '0') + " dBx";
    const Bytes list = commentList(
        "vendor", {"replaygain_track_gain=-6.50 dB", "REPLAYGAIN_TRACK_PEAK=0.98", "TITLE=t",
                   "Replaygain_Album_Gain=-3.00 dB", longGain, "REPLAYGAIN_ALBUM_PEAK=junk",
                   "R128_TRACK_GAIN=-512", "r128_album_gain=99999", "REPLAYGAIN_TRACK_PEAK=0.5"});
    MemorySource source(list);
    TVorbisComment c;
    c.Read(source, 0);
    EXPECT_EQ(c.ReplayGain().TrackGainDb, -6.5);
    EXPECT_EQ(c.ReplayGain().TrackPeak, 0.5);
    EXPECT_EQ(c.ReplayGain().AlbumGainDb, -3.0) << "the cut comment is not taken";
    EXPECT_FALSE(c.ReplayGain().AlbumPeak);
    EXPECT_EQ(c.R128TrackGainDb(), 3.0);
    EXPECT_FALSE(c.R128AlbumGainDb());
    EXPECT_EQ(c.Title(), "t");

    // Cut by the end of the source: "-6.5 " of "-6.5 dBx" would read as a gain.
    const Bytes whole = commentList("v", {"REPLAYGAIN_TRACK_GAIN=-6.5 dBx"});
    const Bytes cut(whole.begin(), whole.end() - 3);
    MemorySource cutSource(cut);
    c.Read(cutSource, 0);
    EXPECT_TRUE(c.ReplayGain().Empty());

    const Bytes none = commentList("v", {"TITLE=x"});
    MemorySource noneSource(none);
    c.Read(noneSource, 0);
    EXPECT_TRUE(c.ReplayGain().Empty()) << "each read starts afresh";
    EXPECT_FALSE(c.R128TrackGainDb());
}

} // namespace
