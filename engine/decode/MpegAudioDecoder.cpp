// MPEG audio (MPEG 1, 2, 2.5, layers I to III). The frames are found here, by
// their headers, and decoded one at a time with libmpg123. Finding them
// ourselves gives what the gapless length and exact seeking need: the
// encoder's delay and padding from its information frame, and an index of
// frame offsets so a seek can start decoding a few frames early (to refill the
// bit reservoir and the synthesis filter) and drop output up to the target.
#include "decode/DecodedPcm.h"
#include "decode/Decoder.h"
#include "decode/MpegFrame.h"
#include "decode/Mpg123Frames.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace cadenzo::engine {

namespace {

// The decoder's layer III synthesis delays its output by this many samples;
// an encoder's delay figure does not include it.
constexpr int kDecoderDelay = 529;
// Frames decoded and dropped before a seek target. A layer III frame may
// reach back 511 bytes into earlier frames; at the lowest bit rates that
// spans up to 8 frames.
constexpr int64_t kSeekPrerollFrames = 10;
// The decoder's synthesis filter writes into a ring of 16 slots, one per 32
// output samples, and its arithmetic depends on the slot. Every 8 frames of
// any layer (384, 576 or 1152 samples) bring it back to the slot it started
// in, so decoding started at a multiple of 8 frames gives the very samples
// that decoding from the first frame gives.
constexpr int64_t kSynthesisCycleFrames = 8;
// How far into a file (after an ID3v2 tag) the first frame is looked for.
constexpr int64_t kSniffBytes = 128 * 1024;
// How far past damage the next frame is looked for before the stream ends.
constexpr int64_t kResyncBytes = 64 * 1024;
constexpr size_t kMaxFrameBytes = 2881 + 4;

int64_t id3v2Size(ByteSource& source, int64_t position) {
    uint8_t h[10];
    if (source.readAt(position, h, 10) != 10 || std::memcmp(h, "ID3", 3) != 0)
        return 0;
    if ((h[6] | h[7] | h[8] | h[9]) & 0x80)
        return 0;
    int64_t size = (int64_t(h[6]) << 21) | (int64_t(h[7]) << 14) | (int64_t(h[8]) << 7) | h[9];
    return 10 + size + ((h[5] & 0x10) ? 10 : 0);
}

class MpegAudioDecoder final : public Decoder {
public:
    explicit MpegAudioDecoder(std::unique_ptr<ByteSource> source)
        : source_(std::move(source)), indexReader_(*source_), dataReader_(*source_) {}

    bool headerAt(int64_t position, MpegFrameHeader& h) {
        uint8_t b[4];
        indexReader_.seek(position);
        return indexReader_.read(b, 4) == 4 && parseMpegFrameHeader(b, h);
    }

    // A frame at `position` that is followed by `count` more frames of the same
    // stream (or by the end of the data).
    bool frameChainAt(int64_t position, int count, MpegFrameHeader& first) {
        if (!headerAt(position, first))
            return false;
        MpegFrameHeader h = first;
        int64_t p = position;
        for (int i = 0; i < count; ++i) {
            p += h.frameBytes;
            if (p == source_->size())
                return true;
            MpegFrameHeader next;
            if (!headerAt(p, next) || !sameMpegStream(first, next))
                return false;
            h = next;
        }
        return true;
    }

    int open() {
        int64_t start = 0;
        for (int tags = 0; tags < 4; ++tags) {
            int64_t n = id3v2Size(*source_, start);
            if (n == 0)
                break;
            start += n;
        }
        int64_t found = -1;
        std::vector<uint8_t> window(4096);
        for (int64_t base = start; base < start + kSniffBytes && found < 0; base += 4093) {
            size_t n = source_->readAt(base, window.data(), window.size());
            if (n < 4)
                break;
            for (size_t i = 0; i + 4 <= n && found < 0; ++i) {
                if (window[i] != 0xFF)
                    continue;
                MpegFrameHeader h;
                if (frameChainAt(base + static_cast<int64_t>(i), 3, h))
                    found = base + static_cast<int64_t>(i);
            }
        }
        if (found < 0)
            return BASS_ERROR_FILE_FORMAT;
        headerAt(found, first_);
        format_ = {static_cast<uint32_t>(first_.sampleRate),
                   static_cast<uint32_t>(first_.channels)};
        spf_ = first_.samplesPerFrame;

        std::vector<uint8_t> frame(static_cast<size_t>(first_.frameBytes));
        size_t got = source_->readAt(found, frame.data(), frame.size());
        MpegInfoFrame info = parseMpegInfoFrame(frame.data(), got, first_);
        int64_t audioStart = info.present ? found + first_.frameBytes : found;
        if (audioStart >= source_->size())
            return BASS_ERROR_FILE_DAMAGED;
        offsets_.push_back(audioStart);
        scanEnd_ = audioStart;

        if (!frames_.open(first_.sampleRate, first_.channels))
            return BASS_ERROR_CODEC;

        int64_t decodedStart = 0; // decoder samples before the first one handed out
        if (info.hasEncoderDelay && first_.layer == 3)
            decodedStart = info.encoderDelay + kDecoderDelay;
        if (info.present && info.frames > 0 && countFitsFile(found, info)) {
            // The usual case: the encoder's count is trusted and the stream is
            // indexed only as far as playing and seeking reach.
            skip_ = decodedStart;
            total_ = info.frames * spf_;
            if (decodedStart > 0)
                total_ -= info.encoderDelay + info.encoderPadding;
        } else {
            // No count, or one the file disagrees with (files joined end to
            // end, a damaged or forged header): index the whole stream now and
            // play every frame in it. The encoder's end trim belongs to the
            // end it announced, so it applies only when that is where the
            // frames really end.
            indexUpTo(INT64_MAX);
            const auto indexed = static_cast<int64_t>(offsets_.size());
            skip_ = info.present && info.frames > 0 ? decodedStart : 0;
            total_ = indexed * spf_ - skip_;
            if (info.present && indexed == info.frames && decodedStart > 0)
                total_ -= info.encoderPadding - kDecoderDelay;
        }
        total_ = std::max<int64_t>(0, total_);
        return BASS_OK;
    }

    // Where the audio data ends: the file's end less the tags that may follow
    // it (an ID3v1 tag, an APE tag).
    int64_t audioEnd() {
        int64_t end = source_->size();
        uint8_t b[32];
        if (end >= 128 && source_->readAt(end - 128, b, 3) == 3 && std::memcmp(b, "TAG", 3) == 0)
            end -= 128;
        if (end >= 32 && source_->readAt(end - 32, b, 32) == 32 &&
            std::memcmp(b, "APETAGEX", 8) == 0) {
            int64_t tagBytes = int64_t(b[12]) | (int64_t(b[13]) << 8) | (int64_t(b[14]) << 16) |
                               (int64_t(b[15]) << 24);
            bool hasHeader = (b[23] & 0x80) != 0;
            end -= tagBytes + (hasHeader ? 32 : 0);
        }
        return std::max<int64_t>(0, end);
    }

    // Whether the information frame at `found` agrees with the file around
    // it, judged without reading the stream: the byte count it gives must
    // reach the end of the audio data, and the frame count must fit that
    // many bytes (frames at a bit rate the stream can have; for a constant
    // bit rate, the first frame's). A count that disagrees is not used.
    bool countFitsFile(int64_t found, const MpegInfoFrame& info) {
        const int64_t end = audioEnd();
        const int64_t slack = maxMpegFrameBytes(first_);
        if (info.bytes <= 0 ||
            (std::llabs(found + info.bytes - end) > slack && std::llabs(info.bytes - end) > slack))
            return false;
        const int64_t audioBytes = end - (found + first_.frameBytes);
        MpegFrameHeader audio;
        if (info.constantRate && headerAt(found + first_.frameBytes, audio) &&
            sameMpegStream(first_, audio)) {
            // Padding makes frames differ by a byte (four in layer I).
            const int64_t expected = info.frames * (audio.frameBytes - (audio.layer == 1 ? 2 : 0));
            return std::llabs(audioBytes - expected) <= info.frames * 4 + slack;
        }
        return audioBytes >= info.frames * minMpegFrameBytes(first_) &&
               audioBytes <= info.frames * maxMpegFrameBytes(first_);
    }

    // Extends the frame index until it holds frame `frame` or the stream ends.
    void indexUpTo(int64_t frame) {
        while (!indexComplete_ && static_cast<int64_t>(offsets_.size()) <= frame) {
            if (offsets_.empty()) {
                indexComplete_ = true;
                break;
            }
            int64_t p = offsets_.back();
            MpegFrameHeader h;
            if (p != scanEnd_ || !headerAt(p, h)) {
                indexComplete_ = true;
                break;
            }
            int64_t next = p + h.frameBytes;
            scanEnd_ = next;
            if (next >= source_->size()) {
                // The last frame is complete only when the data reaches its end.
                if (next > source_->size()) {
                    offsets_.pop_back();
                }
                indexComplete_ = true;
                break;
            }
            MpegFrameHeader n;
            if (headerAt(next, n) && sameMpegStream(first_, n)) {
                offsets_.push_back(next);
                continue;
            }
            int64_t resynced = resync(next);
            if (resynced < 0) {
                indexComplete_ = true;
                break;
            }
            offsets_.push_back(resynced);
            scanEnd_ = resynced;
        }
    }

    // Next frame of this stream at or after `position`, skipping damage;
    // -1 at a trailing tag or when none is found.
    int64_t resync(int64_t position) {
        uint8_t tag[8];
        if (source_->readAt(position, tag, 8) >= 3 &&
            (std::memcmp(tag, "TAG", 3) == 0 || std::memcmp(tag, "APETAGEX", 8) == 0 ||
             std::memcmp(tag, "LYRICS", 6) == 0))
            return -1;
        int64_t limit = std::min(source_->size(), position + kResyncBytes);
        for (int64_t p = position; p + 4 <= limit; ++p) {
            MpegFrameHeader h;
            if (frameChainAt(p, 2, h) && sameMpegStream(first_, h))
                return p;
        }
        return -1;
    }

    std::unique_ptr<ByteSource> takeSource() { return std::move(source_); }

    PcmFormat format() const override { return format_; }
    int64_t lengthFrames() const override { return total_; }

    // Decodes the next frame into pcm_; false at the end of the stream.
    bool decodeNextFrame() {
        for (;;) {
            indexUpTo(nextFrame_);
            if (nextFrame_ >= static_cast<int64_t>(offsets_.size()))
                return false;
            int64_t offset = offsets_[static_cast<size_t>(nextFrame_)];
            MpegFrameHeader h;
            uint8_t head[4];
            dataReader_.seek(offset);
            if (dataReader_.read(head, 4) != 4 || !parseMpegFrameHeader(head, h))
                return false;
            size_t bytes = std::min<size_t>(static_cast<size_t>(h.frameBytes), kMaxFrameBytes);
            frameBuffer_.resize(bytes);
            std::memcpy(frameBuffer_.data(), head, 4);
            size_t got = 4 + dataReader_.read(frameBuffer_.data() + 4, bytes - 4);
            int64_t pts = nextFrame_ * spf_;
            ++nextFrame_;
            pcm_.clear();
            int n = frames_.decode(frameBuffer_.data(), got, pcm_.samples);
            if (n < 0)
                return false;
            if (n == 0)
                continue; // a damaged frame: its samples are filled with silence
            pcm_.start = pts;
            return true;
        }
    }

    size_t read(int16_t* out, size_t frames) override {
        const size_t ch = format_.channels;
        return readAligned(pcm_, ch, out, frames, position_, total_, skip_,
                           [this] { return decodeNextFrame(); });
    }

    bool seek(int64_t frame) override {
        if (frame < 0 || (total_ >= 0 && frame > total_))
            return false;
        int64_t target = (frame + skip_) / spf_;
        int64_t start = std::max<int64_t>(0, target - kSeekPrerollFrames);
        start -= start % kSynthesisCycleFrames;
        indexUpTo(start);
        if (start >= static_cast<int64_t>(offsets_.size()) && frame != 0)
            return false;
        frames_.reset();
        nextFrame_ = start;
        pcm_.clear();
        position_ = frame;
        return true;
    }

    int64_t filePosition() const override { return dataReader_.position(); }
    int64_t fileSize() const override { return source_->size(); }

private:
    std::unique_ptr<ByteSource> source_;
    SequentialReader indexReader_;
    SequentialReader dataReader_;
    MpegFrameHeader first_;
    PcmFormat format_;
    int spf_ = 1152;
    std::vector<int64_t> offsets_;
    int64_t scanEnd_ = 0;
    bool indexComplete_ = false;
    Mpg123Frames frames_;
    int64_t skip_ = 0;
    int64_t total_ = -1;
    int64_t nextFrame_ = 0;
    int64_t position_ = 0;
    std::vector<uint8_t> frameBuffer_;
    DecodedPcm pcm_;
};

} // namespace

int openMpegAudioDecoder(std::unique_ptr<ByteSource>& source, DecoderPtr& decoder) {
    return openDecoderOf<MpegAudioDecoder>(source, decoder);
}

} // namespace cadenzo::engine
