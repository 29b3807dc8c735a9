// Ogg Vorbis. Pages and packets are found with libogg, the headers read and
// each packet's block size told by libvorbis, and the audio decoded with
// libavcodec (much faster than libvorbis' own synthesis). Keeping the
// granule positions ourselves is what makes lengths and seeks exact: a packet
// of block size b following one of size a gives (a + b) / 4 samples, and each
// page tells the granule (sample number) at the end of its last packet, so
// after a seek the samples are numbered backwards from the first page that
// tells one, and the end of the stream is trimmed to its last granule.
#include "decode/AvCodecAudio.h"
#include "decode/DecodedPcm.h"
#include "decode/Decoder.h"
#include "decode/OggHead.h"
#include "decode/OggPageScan.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <ogg/ogg.h>
#include <vector>
#include <vorbis/codec.h>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace cadenzo::engine {

namespace {

// A seek starts decoding at a page whose granule lies at least this far before
// the target: the first packets after a page may end up to two long blocks
// (2 x 8192 / 4 x 2) past the page's granule.
constexpr int64_t kSeekMargin = 16384;

struct PendingPacket {
    std::vector<uint8_t> data;
    long blockSize = 0;
    int64_t granule = -1;
    bool endOfStream = false;
};

class OggVorbisDecoder final : public Decoder {
public:
    explicit OggVorbisDecoder(std::unique_ptr<ByteSource> source)
        : source_(std::move(source)), pages_(*source_) {
        vorbis_info_init(&info_);
        vorbis_comment_init(&comment_);
    }

    ~OggVorbisDecoder() override {
        if (streamOpen_)
            ogg_stream_clear(&stream_);
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
    }

    std::unique_ptr<ByteSource> takeSource() { return std::move(source_); }

    int open() {
        uint8_t magic[4];
        if (source_->readAt(0, magic, 4) != 4 || std::memcmp(magic, "OggS", 4) != 0)
            return BASS_ERROR_FILE_FORMAT;
        ogg_page page;
        if (!nextPage(page, /*anySerial=*/true) || !ogg_page_bos(&page))
            return BASS_ERROR_FILE_DAMAGED;
        serial_ = ogg_page_serialno(&page);
        ogg_stream_init(&stream_, serial_);
        streamOpen_ = true;
        ogg_stream_pagein(&stream_, &page);

        std::vector<uint8_t> headers[3];
        for (int i = 0; i < 3; ++i) {
            ogg_packet op;
            if (!nextPacket(op))
                return i == 0 ? BASS_ERROR_FILE_DAMAGED : BASS_ERROR_FILE_DAMAGED;
            if (i == 0 && (op.bytes < 7 || std::memcmp(op.packet + 1, "vorbis", 6) != 0))
                // Ogg, but not Vorbis: Opus and FLAC are left to their own
                // decoders, other codecs are not played.
                return isOggOpus(*source_) || isOggFlac(*source_) ? BASS_ERROR_FILE_FORMAT
                                                                  : BASS_ERROR_CODEC;
            if (vorbis_synthesis_headerin(&info_, &comment_, &op) < 0)
                return BASS_ERROR_FILE_DAMAGED;
            headers[i].assign(op.packet, op.packet + op.bytes);
        }
        if (info_.channels < 1 || info_.channels > 8 || info_.rate < 1000 || info_.rate > 384000)
            return BASS_ERROR_FILE_DAMAGED;
        dataStart_ = pages_.consumed();

        // The decoder's setup: the three headers in Xiph lacing.
        std::vector<uint8_t> extra{2};
        for (int i = 0; i < 2; ++i) {
            size_t n = headers[i].size();
            extra.insert(extra.end(), n / 255, 255);
            extra.push_back(static_cast<uint8_t>(n % 255));
        }
        for (auto& h : headers)
            extra.insert(extra.end(), h.begin(), h.end());
        if (!codec_.open(AV_CODEC_ID_VORBIS, static_cast<int>(info_.rate), info_.channels,
                         extra.data(), extra.size(), info_.channels))
            return BASS_ERROR_CODEC;

        // Number the first packets to find the granule of the first sample.
        if (!collectPending(/*atStart=*/true))
            return BASS_ERROR_FILE_DAMAGED;
        startGranule_ = decodeGranule_;
        origin_ = std::max<int64_t>(0, startGranule_);
        const int64_t last = findLastOggGranule(*source_, dataStart_, serial_).granule;
        length_ = std::max<int64_t>(0, (last >= 0 ? last : origin_) - origin_);
        return BASS_OK;
    }

    PcmFormat format() const override {
        return {static_cast<uint32_t>(info_.rate), static_cast<uint32_t>(info_.channels)};
    }
    int64_t lengthFrames() const override { return length_; }
    int64_t filePosition() const override { return pages_.consumed(); }
    int64_t fileSize() const override { return source_->size(); }

    std::string tags() const override {
        std::string out;
        for (int i = 0; i < comment_.comments; ++i) {
            out.append(comment_.user_comments[i], static_cast<size_t>(comment_.comment_lengths[i]));
            out += '\0';
        }
        return out;
    }

    size_t read(int16_t* out, size_t frames) override {
        const size_t ch = static_cast<size_t>(info_.channels);
        return readAligned(pcm_, ch, out, frames, position_, length_, origin_,
                           [this] { return decodeNextPacket(); });
    }

    bool seek(int64_t frame) override {
        if (frame < 0 || frame > length_)
            return false;
        int64_t target = frame + origin_;
        int64_t pageOffset = -1;
        if (target - startGranule_ > 2 * kSeekMargin)
            pageOffset = findOggPageAtOrBefore(*source_, serial_, dataStart_, target - kSeekMargin);
        restartAt(pageOffset >= 0 ? pageOffset : dataStart_);
        if (!collectPending(pageOffset < 0))
            return false;
        position_ = frame;
        return true;
    }

private:
    // Next page of our stream (or of any stream), reading more as needed.
    bool nextPage(ogg_page& page, bool anySerial = false) {
        return pages_.next(page, serial_, anySerial);
    }

    bool nextPacket(ogg_packet& op) {
        for (;;) {
            int r = ogg_stream_packetout(&stream_, &op);
            if (r == 1)
                return true;
            if (r < 0)
                continue; // a gap in the data: go on with the next packet
            if (streamEnded_)
                return false;
            ogg_page page;
            if (!nextPage(page))
                return false;
            if (ogg_page_eos(&page))
                streamEnded_ = true;
            ogg_stream_pagein(&stream_, &page);
        }
    }

    void restartAt(int64_t offset) {
        pages_.restartAt(offset);
        ogg_stream_reset(&stream_);
        streamEnded_ = false;
        pending_.clear();
        pcm_.clear();
        prevBlock_ = 0;
        codec_.flush();
    }

    // Reads packets until one tells its granule, numbers them backwards from
    // it and queues them; the first one queued only primes the decoder.
    bool collectPending(bool atStart) {
        pending_.clear();
        ogg_packet op;
        while (nextPacket(op)) {
            long bs = vorbis_packet_blocksize(&info_, &op);
            if (bs <= 0)
                continue;
            PendingPacket p;
            p.data.assign(op.packet, op.packet + op.bytes);
            p.blockSize = bs;
            // Only -1 ("none") is a legal negative granule; others are damage
            // and are ignored like it.
            p.granule = op.granulepos >= 0 ? op.granulepos : -1;
            p.endOfStream = op.e_o_s != 0;
            bool numbered = p.granule != -1;
            pending_.push_back(std::move(p));
            if (numbered)
                break;
        }
        if (pending_.empty())
            return false;
        if (atStart && startKnown_) {
            decodeGranule_ = startGranule_;
        } else if (pending_.back().granule == -1 || (atStart && pending_.back().endOfStream)) {
            // No granule before the end, or a stream so short that its first
            // granule is also its trimmed end: count from 0.
            decodeGranule_ = 0;
        } else {
            int64_t g = pending_.back().granule;
            for (size_t j = pending_.size() - 1; j > 0; --j)
                g -= (pending_[j - 1].blockSize + pending_[j].blockSize) / 4;
            decodeGranule_ = g;
        }
        if (atStart)
            startKnown_ = true;
        prevBlock_ = 0;
        return true;
    }

    bool decodeNextPacket() {
        for (;;) {
            PendingPacket p;
            if (!pending_.empty()) {
                p = std::move(pending_.front());
                pending_.pop_front();
            } else {
                ogg_packet op;
                if (!nextPacket(op))
                    return false;
                p.blockSize = vorbis_packet_blocksize(&info_, &op);
                if (p.blockSize <= 0)
                    continue;
                p.data.assign(op.packet, op.packet + op.bytes);
                p.granule = op.granulepos >= 0 ? op.granulepos : -1;
                p.endOfStream = op.e_o_s != 0;
            }
            pcm_.clear();
            int n = codec_.decode(p.data.data(), p.data.size(), 0, pcm_.samples);
            int64_t expected = prevBlock_ > 0 ? (prevBlock_ + p.blockSize) / 4 : 0;
            prevBlock_ = p.blockSize;
            if (n < 0)
                return false;
            pcm_.start = decodeGranule_;
            decodeGranule_ += expected;
            size_t ch = static_cast<size_t>(info_.channels);
            // The decoder's count and the block sizes agree for sound data; keep
            // the numbering from the block sizes either way.
            if (static_cast<int64_t>(pcm_.samples.size() / ch) > expected)
                pcm_.samples.resize(static_cast<size_t>(expected) * ch);
            if (p.endOfStream && p.granule >= 0 && p.granule < decodeGranule_) {
                int64_t keep = std::max<int64_t>(0, p.granule - pcm_.start);
                if (static_cast<int64_t>(pcm_.samples.size() / ch) > keep)
                    pcm_.samples.resize(static_cast<size_t>(keep) * ch);
            }
            if (pcm_.samples.empty())
                continue;
            return true;
        }
    }

    std::unique_ptr<ByteSource> source_;
    OggPageReader pages_;
    ogg_stream_state stream_{};
    bool streamOpen_ = false;
    bool streamEnded_ = false;
    int serial_ = 0;
    vorbis_info info_{};
    vorbis_comment comment_{};
    AvCodecAudio codec_;
    int64_t dataStart_ = 0;
    int64_t startGranule_ = 0;
    bool startKnown_ = false;
    int64_t origin_ = 0;
    int64_t length_ = 0;
    std::deque<PendingPacket> pending_;
    long prevBlock_ = 0;
    int64_t decodeGranule_ = 0;
    DecodedPcm pcm_;
    int64_t position_ = 0;
};

} // namespace

int openOggVorbisDecoder(std::unique_ptr<ByteSource>& source, DecoderPtr& decoder) {
    return openDecoderOf<OggVorbisDecoder>(source, decoder);
}

} // namespace cadenzo::engine
