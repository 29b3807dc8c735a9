// FLAC through libFLAC's stream decoder, reading our byte source through its
// callbacks: native FLAC (also behind an ID3v2 tag that some taggers put in
// front) and FLAC in Ogg. Samples of any width are brought to 16 bits as the
// WAV decoder does (wider ones lose their low bits, narrower ones are scaled
// up). Every frame names its first sample, so the frames are placed by that
// number: a seek lands on the asked sample and a frame lost to damage leaves
// silence of its length rather than moving what follows.
#include "decode/DecodedPcm.h"
#include "decode/Decoder.h"
#include "decode/OggHead.h"

#include <FLAC/stream_decoder.h>
#include <algorithm>
#include <cstring>
#include <vector>

namespace cadenzo::engine {

namespace {

constexpr int kId3HeaderBytes = 10;
constexpr uint8_t kId3FooterFlag = 0x10;
// Taggers that stack tags write a few at most; more is damage.
constexpr int kMaxId3Tags = 4;
// How far back from the end a stream without a sample count is searched for
// its last frame when the stream does not give its largest frame size.
constexpr int64_t kDefaultLastFrameSearch = 1 << 20;
constexpr int kFrameHeaderMaxBytes = 16;
// The largest jump in sample numbers taken as a gap of lost frames (a few of
// the largest frames); a larger one is a damaged number.
constexpr int64_t kMaxFrameGap = 4 * 65536;

uint32_t syncSafe(const uint8_t* p) {
    return (uint32_t(p[0] & 0x7F) << 21) | (uint32_t(p[1] & 0x7F) << 14) |
           (uint32_t(p[2] & 0x7F) << 7) | uint32_t(p[3] & 0x7F);
}

// Where the FLAC stream starts: after any ID3v2 tags in front.
int64_t flacStart(ByteSource& source) {
    int64_t at = 0;
    for (int tags = 0; tags < kMaxId3Tags; ++tags) {
        uint8_t head[kId3HeaderBytes];
        if (source.readAt(at, head, sizeof head) != sizeof head)
            return -1;
        if (std::memcmp(head, "fLaC", 4) == 0)
            return at;
        if (std::memcmp(head, "ID3", 3) != 0)
            return -1;
        at += kId3HeaderBytes + syncSafe(head + 6) + ((head[5] & kId3FooterFlag) ? 10 : 0);
    }
    return -1;
}

uint8_t crc8(const uint8_t* data, size_t size) {
    uint8_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

uint16_t crc16(const uint8_t* data, size_t size) {
    uint16_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

struct FrameHeader {
    uint64_t number = 0; // the sample number, or the frame number in fixed-size streams
    bool variableBlocks = false;
    uint32_t blockSize = 0;
};

// Parses a frame header at `p` (with `size` bytes readable) and checks its
// CRC-8; false for anything else.
bool parseFrameHeader(const uint8_t* p, size_t size, FrameHeader& header) {
    if (size < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8)
        return false;
    const int blockCode = p[2] >> 4;
    const int rateCode = p[2] & 0x0F;
    if (blockCode == 0 || rateCode == 0x0F || (p[3] >> 4) > 10 || (p[3] & 1) != 0)
        return false;
    header.variableBlocks = (p[1] & 1) != 0;
    // The number, UTF-8 coded up to 36 bits.
    size_t at = 4;
    const uint8_t lead = p[at++];
    int more = 0;
    uint64_t number = 0;
    if (lead < 0x80) {
        number = lead;
    } else {
        int ones = 0;
        while (ones < 8 && (lead & (0x80 >> ones)))
            ++ones;
        if (ones < 2 || ones > 7)
            return false;
        more = ones - 1;
        number = ones == 7 ? 0 : lead & (0x7F >> ones);
    }
    for (int i = 0; i < more; ++i) {
        if (at >= size || (p[at] & 0xC0) != 0x80)
            return false;
        number = (number << 6) | (p[at++] & 0x3F);
    }
    header.number = number;
    if (blockCode == 1) {
        header.blockSize = 192;
    } else if (blockCode <= 5) {
        header.blockSize = 576u << (blockCode - 2);
    } else if (blockCode == 6) {
        if (at + 1 > size)
            return false;
        header.blockSize = p[at++] + 1u;
    } else if (blockCode == 7) {
        if (at + 2 > size)
            return false;
        header.blockSize = ((uint32_t(p[at]) << 8) | p[at + 1]) + 1u;
        at += 2;
    } else {
        header.blockSize = 256u << (blockCode - 8);
    }
    if (rateCode == 12)
        at += 1;
    else if (rateCode == 13 || rateCode == 14)
        at += 2;
    if (at + 1 > size)
        return false;
    return crc8(p, at) == p[at];
}

class FlacDecoder final : public Decoder {
public:
    explicit FlacDecoder(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}

    ~FlacDecoder() override {
        if (flac_ != nullptr) {
            FLAC__stream_decoder_finish(flac_);
            FLAC__stream_decoder_delete(flac_);
        }
    }

    std::unique_ptr<ByteSource> takeSource() { return std::move(source_); }

    int open() {
        const bool ogg = isOggFlac(*source_);
        base_ = ogg ? 0 : flacStart(*source_);
        if (base_ < 0)
            return BASS_ERROR_FILE_FORMAT;
        size_ = source_->size() - base_;
        flac_ = FLAC__stream_decoder_new();
        if (flac_ == nullptr)
            return BASS_ERROR_MEMORY;
        FLAC__stream_decoder_set_md5_checking(flac_, false);
        FLAC__stream_decoder_set_metadata_respond(flac_, FLAC__METADATA_TYPE_VORBIS_COMMENT);
        const FLAC__StreamDecoderInitStatus status =
            ogg ? FLAC__stream_decoder_init_ogg_stream(flac_, onRead, onSeek, onTell, onLength,
                                                       onEof, onWrite, onMetadata, onError, this)
                : FLAC__stream_decoder_init_stream(flac_, onRead, onSeek, onTell, onLength, onEof,
                                                   onWrite, onMetadata, onError, this);
        if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return status == FLAC__STREAM_DECODER_INIT_STATUS_MEMORY_ALLOCATION_ERROR
                       ? BASS_ERROR_MEMORY
                       : BASS_ERROR_CODEC;
        if (!FLAC__stream_decoder_process_until_end_of_metadata(flac_) || !haveInfo_)
            return BASS_ERROR_FILE_DAMAGED;
        if (info_.channels < 1 || info_.sample_rate < 1 || info_.bits_per_sample < 4 ||
            info_.bits_per_sample > 32)
            return BASS_ERROR_FILE_DAMAGED;
        length_ = info_.total_samples > 0 ? static_cast<int64_t>(info_.total_samples)
                  : ogg                   ? -1
                                          : countFrames();
        return BASS_OK;
    }

    PcmFormat format() const override { return {info_.sample_rate, info_.channels}; }
    int64_t lengthFrames() const override { return length_; }
    int64_t filePosition() const override { return base_ + position_; }
    int64_t fileSize() const override { return source_->size(); }
    std::string tags() const override { return tags_; }

    size_t read(int16_t* out, size_t frames) override {
        return readAligned(pcm_, info_.channels, out, frames, played_, length_, 0,
                           [this] { return decodeFrame(); });
    }

    bool seek(int64_t frame) override {
        if (frame < 0 || (length_ >= 0 && frame > length_))
            return false;
        pcm_.clear();
        nextStart_ = frame;
        if (frame == length_) {
            played_ = frame;
            return true;
        }
        if (!FLAC__stream_decoder_seek_absolute(flac_, static_cast<FLAC__uint64>(frame))) {
            // The decoder must be flushed before it decodes again; what it
            // then gives is placed by its sample numbers as always.
            if (FLAC__stream_decoder_get_state(flac_) == FLAC__STREAM_DECODER_SEEK_ERROR)
                FLAC__stream_decoder_flush(flac_);
            pcm_.clear();
            return false;
        }
        played_ = frame;
        return true;
    }

private:
    static FlacDecoder& self(void* data) { return *static_cast<FlacDecoder*>(data); }

    static FLAC__StreamDecoderReadStatus onRead(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                size_t* bytes, void* data) {
        FlacDecoder& d = self(data);
        const size_t n = *bytes > 0 ? d.source_->readAt(d.base_ + d.position_, buffer, *bytes) : 0;
        d.position_ += static_cast<int64_t>(n);
        *bytes = n;
        return n > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE
                     : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    static FLAC__StreamDecoderSeekStatus onSeek(const FLAC__StreamDecoder*, FLAC__uint64 offset,
                                                void* data) {
        FlacDecoder& d = self(data);
        if (offset > static_cast<FLAC__uint64>(d.size_))
            return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        d.position_ = static_cast<int64_t>(offset);
        return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    }

    static FLAC__StreamDecoderTellStatus onTell(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                                void* data) {
        *offset = static_cast<FLAC__uint64>(self(data).position_);
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus onLength(const FLAC__StreamDecoder*,
                                                    FLAC__uint64* length, void* data) {
        *length = static_cast<FLAC__uint64>(self(data).size_);
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool onEof(const FLAC__StreamDecoder*, void* data) {
        return self(data).position_ >= self(data).size_;
    }

    static FLAC__StreamDecoderWriteStatus onWrite(const FLAC__StreamDecoder*,
                                                  const FLAC__Frame* frame,
                                                  const FLAC__int32* const buffer[], void* data) {
        self(data).takeFrame(*frame, buffer);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void onMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata,
                           void* data) {
        FlacDecoder& d = self(data);
        if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) {
            d.info_ = metadata->data.stream_info;
            d.haveInfo_ = true;
        } else if (metadata->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
            const FLAC__StreamMetadata_VorbisComment& vc = metadata->data.vorbis_comment;
            for (FLAC__uint32 i = 0; i < vc.num_comments; ++i) {
                const FLAC__StreamMetadata_VorbisComment_Entry& e = vc.comments[i];
                if (e.entry == nullptr)
                    continue;
                d.tags_.append(reinterpret_cast<const char*>(e.entry), e.length);
                d.tags_ += '\0';
            }
        }
    }

    // Damage is skipped by the library itself: it searches for the next frame
    // and gives a frame whose checksum fails as silence.
    static void onError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

    void takeFrame(const FLAC__Frame& frame, const FLAC__int32* const buffer[]) {
        const size_t channels = info_.channels;
        const size_t frameChannels = std::min<size_t>(frame.header.channels, channels);
        const uint32_t blockSize = frame.header.blocksize;
        const uint32_t bits = frame.header.bits_per_sample != 0 ? frame.header.bits_per_sample
                                                                : info_.bits_per_sample;
        pcm_.clear();
        pcm_.start = frame.header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                         ? static_cast<int64_t>(frame.header.number.sample_number)
                         : static_cast<int64_t>(frame.header.number.frame_number) *
                               static_cast<int64_t>(info_.min_blocksize);
        // A number far past the frames seen so far is damage: the frame
        // follows on instead of opening a long gap of silence.
        if (pcm_.start < 0 || pcm_.start > nextStart_ + kMaxFrameGap)
            pcm_.start = nextStart_;
        nextStart_ = pcm_.start + blockSize;
        pcm_.samples.assign(static_cast<size_t>(blockSize) * channels, 0);
        for (size_t c = 0; c < frameChannels; ++c) {
            const FLAC__int32* in = buffer[c];
            int16_t* out = pcm_.samples.data() + c;
            if (bits > 16) {
                const int shift = static_cast<int>(bits) - 16;
                for (uint32_t i = 0; i < blockSize; ++i, out += channels)
                    *out = static_cast<int16_t>(in[i] >> shift);
            } else {
                const int shift = 16 - static_cast<int>(bits);
                for (uint32_t i = 0; i < blockSize; ++i, out += channels)
                    *out = static_cast<int16_t>(static_cast<uint32_t>(in[i]) << shift);
            }
        }
    }

    // Decodes the next frame into `pcm_`; false at the end of the stream or
    // when the rest cannot be decoded.
    bool decodeFrame() {
        pcm_.clear();
        while (pcm_.samples.empty()) {
            const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(flac_);
            if (state == FLAC__STREAM_DECODER_END_OF_STREAM ||
                state >= FLAC__STREAM_DECODER_OGG_ERROR)
                return false;
            if (!FLAC__stream_decoder_process_single(flac_))
                return false;
        }
        return true;
    }

    // The sample count of a stream whose STREAMINFO does not give it: from the
    // last frame, found from the end and accepted only when its checksum
    // covers the rest of the file. -1 when no such frame is found.
    int64_t countFrames() {
        const int64_t search = info_.max_framesize > 0
                                   ? int64_t{info_.max_framesize} + kFrameHeaderMaxBytes
                                   : kDefaultLastFrameSearch;
        const int64_t from = std::max<int64_t>(0, size_ - search);
        std::vector<uint8_t> tail(static_cast<size_t>(size_ - from));
        if (tail.size() < 8 ||
            source_->readAt(base_ + from, tail.data(), tail.size()) != tail.size())
            return -1;
        const size_t end = tail.size();
        const uint16_t stored = static_cast<uint16_t>((tail[end - 2] << 8) | tail[end - 1]);
        for (size_t at = end - 8;; --at) {
            FrameHeader header;
            if (parseFrameHeader(tail.data() + at, end - at, header) &&
                crc16(tail.data() + at, end - 2 - at) == stored) {
                const uint64_t first =
                    header.variableBlocks ? header.number : header.number * info_.min_blocksize;
                return static_cast<int64_t>(first + header.blockSize);
            }
            if (at == 0)
                return -1;
        }
    }

    std::unique_ptr<ByteSource> source_;
    FLAC__StreamDecoder* flac_ = nullptr;
    int64_t base_ = 0;     // where the FLAC stream starts in the source
    int64_t size_ = 0;     // bytes from there to the end
    int64_t position_ = 0; // the library's read position, from base_
    FLAC__StreamMetadata_StreamInfo info_{};
    bool haveInfo_ = false;
    std::string tags_;
    int64_t length_ = -1;
    DecodedPcm pcm_;
    int64_t nextStart_ = 0; // the sample after the last frame decoded
    int64_t played_ = 0;
};

} // namespace

int openFlacDecoder(std::unique_ptr<ByteSource>& source, DecoderPtr& decoder) {
    return openDecoderOf<FlacDecoder>(source, decoder);
}

} // namespace cadenzo::engine
