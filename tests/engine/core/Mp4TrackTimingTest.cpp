// The timing of an MP4 track read from its boxes, built here in memory:
// the edit's start, the length it presents (to the media's end when the edit
// reaches its last movie tick), and damaged boxes refused without a read
// past their ends.
#include "decode/Mp4TrackTiming.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace cadenzo::engine;

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& out, uint64_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

void put64(Bytes& out, uint64_t v) {
    put32(out, v >> 32);
    put32(out, v & 0xFFFFFFFFu);
}

Bytes box(const char* type, const Bytes& body, bool largeSize = false) {
    Bytes out;
    if (largeSize) {
        put32(out, 1);
        out.insert(out.end(), type, type + 4);
        put64(out, body.size() + 16);
    } else {
        put32(out, body.size() + 8);
        out.insert(out.end(), type, type + 4);
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// `mvhd` and `mdhd` share this layout.
Bytes header(const char* type, int version, uint32_t scale, uint64_t duration) {
    Bytes body{static_cast<uint8_t>(version), 0, 0, 0};
    if (version == 1) {
        put64(body, 0);
        put64(body, 0);
        put32(body, scale);
        put64(body, duration);
    } else {
        put32(body, 0);
        put32(body, 0);
        put32(body, scale);
        put32(body, duration);
    }
    return box(type, body);
}

Bytes tkhd(uint32_t id) {
    Bytes body{0, 0, 0, 7};
    put32(body, 0);
    put32(body, 0);
    put32(body, id);
    body.resize(84, 0);
    return box("tkhd", body);
}

struct Edit {
    uint64_t duration; // movie ticks
    int64_t mediaTime;
};

Bytes edts(int version, const std::vector<Edit>& edits) {
    Bytes body{static_cast<uint8_t>(version), 0, 0, 0};
    put32(body, edits.size());
    for (const Edit& e : edits) {
        if (version == 1) {
            put64(body, e.duration);
            put64(body, static_cast<uint64_t>(e.mediaTime));
        } else {
            put32(body, e.duration);
            put32(body, static_cast<uint32_t>(e.mediaTime));
        }
        put32(body, 0x00010000);
    }
    return box("edts", box("elst", body));
}

Bytes trak(uint32_t id, const Bytes& edits, uint32_t scale, uint64_t duration, int version = 0) {
    return box("trak", join({tkhd(id), edits,
                             box("mdia", join({header("mdhd", version, scale, duration),
                                               box("hdlr", Bytes(25, 0))}))}));
}

Bytes file(const Bytes& moovBody) {
    return join({box("ftyp", {'M', '4', 'A', ' ', 0, 0, 0, 0}), box("mdat", Bytes(64, 0xAA)),
                 box("moov", moovBody)});
}

struct TimingCase {
    const char* name;
    Bytes bytes;
    uint32_t track;
    bool ok;
    int64_t start;
    int64_t length;
};

TEST(Mp4TrackTiming, ReadsTheEditAgainstTheMedia) {
    const Bytes mvhd1000 = header("mvhd", 0, 1000, 1042);
    const TimingCase cases[] = {
        // 50000 samples at 48 kHz after 1024 of priming: the edit's 1041 ms
        // (49968 samples) falls short of the media by less than a tick (48).
        {"edit to the media's end in milliseconds",
         file(join({mvhd1000, trak(1, edts(0, {{1041, 1024}}), 48000, 51024)})), 1, true, 1024,
         50000},
        // A trimmed file: 500 ms of the 1.5 s presented.
        {"edit ending early", file(join({mvhd1000, trak(1, edts(0, {{500, 1024}}), 44100, 67174)})),
         1, true, 1024, 22050},
        {"edit in the media's own scale",
         file(join({header("mvhd", 0, 44100, 0), trak(1, edts(0, {{66149, 2112}}), 44100, 70000)})),
         1, true, 2112, 66149},
        {"no edit list: the whole media", file(join({mvhd1000, trak(1, {}, 44100, 66150)})), 1,
         true, 0, 66150},
        {"64-bit boxes and sizes",
         file(join({header("mvhd", 1, 1000, 1042),
                    box("trak", join({tkhd(1), edts(1, {{1041, 1024}}),
                                      box("mdia", header("mdhd", 1, 48000, 51024), true)}))})),
         1, true, 1024, 50000},
        {"the track asked for, not the first",
         file(join(
             {mvhd1000, trak(1, {}, 90000, 900000), trak(2, edts(0, {{1000, 0}}), 8000, 8000)})),
         2, true, 0, 8000},
        {"no such track", file(join({mvhd1000, trak(1, {}, 44100, 66150)})), 3, false, 0, 0},
        {"two edits",
         file(join({mvhd1000, trak(1, edts(0, {{500, 0}, {500, 22050}}), 44100, 66150)})), 1, false,
         0, 0},
        {"an empty edit first", file(join({mvhd1000, trak(1, edts(0, {{500, -1}}), 44100, 66150)})),
         1, false, 0, 0},
        {"edit starting past the media",
         file(join({mvhd1000, trak(1, edts(0, {{500, 70000}}), 44100, 66150)})), 1, false, 0, 0},
        {"media of unknown duration", file(join({mvhd1000, trak(1, {}, 44100, 0xFFFFFFFFu)})), 1,
         false, 0, 0},
        {"movie without a time scale",
         file(join({header("mvhd", 0, 0, 0), trak(1, {}, 44100, 66150)})), 1, false, 0, 0},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = memorySource(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
        Mp4TrackTiming timing;
        ASSERT_EQ(readMp4TrackTiming(*source, c.track, timing), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(timing.start, c.start);
        EXPECT_EQ(timing.length, c.length);
    }
}

// Every prefix of a file, and the file with each box's size pointing past
// its parent: refused, never read beyond the bytes there are (the sanitizer
// build checks the reads).
TEST(Mp4TrackTiming, DamagedBoxesAreRefused) {
    const Bytes whole =
        file(join({header("mvhd", 0, 1000, 1042), trak(1, edts(0, {{1041, 1024}}), 48000, 51024)}));
    for (size_t cut = 1; cut < whole.size(); ++cut) {
        Bytes piece(whole.begin(), whole.begin() + static_cast<long>(cut));
        auto source = memorySource(piece.data(), static_cast<int64_t>(piece.size()));
        Mp4TrackTiming timing;
        EXPECT_FALSE(readMp4TrackTiming(*source, 1, timing)) << "cut at " << cut;
    }
    // The size of each box that ends with its parent made one byte larger.
    for (size_t at = 0; at + 8 <= whole.size(); ++at) {
        const std::string type(reinterpret_cast<const char*>(whole.data() + at + 4), 4);
        if (type != "moov" && type != "trak" && type != "mdia" && type != "elst")
            continue;
        Bytes bytes = whole;
        bytes[at + 3] = static_cast<uint8_t>(bytes[at + 3] + 1);
        auto source = memorySource(bytes.data(), static_cast<int64_t>(bytes.size()));
        Mp4TrackTiming timing;
        EXPECT_FALSE(readMp4TrackTiming(*source, 1, timing)) << type;
    }
}

} // namespace
