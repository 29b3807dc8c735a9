// Ogg Opus through libopusfile, reading our byte source through its
// callbacks: the decoder for the streams OggOpusAvDecoder.cpp leaves alone,
// and for every stream when FFmpeg cannot be loaded. The library applies the stream's pre-skip, its
// end trim and the header's output gain, and numbers the samples from the granule positions, so
// lengths and seeks are exact. Opus always decodes at 48 kHz. The float output is brought to 16
// bits by rounding, without dither, so that a file decodes the same every time. Multi-channel
// streams of the Vorbis channel order are given in the WAV order the other decoders give.
#include "decode/Decoder.h"
#include "decode/OggHead.h"

#include <algorithm>
#include <cstdio>
#include <opusfile.h>
#include <vector>

namespace cadenzo::engine {

namespace {

constexpr uint32_t kOpusRate = 48000;
constexpr int kMaxChannels = 8;
// The channel mapping family whose order is the Vorbis one.
constexpr int kVorbisMappingFamily = 1;
// Holes in the data are reported one at a time; a file that gives nothing
// but holes is given up on.
constexpr int kMaxHolesInARow = 64;
constexpr int64_t kSeekPreRollFrames = kOpusRate / 2;
constexpr int64_t kPreRollChunkFrames = 4096;

// For 3 to 8 channels: which Vorbis-order channel goes to each WAV-order
// position.
constexpr int kVorbisToWav[kMaxChannels + 1][kMaxChannels] = {
    {},
    {0},
    {0, 1},
    {0, 2, 1},                // L C R -> L R C
    {0, 1, 2, 3},             // FL FR RL RR
    {0, 2, 1, 3, 4},          // FL C FR RL RR -> FL FR C RL RR
    {0, 2, 1, 5, 3, 4},       // FL C FR RL RR LFE -> FL FR C LFE RL RR
    {0, 2, 1, 6, 5, 3, 4},    // FL C FR SL SR RC LFE -> FL FR C LFE RC SL SR
    {0, 2, 1, 7, 5, 6, 3, 4}, // FL C FR SL SR RL RR LFE -> FL FR C LFE RL RR SL SR
};

class OggOpusDecoder final : public Decoder {
public:
    explicit OggOpusDecoder(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}

    ~OggOpusDecoder() override {
        if (file_ != nullptr)
            op_free(file_);
    }

    std::unique_ptr<ByteSource> takeSource() { return std::move(source_); }

    int open() {
        if (!isOggOpus(*source_))
            return BASS_ERROR_FILE_FORMAT;
        const OpusFileCallbacks callbacks{onRead, onSeek, onTell, nullptr};
        int error = 0;
        file_ = op_open_callbacks(this, &callbacks, nullptr, 0, &error);
        if (file_ == nullptr)
            return error == OP_EFAULT                          ? BASS_ERROR_MEMORY
                   : error == OP_EVERSION || error == OP_EIMPL ? BASS_ERROR_CODEC
                                                               : BASS_ERROR_FILE_DAMAGED;
        op_set_dither_enabled(file_, 0);
        channels_ = op_channel_count(file_, 0);
        // Chained streams whose links differ in channels are mixed to stereo
        // by the library, the one layout every link can be given in.
        for (int link = 1; link < op_link_count(file_); ++link)
            if (op_channel_count(file_, link) != channels_)
                stereo_ = true;
        if (stereo_)
            channels_ = 2;
        if (channels_ < 1 || channels_ > kMaxChannels)
            return BASS_ERROR_FORMAT;
        const OpusHead* head = op_head(file_, 0);
        reorder_ = !stereo_ && op_link_count(file_) == 1 && head != nullptr &&
                   head->mapping_family == kVorbisMappingFamily && channels_ > 2;
        preRoll_.resize(static_cast<size_t>(kPreRollChunkFrames * channels_));
        const ogg_int64_t total = op_pcm_total(file_, -1);
        length_ = total >= 0 ? static_cast<int64_t>(total) : -1;
        return BASS_OK;
    }

    PcmFormat format() const override { return {kOpusRate, static_cast<uint32_t>(channels_)}; }
    int64_t lengthFrames() const override { return length_; }
    int64_t filePosition() const override { return std::max<int64_t>(0, op_raw_tell(file_)); }
    int64_t fileSize() const override { return source_->size(); }

    std::string tags() const override {
        std::string out;
        const OpusTags* tags = op_tags(file_, 0);
        if (tags == nullptr)
            return out;
        for (int i = 0; i < tags->comments; ++i) {
            if (tags->user_comments[i] == nullptr || tags->comment_lengths[i] < 0)
                continue;
            out.append(tags->user_comments[i], static_cast<size_t>(tags->comment_lengths[i]));
            out += '\0';
        }
        return out;
    }

    size_t read(int16_t* out, size_t frames) override {
        if (ended_)
            return 0;
        const size_t channels = static_cast<size_t>(channels_);
        int16_t* target = out;
        if (reorder_) {
            scratch_.resize(frames * channels);
            target = scratch_.data();
        }
        size_t produced = 0;
        int holes = 0;
        while (produced < frames) {
            const size_t room = std::min<size_t>((frames - produced) * channels, INT32_MAX);
            int16_t* at = target + produced * channels;
            const int n = stereo_ ? op_read_stereo(file_, at, static_cast<int>(room))
                                  : op_read(file_, at, static_cast<int>(room), nullptr);
            if (n == OP_HOLE && ++holes < kMaxHolesInARow)
                continue;
            if (n <= 0)
                break;
            holes = 0;
            produced += static_cast<size_t>(n);
        }
        if (reorder_) {
            const int* order = kVorbisToWav[channels_];
            for (size_t f = 0; f < produced; ++f)
                for (size_t c = 0; c < channels; ++c)
                    out[f * channels + c] = scratch_[f * channels + static_cast<size_t>(order[c])];
        }
        return produced;
    }

    bool seek(int64_t frame) override {
        if (frame < 0 || (length_ >= 0 && frame > length_))
            return false;
        // The end itself is a position with nothing after it.
        if (frame == length_) {
            ended_ = true;
            return true;
        }
        // The library starts decoding 80 ms before the target, enough to
        // sound right but not to bring the decoder's state (the predicted
        // band energies above all) to what decoding from the start gives.
        // Half a second more does, so a seek gives the same samples.
        const int64_t from = std::max<int64_t>(0, frame - kSeekPreRollFrames);
        if (op_pcm_seek(file_, from) != 0)
            return false;
        ended_ = false;
        for (int64_t left = frame - from; left > 0;) {
            const size_t n = read(
                preRoll_.data(), static_cast<size_t>(std::min<int64_t>(left, kPreRollChunkFrames)));
            if (n == 0)
                return false;
            left -= static_cast<int64_t>(n);
        }
        return true;
    }

private:
    static OggOpusDecoder& self(void* stream) { return *static_cast<OggOpusDecoder*>(stream); }

    static int onRead(void* stream, unsigned char* buffer, int bytes) {
        OggOpusDecoder& d = self(stream);
        if (bytes <= 0)
            return 0;
        const size_t n = d.source_->readAt(d.position_, buffer, static_cast<size_t>(bytes));
        d.position_ += static_cast<int64_t>(n);
        return static_cast<int>(n);
    }

    static int onSeek(void* stream, opus_int64 offset, int whence) {
        OggOpusDecoder& d = self(stream);
        const int64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? d.position_
                                                  : d.source_->size();
        if (offset < 0 ? base + offset < 0 : offset > INT64_MAX - base)
            return -1;
        d.position_ = base + offset;
        return 0;
    }

    static opus_int64 onTell(void* stream) { return self(stream).position_; }

    std::unique_ptr<ByteSource> source_;
    OggOpusFile* file_ = nullptr;
    int64_t position_ = 0; // the library's read position
    int channels_ = 0;
    bool stereo_ = false;
    bool reorder_ = false;
    bool ended_ = false;
    int64_t length_ = -1;
    std::vector<int16_t> scratch_;
    std::vector<int16_t> preRoll_;
};

} // namespace

int openOggOpusFileDecoder(std::unique_ptr<ByteSource>& source, DecoderPtr& decoder) {
    return openDecoderOf<OggOpusDecoder>(source, decoder);
}

int openOggOpusDecoder(std::unique_ptr<ByteSource>& source, DecoderPtr& decoder) {
    if (!isOggOpus(*source))
        return BASS_ERROR_FILE_FORMAT;
    // FFmpeg's decoder where it can be loaded and takes the stream; this one
    // for the rest, which also says best what is wrong with a damaged file.
    if (openOggOpusAvDecoder(source, decoder) == BASS_OK)
        return BASS_OK;
    return openDecoderOf<OggOpusDecoder>(source, decoder);
}

} // namespace cadenzo::engine
