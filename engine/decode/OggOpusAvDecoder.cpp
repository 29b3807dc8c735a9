// Ogg Opus decoded by libavcodec's own Opus decoder, the pages and packets
// found with libogg. It decodes in about half the time libopus takes here,
// most of that libopus' multistream layer asking for the processor's features
// again for every packet. When FFmpeg cannot be loaded, or the stream is one
// this decoder leaves alone (chained links, a channel mapping other than
// families 0 and 1), openOggOpusDecoder uses libopusfile instead.
//
// FFmpeg's decoder matches libopus in the CELT mode that music at the usual
// rates is coded in (to about 110 dB), but not in the SILK and hybrid modes
// of speech and low rates: their samples come out some 30 samples late and
// differ beyond that. At the first packet of those modes the stream is handed
// to libopusfile for good, from the sample reached (libopusfile seeks there
// with its own pre-roll, so its samples from then on are those it gives
// decoding from the start).
//
// Exactness is kept here rather than left to a demuxer: every packet's
// sample count is read from its TOC byte, the packets of a page are numbered
// back from the page's granule position (the end of its last packet), the
// pre-skip is dropped by that numbering, and the length is the last page's
// granule less the first sample's and the pre-skip, which trims the end. The
// decoder is given the identification header with its pre-skip set to 0 so
// that it drops nothing itself; it applies the header's output gain, once.
// Streams of channel mapping family 1 come out of it in the WAV order.
//
// Seeking starts decoding at the last page that ends at least half a second
// before the target: the 80 ms RFC 7845 asks for sounds right but leaves the
// decoder's state (the predicted band energies above all) short of what
// decoding from the start gives.
#include "decode/AvCodecAudio.h"
#include "decode/DecodedPcm.h"
#include "decode/Decoder.h"
#include "decode/OggHead.h"
#include "decode/OggPageScan.h"
#include "decode/OpusPacket.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ogg/ogg.h>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace cadenzo::engine {

namespace {

constexpr uint32_t kOpusRate = 48000;
constexpr int kMaxChannels = 8;
constexpr int64_t kSeekPreRoll = kOpusRate / 2;
// The identification header: magic, version, channels, pre-skip, input rate,
// output gain, mapping family; family 1 adds the stream and coupled counts
// and one mapping byte per channel.
constexpr size_t kHeadBytes = 19;
constexpr size_t kPreSkipAt = 10;
constexpr size_t kFamilyAt = 18;
// Granules beyond this (millions of years) are damage, taken as telling
// none, so that the sums made from them cannot overflow.
constexpr int64_t kMaxGranule = INT64_MAX / 4;

int64_t pageGranule(const ogg_page& page) {
    const int64_t granule = ogg_page_granulepos(&page);
    return granule >= 0 && granule <= kMaxGranule ? granule : -1;
}

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

struct PagePacket {
    const uint8_t* data = nullptr; // in the stream state's buffer, until the next page goes in
    long bytes = 0;
    int samples = 0;
};

// Our source as libopusfile's decoder reads it, while it is ours.
class BorrowedSource final : public ByteSource {
public:
    explicit BorrowedSource(ByteSource& source) : source_(source) {}
    size_t readAt(int64_t position, void* buffer, size_t size) override {
        return source_.readAt(position, buffer, size);
    }
    int64_t size() const override { return source_.size(); }

private:
    ByteSource& source_;
};

class OggOpusAvDecoder final : public Decoder {
public:
    explicit OggOpusAvDecoder(std::unique_ptr<ByteSource> source)
        : source_(std::move(source)), pages_(*source_) {}

    ~OggOpusAvDecoder() override {
        if (streamOpen_)
            ogg_stream_clear(&stream_);
    }

    std::unique_ptr<ByteSource> takeSource() { return std::move(source_); }

    int open() {
        if (!isOggOpus(*source_))
            return BASS_ERROR_FILE_FORMAT;
        ogg_page page;
        if (!nextPage(page, /*anySerial=*/true) || !ogg_page_bos(&page))
            return BASS_ERROR_FILE_DAMAGED;
        serial_ = ogg_page_serialno(&page);
        ogg_stream_init(&stream_, serial_);
        streamOpen_ = true;
        ogg_stream_pagein(&stream_, &page);
        ogg_packet op;
        if (!nextPacket(op))
            return BASS_ERROR_FILE_DAMAGED;
        const int headError = readHead(op);
        if (headError != BASS_OK)
            return headError;
        if (!nextPacket(op) || !readTags(op))
            return BASS_ERROR_FILE_DAMAGED;
        dataStart_ = pages_.consumed();
        // One logical stream to its end; chained links and multiplexed
        // streams are left to libopusfile.
        const OggLastGranule last = findLastOggGranule(*source_, dataStart_, serial_, kMaxGranule);
        if (!last.endsWithStream)
            return BASS_ERROR_CODEC;
        if (!codec_.open(AV_CODEC_ID_OPUS, kOpusRate, channels_, head_.data(), head_.size(),
                         channels_))
            return BASS_ERROR_CODEC;
        if (!findStartGranule())
            return BASS_ERROR_FILE_DAMAGED;
        if (last.granule < 0)
            return BASS_ERROR_FILE_DAMAGED;
        length_ = std::max<int64_t>(0, last.granule - startGranule_ - preSkip_);
        restartAt(dataStart_, startGranule_);
        return BASS_OK;
    }

    PcmFormat format() const override { return {kOpusRate, static_cast<uint32_t>(channels_)}; }
    int64_t lengthFrames() const override { return length_; }
    int64_t filePosition() const override {
        return libopus_ != nullptr ? libopus_->filePosition() : pages_.consumed();
    }
    int64_t fileSize() const override { return source_->size(); }
    std::string tags() const override { return tags_; }

    size_t read(int16_t* out, size_t frames) override {
        if (libopus_ != nullptr)
            return libopus_->read(out, frames);
        const size_t n =
            readAligned(pcm_, static_cast<size_t>(channels_), out, frames, position_, length_,
                        startGranule_ + preSkip_, [this] { return decodeNextPacket(); });
        if (n == frames || !silkReached_ || handOverFailed_ || !handOver())
            return n;
        return n + libopus_->read(out + n * static_cast<size_t>(channels_), frames - n);
    }

    bool seek(int64_t frame) override {
        if (libopus_ != nullptr)
            return libopus_->seek(frame);
        if (frame < 0 || frame > length_)
            return false;
        const int64_t from = startGranule_ + preSkip_ + frame - kSeekPreRoll;
        const int64_t pageOffset =
            from > startGranule_ ? findOggPageAtOrBefore(*source_, serial_, dataStart_, from) : -1;
        if (pageOffset >= 0)
            restartAt(pageOffset, -1);
        else
            restartAt(dataStart_, startGranule_);
        position_ = frame;
        return true;
    }

private:
    int readHead(const ogg_packet& op) {
        if (op.bytes < static_cast<long>(kHeadBytes) || std::memcmp(op.packet, "OpusHead", 8) != 0)
            return BASS_ERROR_FILE_DAMAGED;
        const uint8_t* h = op.packet;
        // Versions 0 to 15 keep this layout; later ones may not.
        if ((h[8] & 0xF0) != 0)
            return BASS_ERROR_CODEC;
        channels_ = h[9];
        preSkip_ = le16(h + kPreSkipAt);
        const int family = h[kFamilyAt];
        if (channels_ < 1 || channels_ > kMaxChannels)
            return channels_ < 1 ? BASS_ERROR_FILE_DAMAGED : BASS_ERROR_FORMAT;
        size_t size = kHeadBytes;
        if (family == 0) {
            if (channels_ > 2)
                return BASS_ERROR_FILE_DAMAGED;
        } else if (family == 1) {
            size = kHeadBytes + 2 + static_cast<size_t>(channels_);
            if (static_cast<size_t>(op.bytes) < size)
                return BASS_ERROR_FILE_DAMAGED;
            const int streams = h[19];
            const int coupled = h[20];
            if (streams < 1 || coupled > streams || streams + coupled > 255)
                return BASS_ERROR_FILE_DAMAGED;
            for (int c = 0; c < channels_; ++c) {
                const int index = h[21 + c];
                if (index != 255 && index >= streams + coupled)
                    return BASS_ERROR_FILE_DAMAGED;
            }
        } else {
            return BASS_ERROR_CODEC;
        }
        head_.assign(h, h + size);
        // The pre-skip is dropped by our numbering of the samples.
        head_[kPreSkipAt] = 0;
        head_[kPreSkipAt + 1] = 0;
        return BASS_OK;
    }

    // "OpusTags", the vendor string, then the count of comments and each
    // comment with its length before it.
    bool readTags(const ogg_packet& op) {
        const uint8_t* p = op.packet;
        const size_t size = static_cast<size_t>(op.bytes);
        if (size < 16 || std::memcmp(p, "OpusTags", 8) != 0)
            return false;
        size_t at = 8;
        const uint32_t vendor = le32(p + at);
        if (vendor > size - at - 4 || size - at - 4 - vendor < 4)
            return false;
        at += 4 + vendor;
        const uint32_t count = le32(p + at);
        at += 4;
        for (uint32_t i = 0; i < count; ++i) {
            if (size - at < 4)
                break; // a short list keeps the comments it has
            const uint32_t length = le32(p + at);
            at += 4;
            if (length > size - at)
                break;
            tags_.append(reinterpret_cast<const char*>(p + at), length);
            tags_ += '\0';
            at += length;
        }
        return true;
    }

    // Next page of our stream (or of any stream), reading more as needed.
    bool nextPage(ogg_page& page, bool anySerial = false) {
        return pages_.next(page, serial_, anySerial);
    }

    // The next packet of the headers, across pages.
    bool nextPacket(ogg_packet& op) {
        for (;;) {
            const int r = ogg_stream_packetout(&stream_, &op);
            if (r == 1)
                return true;
            if (r < 0)
                return false; // a header with a gap in it
            ogg_page page;
            if (!nextPage(page))
                return false;
            ogg_stream_pagein(&stream_, &page);
        }
    }

    // Takes in the next page and the packets that end on it; false at the
    // end of the data.
    bool nextAudioPage() {
        page_.clear();
        pageAt_ = 0;
        if (streamEnded_)
            return false;
        ogg_page page;
        if (!nextPage(page))
            return false;
        ogg_stream_pagein(&stream_, &page);
        pageGranule_ = pageGranule(page);
        pageEnds_ = ogg_page_eos(&page) != 0;
        if (pageEnds_)
            streamEnded_ = true;
        pageHole_ = false;
        ogg_packet op;
        for (int r; (r = ogg_stream_packetout(&stream_, &op)) != 0;) {
            if (r < 0) {
                pageHole_ = true;
                continue;
            }
            // A packet without a sample in it (empty, or a bad TOC) is not
            // decoded; its neighbours keep their places.
            const int samples = opusPacketSamples(op.packet, static_cast<size_t>(op.bytes));
            if (samples > 0)
                page_.push_back(PagePacket{op.packet, op.bytes, samples});
        }
        return true;
    }

    int64_t pageSamples() const {
        int64_t total = 0;
        for (const PagePacket& p : page_)
            total += p.samples;
        return total;
    }

    // Where the page's first packet starts; false when that cannot be told.
    // A page that tells its granule places its packets back from it; the last
    // page is placed after the page before it, as its granule may trim its
    // last packet.
    bool placePage(int64_t& start) const {
        if (pageGranule_ >= 0 && !(pageEnds_ && nextGranule_ >= 0 && !pageHole_)) {
            start = pageGranule_ - pageSamples();
            return true;
        }
        start = nextGranule_;
        return nextGranule_ >= 0 && !pageHole_;
    }

    // The first sample's granule: the first page that tells one, less the
    // samples of every packet up to it. A stream whose first page is also its
    // last starts at 0 (its granule trims the end).
    bool findStartGranule() {
        restartAt(dataStart_, -1);
        int64_t samples = 0;
        while (nextAudioPage()) {
            for (const PagePacket& p : page_)
                samples += p.samples;
            if (pageGranule_ < 0)
                continue;
            startGranule_ = pageGranule_ - samples;
            if (startGranule_ < 0) {
                if (!pageEnds_)
                    return false;
                startGranule_ = 0;
            }
            return true;
        }
        return false;
    }

    void restartAt(int64_t offset, int64_t granule) {
        pages_.restartAt(offset);
        ogg_stream_reset(&stream_);
        streamEnded_ = false;
        page_.clear();
        pageAt_ = 0;
        pcm_.clear();
        nextGranule_ = granule;
        codec_.flush();
    }

    bool decodeNextPacket() {
        for (;;) {
            if (pageAt_ == page_.size()) {
                if (!nextAudioPage())
                    return false;
                if (!placePage(pageStart_)) {
                    page_.clear(); // passed over
                    nextGranule_ = pageGranule_;
                    continue;
                }
                nextGranule_ = pageStart_ + pageSamples();
                continue;
            }
            if (!isCeltOnlyPacket(page_[pageAt_].data)) {
                silkReached_ = true;
                return false;
            }
            const PagePacket& p = page_[pageAt_++];
            const int64_t start = pageStart_;
            pageStart_ += p.samples;
            pcm_.clear();
            const int n = codec_.decode(p.data, static_cast<size_t>(p.bytes), 0, pcm_.samples);
            if (n < 0)
                return false;
            // The TOC's count places the next packet, whatever this one gave.
            const size_t keep = static_cast<size_t>(p.samples) * static_cast<size_t>(channels_);
            if (pcm_.samples.size() > keep)
                pcm_.samples.resize(keep);
            if (pcm_.samples.empty())
                continue;
            pcm_.start = start;
            return true;
        }
    }

    // Goes on with libopusfile from the sample reached; false (and the end of
    // the stream) when it cannot take the stream there.
    bool handOver() {
        std::unique_ptr<ByteSource> view = std::make_unique<BorrowedSource>(*source_);
        DecoderPtr decoder;
        if (openOggOpusFileDecoder(view, decoder) != BASS_OK ||
            decoder->format().channels != static_cast<uint32_t>(channels_) ||
            !decoder->seek(position_)) {
            handOverFailed_ = true; // the stream ends where it was
            return false;
        }
        libopus_ = std::move(decoder);
        return true;
    }

    std::unique_ptr<ByteSource> source_;
    OggPageReader pages_;
    ogg_stream_state stream_{};
    bool streamOpen_ = false;
    bool streamEnded_ = false;
    int serial_ = 0;
    int channels_ = 0;
    int64_t preSkip_ = 0;
    std::vector<uint8_t> head_;
    std::string tags_;
    AvCodecAudio codec_;
    int64_t dataStart_ = 0;
    int64_t startGranule_ = 0;
    int64_t length_ = 0;
    // The page being decoded: its packets, the next one to decode and the
    // granule of its first sample.
    std::vector<PagePacket> page_;
    size_t pageAt_ = 0;
    int64_t pageGranule_ = -1;
    bool pageEnds_ = false;
    bool pageHole_ = false;
    int64_t pageStart_ = 0;
    // The granule where the next page's first packet starts; -1 when not known.
    int64_t nextGranule_ = -1;
    DecodedPcm pcm_;
    int64_t position_ = 0;
    // Set at the first packet of the SILK or hybrid modes; from then on
    // libopusfile decodes (over our source, so it is freed before it).
    bool silkReached_ = false;
    bool handOverFailed_ = false;
    DecoderPtr libopus_;
};

} // namespace

int openOggOpusAvDecoder(std::unique_ptr<ByteSource>& source, DecoderPtr& decoder) {
    return openDecoderOf<OggOpusAvDecoder>(source, decoder);
}

} // namespace cadenzo::engine
