#include "Mp4Info.h"

#include "AacConfig.h"
#include "Genres.h"
#include "TextCodec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace cadenzo::mediainfo {

namespace {

constexpr uint32_t fourCc(const char (&name)[5]) {
    return (uint32_t(uint8_t(name[0])) << 24) | (uint32_t(uint8_t(name[1])) << 16) |
           (uint32_t(uint8_t(name[2])) << 8) | uint32_t(uint8_t(name[3]));
}

constexpr uint32_t kFtyp = fourCc("ftyp");
constexpr uint32_t kMoov = fourCc("moov");
constexpr uint32_t kMdat = fourCc("mdat");
constexpr uint32_t kFree = fourCc("free");
constexpr uint32_t kSkip = fourCc("skip");
constexpr uint32_t kWide = fourCc("wide");
constexpr uint32_t kPdin = fourCc("pdin");
constexpr uint32_t kMvhd = fourCc("mvhd");
constexpr uint32_t kTrak = fourCc("trak");
constexpr uint32_t kEdts = fourCc("edts");
constexpr uint32_t kElst = fourCc("elst");
constexpr uint32_t kMdia = fourCc("mdia");
constexpr uint32_t kMdhd = fourCc("mdhd");
constexpr uint32_t kHdlr = fourCc("hdlr");
constexpr uint32_t kMinf = fourCc("minf");
constexpr uint32_t kStbl = fourCc("stbl");
constexpr uint32_t kStsd = fourCc("stsd");
constexpr uint32_t kSoun = fourCc("soun");
constexpr uint32_t kMp4a = fourCc("mp4a");
constexpr uint32_t kAlac = fourCc("alac");
constexpr uint32_t kEsds = fourCc("esds");
constexpr uint32_t kWave = fourCc("wave");
constexpr uint32_t kUdta = fourCc("udta");
constexpr uint32_t kMeta = fourCc("meta");
constexpr uint32_t kIlst = fourCc("ilst");
constexpr uint32_t kKeys = fourCc("keys");
constexpr uint32_t kData = fourCc("data");
constexpr uint32_t kName = fourCc("\xA9nam");
constexpr uint32_t kArtist = fourCc("\xA9"
                                    "ART");
constexpr uint32_t kAlbum = fourCc("\xA9"
                                   "alb");
constexpr uint32_t kDay = fourCc("\xA9"
                                 "day");
constexpr uint32_t kGenreText = fourCc("\xA9gen");
constexpr uint32_t kComment = fourCc("\xA9"
                                     "cmt");
constexpr uint32_t kGenreNumber = fourCc("gnre");
constexpr uint32_t kTrackNumber = fourCc("trkn");
constexpr uint32_t kCover = fourCc("covr");
constexpr uint32_t kFreeform = fourCc("----");
constexpr uint32_t kFreeformName = fourCc("name");
constexpr uint32_t kFreeformMean = fourCc("mean");

constexpr int64_t kBoxHeadBytes = 8;
constexpr int64_t kLargeBoxHeadBytes = 16;
constexpr int64_t kFullBoxHeadBytes = 4; // version and flags
constexpr uint32_t kLargeSizeMarker = 1;
constexpr uint32_t kToEndSizeMarker = 0;

// Sound sample entry: 8 bytes of reserved and reference index, then version,
// revision, vendor, channels, sample size, compression id, packet size and
// the 16.16 rate; QuickTime's versions 1 and 2 add fields before the children.
constexpr size_t kSoundEntryBytes = 28;
constexpr size_t kSoundEntryVersionAt = 8;
constexpr size_t kSoundEntryChannelsAt = 16;
constexpr size_t kSoundEntryRateAt = 24;
constexpr int64_t kSoundEntryV1ExtraBytes = 16;
constexpr int64_t kSoundEntryV2ExtraBytes = 36;
constexpr int64_t kSampleDescriptionHeadBytes = 8; // version, flags, entry count

// ALAC's configuration (after its box's version and flags).
constexpr size_t kAlacConfigBytes = 24;
constexpr size_t kAlacBitDepthAt = 5;
constexpr size_t kAlacChannelsAt = 9;
constexpr size_t kAlacSampleRateAt = 20;

// An esds body is a few dozen bytes; more than this is not looked at.
constexpr size_t kMaxEsdsBytes = 256;
constexpr size_t kMovieHeaderBytes = 32; // enough for version 1's figures
constexpr size_t kHandlerBytes = 12;
constexpr size_t kEditEntryV0Bytes = 12;
constexpr size_t kEditEntryV1Bytes = 20;
// Edit lists longer than this are not ones a single plain edit hides in.
constexpr uint32_t kMaxEditEntries = 16;
constexpr uint32_t kUnitMediaRate = 0x00010000; // 1.0 as 16.16

// Item values: a type word and a locale word, then the value.
constexpr int64_t kDataHeadBytes = 8;
constexpr uint32_t kDataTypeUtf16 = 2;
// Each text is looked at through a bounded buffer; longer ones are cut.
constexpr size_t kMaxTextBytes = 250;

// The iTunes encoder's gapless tag, a freeform item of this name: hexadecimal
// fields, the second the priming samples, the fourth the samples played.
constexpr std::string_view kGaplessTagName = "iTunSMPB";
constexpr int kGaplessFields = 4;
// The loudness figures are freeform items of this domain, named
// replaygain_track_gain and so on (any letter case).
constexpr std::string_view kITunesDomain = "com.apple.iTunes";
// Encoders prime with a frame or two; more is not a priming count.
constexpr uint64_t kMaxGaplessPriming = 16384;

// Figures a sound track must stay within.
constexpr uint32_t kMinSampleRate = 7350;
constexpr uint32_t kMaxSampleRate = 384000;
constexpr uint16_t kMaxChannels = 8;

uint64_t loadU64BE(const uint8_t* p) {
    return (uint64_t(loadU32BE(p)) << 32) | loadU32BE(p + 4);
}
uint16_t loadU16BE(const uint8_t* p) {
    return uint16_t((p[0] << 8) | p[1]);
}

struct Box {
    uint32_t type = 0;
    int64_t body = 0; // first byte after the header
    int64_t end = 0;  // one past the last byte

    int64_t bodyBytes() const { return end - body; }
};

// The children of one box (or of the file), read header by header. A child
// that does not fit in what holds it stops the list as damaged; fewer bytes
// left than a header are the list's end (QuickTime ends some lists with a
// zero word).
class BoxList {
public:
    BoxList(ByteSource& source, int64_t begin, int64_t end)
        : source_(source), pos_(begin), end_(end) {}

    bool next(Box& box) {
        if (damaged_ || end_ - pos_ < kBoxHeadBytes) {
            return false;
        }
        uint8_t head[kLargeBoxHeadBytes];
        if (!source_.readExact(pos_, head, kBoxHeadBytes)) {
            return fail();
        }
        uint64_t size = loadU32BE(head);
        int64_t headBytes = kBoxHeadBytes;
        if (size == kLargeSizeMarker) {
            if (end_ - pos_ < kLargeBoxHeadBytes ||
                !source_.readExact(pos_ + kBoxHeadBytes, head + kBoxHeadBytes, 8)) {
                return fail();
            }
            size = loadU64BE(head + kBoxHeadBytes);
            headBytes = kLargeBoxHeadBytes;
        } else if (size == kToEndSizeMarker) {
            size = static_cast<uint64_t>(end_ - pos_);
        }
        // Smaller than its own header would walk in place; larger than the
        // room left would reach outside the parent or the file.
        if (size < static_cast<uint64_t>(headBytes) || size > static_cast<uint64_t>(end_ - pos_)) {
            return fail();
        }
        box.type = loadU32BE(head + 4);
        box.body = pos_ + headBytes;
        box.end = pos_ + static_cast<int64_t>(size);
        pos_ = box.end;
        return true;
    }

    bool damaged() const { return damaged_; }

private:
    bool fail() {
        damaged_ = true;
        return false;
    }

    ByteSource& source_;
    int64_t pos_;
    int64_t end_;
    bool damaged_ = false;
};

// Serves the walk's many small reads from one window of the file, moved to
// where a read falls outside it: the headers of a box's children lie close
// together, so a whole movie box costs a few reads of the file rather than
// one per header.
class WindowedSource final : public ByteSource {
public:
    explicit WindowedSource(ByteSource& inner) : inner_(inner) {}

    int64_t size() const override { return inner_.size(); }

    size_t readAt(int64_t offset, void* dst, size_t count) override {
        if (offset < 0 || offset >= size() || count == 0) {
            return 0;
        }
        if (count > window_.size()) {
            return inner_.readAt(offset, dst, count);
        }
        if (offset < start_ || offset + int64_t(count) > start_ + int64_t(filled_)) {
            start_ = offset;
            filled_ = inner_.readAt(offset, window_.data(), window_.size());
        }
        const size_t n = std::min(count, size_t(start_ + int64_t(filled_) - offset));
        std::memcpy(dst, window_.data() + (offset - start_), n);
        return n;
    }

private:
    static constexpr size_t kWindowBytes = 4096;

    ByteSource& inner_;
    std::array<uint8_t, kWindowBytes> window_;
    int64_t start_ = 0;
    size_t filled_ = 0;
};

// Reads up to `count` bytes of a box's body; how many it delivered.
size_t readBody(ByteSource& source, const Box& box, uint8_t* dst, size_t count) {
    const size_t n =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), box.bodyBytes()));
    return source.readAt(box.body, dst, n) == n ? n : 0;
}

} // namespace

// What the walk found, before it is judged; named so the reader's class can
// take it.
namespace mp4 {

struct SoundTrack {
    bool found = false; // the first track whose handler is "soun"
    uint32_t timescale = 0;
    uint64_t duration = 0;
    bool hasEditList = false;
    int64_t editMediaTime = -1;
    uint64_t editDuration = 0;
    uint32_t entryType = 0;
    uint16_t entryChannels = 0;
    uint32_t entryRate = 0;
    bool hasEsds = false;
    TEsDescriptor esds;
    bool hasAlacConfig = false;
    uint8_t alacBits = 0;
    uint8_t alacChannels = 0;
    uint32_t alacRate = 0;
};

struct Tags {
    std::string title, artist, album, year, genre, comment;
    uint16_t genreCode = 0;
    uint16_t track = 0;
    uint16_t trackTotal = 0;
    bool cover = false;
    bool gapless = false;
    uint64_t gaplessPriming = 0;
    uint64_t gaplessSamples = 0;
    TReplayGain gain;
};

struct Facts {
    bool movie = false;
    int64_t mediaDataBytes = 0;
    bool sawMediaData = false;
    bool movieFirst = false;
    uint32_t movieTimescale = 0;
    uint64_t movieDuration = 0;
    SoundTrack track;
    Tags tags;
};

} // namespace mp4

namespace {

using mp4::Facts;
using mp4::SoundTrack;
using mp4::Tags;

enum class Lookup { Found, Missing, Damaged };

// Walks the boxes down the fixed paths the figures live on. Each level is a
// function of its own, so the depth is that of the code, whatever the file
// nests; any damage met on the way fails the walk.
class Walk {
public:
    Walk(ByteSource& source, Facts& facts) : source_(source), facts_(facts) {}

    bool run() {
        BoxList top(source_, 0, source_.size());
        Box box;
        bool first = true;
        while (top.next(box)) {
            if (first && !isTopLevelStart(box.type)) {
                return false;
            }
            first = false;
            if (box.type == kMoov && !facts_.movie) {
                facts_.movie = true;
                facts_.movieFirst = !facts_.sawMediaData;
                if (!movie(box)) {
                    return false;
                }
            } else if (box.type == kMdat) {
                facts_.sawMediaData = true;
                facts_.mediaDataBytes += box.bodyBytes();
            }
        }
        return !top.damaged() && facts_.movie && facts_.sawMediaData;
    }

private:
    static bool isTopLevelStart(uint32_t type) {
        return type == kFtyp || type == kMoov || type == kMdat || type == kFree || type == kSkip ||
               type == kWide || type == kPdin;
    }

    bool movie(const Box& moov) {
        BoxList list(source_, moov.body, moov.end);
        Box box;
        while (list.next(box)) {
            bool ok = true;
            if (box.type == kMvhd) {
                ok = timeHeader(box, facts_.movieTimescale, facts_.movieDuration);
            } else if (box.type == kTrak && !facts_.track.found) {
                ok = track(box);
            } else if (box.type == kUdta) {
                ok = userData(box);
            } else if (box.type == kMeta) {
                ok = meta(box);
            }
            if (!ok) {
                return false;
            }
        }
        return !list.damaged();
    }

    // The movie and media headers share their layout up to the duration:
    // version, flags and two dates, then the time scale and the duration;
    // version 1 has 64-bit dates and duration, version 0 32-bit ones.
    bool timeHeader(const Box& box, uint32_t& timescale, uint64_t& duration) {
        uint8_t b[kMovieHeaderBytes] = {};
        const size_t got = readBody(source_, box, b, sizeof b);
        if (got < 1) {
            return false;
        }
        if (b[0] == 1) {
            constexpr size_t kScaleAt = 20;
            if (got < kScaleAt + 12) {
                return false;
            }
            timescale = loadU32BE(b + kScaleAt);
            duration = loadU64BE(b + kScaleAt + 4);
        } else {
            constexpr size_t kScaleAt = 12;
            if (got < kScaleAt + 8) {
                return false;
            }
            timescale = loadU32BE(b + kScaleAt);
            duration = loadU32BE(b + kScaleAt + 4);
            if (duration == std::numeric_limits<uint32_t>::max()) {
                duration = 0; // "unknown"
            }
        }
        return true;
    }

    bool track(const Box& trak) {
        SoundTrack t;
        BoxList list(source_, trak.body, trak.end);
        Box box;
        Box mdia{};
        bool hasMdia = false;
        while (list.next(box)) {
            if (box.type == kEdts && !editList(box, t)) {
                return false;
            }
            if (box.type == kMdia && !hasMdia) {
                mdia = box;
                hasMdia = true;
            }
        }
        if (list.damaged()) {
            return false;
        }
        if (!hasMdia || !media(mdia, t)) {
            return false;
        }
        if (t.found) {
            facts_.track = t;
        }
        return true;
    }

    bool editList(const Box& edts, SoundTrack& t) {
        Box box;
        const Lookup found = findChild(edts, kElst, box);
        if (found != Lookup::Found) {
            return found == Lookup::Missing;
        }
        t.hasEditList = true;
        uint8_t head[8];
        if (readBody(source_, box, head, sizeof head) != sizeof head) {
            return false;
        }
        const bool wide = head[0] == 1;
        const size_t entryBytes = wide ? kEditEntryV1Bytes : kEditEntryV0Bytes;
        const uint32_t count = loadU32BE(head + 4);
        if (uint64_t(count) * entryBytes > uint64_t(box.bodyBytes() - 8)) {
            return false;
        }
        if (count > kMaxEditEntries) {
            return true; // not a plain edit; the media duration serves
        }
        // One edit that plays media at the normal rate, empty edits aside.
        int plain = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t e[kEditEntryV1Bytes];
            if (!source_.readExact(box.body + 8 + int64_t(i * entryBytes), e, entryBytes)) {
                return false;
            }
            const uint64_t duration = wide ? loadU64BE(e) : loadU32BE(e);
            const int64_t mediaTime = wide ? static_cast<int64_t>(loadU64BE(e + 8))
                                           : static_cast<int32_t>(loadU32BE(e + 4));
            const uint32_t rate = loadU32BE(e + (wide ? 16 : 8));
            if (mediaTime == -1) {
                continue;
            }
            ++plain;
            t.editMediaTime = mediaTime;
            t.editDuration = duration;
            if (rate != kUnitMediaRate || mediaTime < 0) {
                plain = 2;
            }
        }
        if (plain != 1) {
            t.editMediaTime = -1;
            t.editDuration = 0;
        }
        return true;
    }

    bool media(const Box& mdia, SoundTrack& t) {
        BoxList list(source_, mdia.body, mdia.end);
        Box box;
        Box minf{};
        bool hasMinf = false;
        bool hasHeader = false;
        while (list.next(box)) {
            if (box.type == kMdhd && !hasHeader) {
                hasHeader = true;
                if (!timeHeader(box, t.timescale, t.duration)) {
                    return false;
                }
            } else if (box.type == kHdlr) {
                uint8_t b[kHandlerBytes];
                if (readBody(source_, box, b, sizeof b) != sizeof b) {
                    return false;
                }
                t.found = loadU32BE(b + 8) == kSoun;
            } else if (box.type == kMinf && !hasMinf) {
                minf = box;
                hasMinf = true;
            }
        }
        if (list.damaged()) {
            return false;
        }
        if (!t.found) {
            return true; // another kind of track: passed over
        }
        return hasHeader && hasMinf && sampleTable(minf, t);
    }

    // minf, then stbl, then stsd and its first entry.
    bool sampleTable(const Box& minf, SoundTrack& t) {
        Box stbl;
        Box stsd;
        Box entry;
        if (findChild(minf, kStbl, stbl) != Lookup::Found ||
            findChild(stbl, kStsd, stsd) != Lookup::Found ||
            stsd.bodyBytes() < kSampleDescriptionHeadBytes ||
            findChild(stsd, 0, entry, kSampleDescriptionHeadBytes) != Lookup::Found) {
            return false;
        }
        t.entryType = entry.type;
        if (entry.type != kMp4a && entry.type != kAlac) {
            return true; // a codec this reader does not describe
        }
        uint8_t b[kSoundEntryBytes];
        if (readBody(source_, entry, b, sizeof b) != sizeof b) {
            return false;
        }
        const uint16_t version = loadU16BE(b + kSoundEntryVersionAt);
        int64_t childrenAt = entry.body + int64_t(kSoundEntryBytes);
        if (version == 1) {
            childrenAt += kSoundEntryV1ExtraBytes;
        } else if (version == 2) {
            childrenAt += kSoundEntryV2ExtraBytes;
        }
        if (version < 2) { // version 2 keeps its figures elsewhere
            t.entryChannels = loadU16BE(b + kSoundEntryChannelsAt);
            t.entryRate = loadU32BE(b + kSoundEntryRateAt) >> 16;
        }
        if (childrenAt > entry.end) {
            return false;
        }
        return codecConfig(childrenAt, entry.end, t, true);
    }

    // The esds or alac box among a sample entry's children, or inside the
    // QuickTime "wave" box that older writers wrap them in.
    bool codecConfig(int64_t begin, int64_t end, SoundTrack& t, bool lookInWave) {
        BoxList list(source_, begin, end);
        Box box;
        while (list.next(box)) {
            if (box.type == kEsds && t.entryType == kMp4a && !t.hasEsds) {
                uint8_t b[kMaxEsdsBytes];
                const size_t n = readBody(source_, box, b, sizeof b);
                t.hasEsds = ParseEsdsBody({b, n}, t.esds);
            } else if (box.type == kAlac && t.entryType == kAlac && !t.hasAlacConfig) {
                uint8_t b[kFullBoxHeadBytes + kAlacConfigBytes];
                if (readBody(source_, box, b, sizeof b) == sizeof b) {
                    const uint8_t* c = b + kFullBoxHeadBytes;
                    t.hasAlacConfig = true;
                    t.alacBits = c[kAlacBitDepthAt];
                    t.alacChannels = c[kAlacChannelsAt];
                    t.alacRate = loadU32BE(c + kAlacSampleRateAt);
                }
            } else if (box.type == kWave && lookInWave) {
                if (!codecConfig(box.body, box.end, t, false)) {
                    return false;
                }
            }
        }
        return !list.damaged();
    }

    // The first child of `type` (of any type for 0) among the children that
    // start `skip` bytes into `parent`'s body. The whole list is walked, so a
    // damaged sibling after the one wanted still counts.
    Lookup findChild(const Box& parent, uint32_t type, Box& child, int64_t skip = 0) {
        BoxList list(source_, parent.body + skip, parent.end);
        Box box;
        bool found = false;
        while (list.next(box)) {
            if (!found && (type == 0 || box.type == type)) {
                child = box;
                found = true;
            }
        }
        if (list.damaged()) {
            return Lookup::Damaged;
        }
        return found ? Lookup::Found : Lookup::Missing;
    }

    bool userData(const Box& udta) {
        BoxList list(source_, udta.body, udta.end);
        Box box;
        while (list.next(box)) {
            if (box.type == kMeta && !meta(box)) {
                return false;
            }
        }
        return !list.damaged();
    }

    // The meta box is a full box in the ISO layout and a plain one in
    // QuickTime's; the type of its first child tells which.
    bool meta(const Box& box) {
        uint8_t b[8];
        if (readBody(source_, box, b, sizeof b) != sizeof b) {
            return box.bodyBytes() < int64_t(sizeof b); // too small to hold a list: nothing
        }
        const uint32_t firstType = loadU32BE(b + 4);
        const bool plain = firstType == kHdlr || firstType == kIlst || firstType == kKeys;
        const int64_t begin = box.body + (plain ? 0 : kFullBoxHeadBytes);
        BoxList list(source_, begin, box.end);
        Box child;
        while (list.next(child)) {
            if (child.type == kIlst && !itemList(child)) {
                return false;
            }
        }
        return !list.damaged();
    }

    bool itemList(const Box& ilst) {
        BoxList list(source_, ilst.body, ilst.end);
        Box item;
        while (list.next(item)) {
            if (item.type == kFreeform) {
                if (!freeformItem(item)) {
                    return false;
                }
                continue;
            }
            std::string* text = textSlot(item.type);
            if (text == nullptr && item.type != kGenreNumber && item.type != kTrackNumber &&
                item.type != kCover) {
                continue;
            }
            Box data;
            const Lookup found = findChild(item, kData, data);
            if (found == Lookup::Damaged) {
                return false;
            }
            if (found == Lookup::Missing || data.bodyBytes() < kDataHeadBytes) {
                continue;
            }
            uint8_t head[kDataHeadBytes];
            if (!source_.readExact(data.body, head, sizeof head)) {
                return false;
            }
            const uint32_t dataType = loadU32BE(head) & 0x00FFFFFF;
            const int64_t valueAt = data.body + kDataHeadBytes;
            const int64_t valueBytes = data.end - valueAt;
            if (text != nullptr) {
                *text = readText(valueAt, valueBytes, dataType);
            } else if (item.type == kGenreNumber && valueBytes >= 2) {
                uint8_t v[2];
                if (!source_.readExact(valueAt, v, 2)) {
                    return false;
                }
                facts_.tags.genreCode = loadU16BE(v);
            } else if (item.type == kTrackNumber && valueBytes >= 4) {
                // reserved, number, total (the total is left out by some)
                uint8_t v[6] = {};
                const size_t n = valueBytes >= 6 ? 6 : 4;
                if (!source_.readExact(valueAt, v, n)) {
                    return false;
                }
                facts_.tags.track = loadU16BE(v + 2);
                facts_.tags.trackTotal = loadU16BE(v + 4);
            } else if (item.type == kCover) {
                facts_.tags.cover = true;
            }
        }
        return !list.damaged();
    }

    // A freeform item: its domain and name, then its value. Only the gapless
    // tag and the loudness figures are kept.
    bool freeformItem(const Box& item) {
        BoxList list(source_, item.body, item.end);
        Box child;
        std::string mean;
        std::string name;
        Box data{};
        bool hasData = false;
        while (list.next(child)) {
            if (child.type == kFreeformMean && child.bodyBytes() >= kFullBoxHeadBytes) {
                mean = readText(child.body + kFullBoxHeadBytes,
                                child.bodyBytes() - kFullBoxHeadBytes, 0);
            } else if (child.type == kFreeformName && child.bodyBytes() >= kFullBoxHeadBytes) {
                name = readText(child.body + kFullBoxHeadBytes,
                                child.bodyBytes() - kFullBoxHeadBytes, 0);
            } else if (child.type == kData && !hasData) {
                data = child;
                hasData = true;
            }
        }
        if (list.damaged()) {
            return false;
        }
        if (!hasData || data.bodyBytes() < kDataHeadBytes) {
            return true;
        }
        const bool gain = mean == kITunesDomain && GainFigureByName(name) != TGainFigure::None;
        if (name != kGaplessTagName && !gain) {
            return true;
        }
        uint8_t head[kDataHeadBytes];
        if (!source_.readExact(data.body, head, sizeof head)) {
            return false;
        }
        const std::string value =
            readText(data.body + kDataHeadBytes, data.bodyBytes() - kDataHeadBytes,
                     loadU32BE(head) & 0x00FFFFFF);
        if (gain) {
            OfferGainText(facts_.tags.gain, name, value);
            return true;
        }
        uint64_t fields[kGaplessFields];
        std::string_view rest = value;
        for (uint64_t& field : fields) {
            if (!hexField(rest, field)) {
                return true;
            }
        }
        if (fields[1] <= kMaxGaplessPriming && fields[3] != 0) {
            Tags& t = facts_.tags;
            t.gapless = true;
            t.gaplessPriming = fields[1];
            t.gaplessSamples = fields[3];
        }
        return true;
    }

    // Blanks, then up to 16 hexadecimal digits; false without a digit.
    static bool hexField(std::string_view& text, uint64_t& value) {
        while (!text.empty() && text.front() == ' ') {
            text.remove_prefix(1);
        }
        value = 0;
        int digits = 0;
        while (!text.empty() && digits < 16) {
            const char c = text.front();
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0) {
                break;
            }
            value = value << 4 | uint64_t(d);
            ++digits;
            text.remove_prefix(1);
        }
        return digits > 0 && (text.empty() || text.front() == ' ');
    }

    std::string* textSlot(uint32_t type) {
        Tags& t = facts_.tags;
        switch (type) {
        case kName:
            return &t.title;
        case kArtist:
            return &t.artist;
        case kAlbum:
            return &t.album;
        case kDay:
            return &t.year;
        case kGenreText:
            return &t.genre;
        case kComment:
            return &t.comment;
        default:
            return nullptr;
        }
    }

    // A text value: UTF-8 as the format says (UTF-16 big-endian when its type
    // says so), cut to a bounded length on a character boundary, trailing
    // zero bytes dropped. Bytes that are not UTF-8 go through the legacy code
    // page like other readers' tag bytes.
    std::string readText(int64_t at, int64_t count, uint32_t dataType) {
        std::array<uint8_t, kMaxTextBytes> b;
        const size_t n = static_cast<size_t>(std::min<int64_t>(count, int64_t(b.size())));
        if (!source_.readExact(at, b.data(), n)) {
            return {};
        }
        if (dataType == kDataTypeUtf16) {
            std::u16string units;
            for (size_t i = 0; i + 1 < n; i += 2) {
                units += char16_t((b[i] << 8) | b[i + 1]);
            }
            while (!units.empty() && units.back() == 0) {
                units.pop_back();
            }
            if (!units.empty() && units.back() >= 0xD800 && units.back() < 0xDC00) {
                units.pop_back(); // half a pair, cut by the bound
            }
            return utf16ToUtf8(units);
        }
        std::string_view text(reinterpret_cast<const char*>(b.data()), n);
        if (count > int64_t(n)) {
            text = cutToCharacter(text);
        }
        while (!text.empty() && text.back() == '\0') {
            text.remove_suffix(1);
        }
        return legacyToUtf8(text);
    }

    // Drops an incomplete UTF-8 sequence from the end of a text cut short.
    static std::string_view cutToCharacter(std::string_view text) {
        size_t i = text.size();
        size_t back = 0;
        while (i > 0 && back < 4 && (static_cast<uint8_t>(text[i - 1]) & 0xC0) == 0x80) {
            --i;
            ++back;
        }
        if (i == 0) {
            return text;
        }
        const auto lead = static_cast<uint8_t>(text[i - 1]);
        const size_t need = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        return need > back ? text.substr(0, i - 1) : text;
    }

    ByteSource& source_;
    Facts& facts_;
};

} // namespace

void TMp4Info::Reset() {
    valid_ = false;
    fileSize_ = 0;
    codec_.clear();
    audioObjectType_ = 0;
    sbr_ = false;
    parametricStereo_ = false;
    sampleRate_ = 0;
    channels_ = 0;
    bitsPerSample_ = 0;
    movieTimescale_ = 0;
    movieDuration_ = 0;
    mediaTimescale_ = 0;
    mediaDuration_ = 0;
    editMediaTime_ = -1;
    editDuration_ = 0;
    duration_ = 0.0;
    avgBitRate_ = 0;
    maxBitRate_ = 0;
    mediaDataBytes_ = 0;
    movieFirst_ = false;
    bitRate_ = 0;
    title_.clear();
    artist_.clear();
    album_.clear();
    year_.clear();
    genre_.clear();
    genreCode_ = 0;
    track_ = 0;
    trackTotal_ = 0;
    comment_.clear();
    hasCoverArt_ = false;
    gaplessPriming_ = 0;
    gaplessSamples_ = 0;
    replayGain_ = TReplayGain{};
}

bool TMp4Info::Read(const std::string& fileName) {
    Reset();
    const auto source = FileSource::open(fileName);
    return source && Read(*source);
}

bool TMp4Info::Read(ByteSource& source) {
    Reset();
    Facts f;
    WindowedSource windowed(source);
    if (!Walk(windowed, f).run() || !describe(f)) {
        Reset();
        return false;
    }
    valid_ = true;
    fileSize_ = source.size();
    return true;
}

bool TMp4Info::describe(const mp4::Facts& f) {
    using mp4::SoundTrack;
    const SoundTrack& t = f.track;
    if (!t.found || t.timescale == 0) {
        return false;
    }
    if (t.entryType == kMp4a) {
        if (!t.hasEsds || !t.esds.IsAac()) {
            return false;
        }
        codec_ = "AAC";
        sampleRate_ = t.entryRate;
        channels_ = t.entryChannels;
        avgBitRate_ = t.esds.AvgBitRate;
        maxBitRate_ = t.esds.MaxBitRate;
        if (t.esds.HasAudioConfig) {
            const TAudioSpecificConfig& asc = t.esds.AudioConfig;
            audioObjectType_ = asc.ObjectType;
            sbr_ = asc.Sbr;
            parametricStereo_ = asc.ParametricStereo;
            // A writer that knows the stream hides SBR (signalled only inside
            // the audio) gives the doubled rate in the entry.
            const uint32_t configRate = asc.OutputSampleRate();
            sampleRate_ = !asc.Sbr && t.entryRate == 2 * configRate ? t.entryRate : configRate;
            if (asc.OutputChannels() != 0) {
                channels_ = asc.OutputChannels();
            }
        }
    } else if (t.entryType == kAlac) {
        if (!t.hasAlacConfig) {
            return false;
        }
        codec_ = "ALAC";
        sampleRate_ = t.alacRate;
        channels_ = t.alacChannels;
        bitsPerSample_ = t.alacBits;
        if (bitsPerSample_ != 16 && bitsPerSample_ != 20 && bitsPerSample_ != 24 &&
            bitsPerSample_ != 32) {
            return false;
        }
    } else {
        return false;
    }
    if (sampleRate_ < kMinSampleRate || sampleRate_ > kMaxSampleRate || channels_ == 0 ||
        channels_ > kMaxChannels) {
        return false;
    }

    // The played length, as the decoder presents it: one plain edit says how
    // much of the media is heard (an edit reaching within one movie tick of
    // the media's end, or of no length, plays it to the end); without an edit
    // list the encoder's gapless tag leaves out its priming and padding.
    double seconds = double(t.duration) / t.timescale;
    if (t.duration == 0 && f.movieTimescale != 0) {
        seconds = double(f.movieDuration) / f.movieTimescale;
    }
    if (t.editMediaTime >= 0 && uint64_t(t.editMediaTime) < t.duration && f.movieTimescale != 0) {
        const uint64_t available = t.duration - uint64_t(t.editMediaTime);
        const uint64_t tick = (uint64_t(t.timescale) + f.movieTimescale - 1) / f.movieTimescale;
        uint64_t units = available;
        if (t.editDuration != 0 &&
            t.editDuration <= std::numeric_limits<uint64_t>::max() / t.timescale) {
            const uint64_t edit = t.editDuration * t.timescale / f.movieTimescale;
            if (edit + tick < available) {
                units = edit;
            }
        }
        seconds = double(units) / t.timescale;
    } else if (!t.hasEditList && f.tags.gapless && t.duration != 0) {
        const double length = double(t.duration) * sampleRate_ / t.timescale;
        const double priming = double(f.tags.gaplessPriming);
        if (priming < length) {
            seconds = std::min(double(f.tags.gaplessSamples), length - priming) / sampleRate_;
        }
    }
    if (!(seconds > 0.0)) {
        return false;
    }
    movieTimescale_ = f.movieTimescale;
    movieDuration_ = f.movieDuration;
    mediaTimescale_ = t.timescale;
    mediaDuration_ = t.duration;
    editMediaTime_ = t.editMediaTime;
    editDuration_ = t.editDuration;
    duration_ = seconds;
    mediaDataBytes_ = f.mediaDataBytes;
    movieFirst_ = f.movieFirst;
    const double kbps =
        avgBitRate_ != 0 ? avgBitRate_ / 1000.0 : double(f.mediaDataBytes) * 8.0 / seconds / 1000.0;
    bitRate_ = static_cast<uint32_t>(std::min(std::round(kbps), 4294967295.0));

    const Tags& tags = f.tags;
    title_ = tags.title;
    artist_ = tags.artist;
    album_ = tags.album;
    year_ = tags.year;
    genreCode_ = tags.genreCode;
    genre_ = tags.genre;
    if (genre_.empty() && genreCode_ >= 1) {
        genre_ = std::string(GenreName(genreCode_ - 1u));
    }
    track_ = tags.track;
    trackTotal_ = tags.trackTotal;
    comment_ = tags.comment;
    hasCoverArt_ = tags.cover;
    gaplessPriming_ = tags.gaplessPriming;
    gaplessSamples_ = tags.gaplessSamples;
    replayGain_ = tags.gain;
    return true;
}

} // namespace cadenzo::mediainfo
