/*
 * Plays WMA audio from an ASF source by chaining a demuxer, a codec and a buffer of decoded
 * samples. open() must succeed first, as it finds the stream and sets the libraries, format and
 * length that the other methods use without checking. read() then pulls through decodeMore(),
 * which turns packets into one numbered run of samples in pcm_ at a time. seek() moves the
 * demuxer, empties codec and buffer, and leaves the renumbering to the next decoded packet.
 */
#include "decode/wma/WmaDecoder.h"

#include "decode/AvCodecAudio.h"
#include "decode/AvDemuxer.h"
#include "decode/AvLibraries.h"
#include "decode/DecodedPcm.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace cadenzo::engine {

namespace {

// The LL matters: the product is 3,600,000,000, more than a 32-bit int holds.
constexpr int64_t kMaxDurationMs = 1000LL * 3600 * 1000; // a thousand hours

class WmaDecoder final : public Decoder {
public:
    explicit WmaDecoder(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}

    ~WmaDecoder() override {
        // av_ and avf_ are set together in open() before the packet is allocated, so a null avf_
        // means there is no packet to free. If the allocation itself failed, av_packet_free takes
        // the null pointer as nothing to do.
        if (avf_ == nullptr)
            return; // nothing of the libraries' was made
        av_->av_packet_free(&packet_);
    }

    // BASS_ERROR_FILE_FORMAT is returned only when the first 16 bytes differ from the GUID. Once
    // they match, failures are reported as damage, codec or memory errors; ASF whose audio is some
    // other codec gives BASS_ERROR_CODEC.
    int open() {
        // ASF starts with its header object's GUID.
        static const uint8_t kAsfGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                             0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
        uint8_t head[16];
        if (source_->readAt(0, head, 16) != 16 || std::memcmp(head, kAsfGuid, 16) != 0)
            return BASS_ERROR_FILE_FORMAT;
        // Only an ASF file loads FFmpeg; without it no WMA can be decoded.
        av_ = avCodecApi();
        avf_ = avFormatApi(); // never without av_
        if (avf_ == nullptr)
            return BASS_ERROR_CODEC;
        // Damaged files are reported through error codes, not the console.
        av_->av_log_set_level(AV_LOG_QUIET);
        packet_ = av_->av_packet_alloc();
        if (packet_ == nullptr)
            return BASS_ERROR_MEMORY;
        // Without the demuxer the file cannot be read, as if damaged.
        const int opened = demuxer_.open(*av_, *avf_, *source_, "asf");
        if (opened != BASS_OK)
            return opened == BASS_ERROR_MEMORY ? opened : BASS_ERROR_FILE_DAMAGED;
        format_ = demuxer_.format();
        stream_ = -1;
        // Takes the first WMA 1 or 2 stream. -2 remembers that other audio was seen, and a later
        // WMA stream still replaces it; -1 means no audio at all.
        for (unsigned i = 0; i < format_->nb_streams; ++i) {
            const AVCodecParameters* par = format_->streams[i]->codecpar;
            if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
                if (par->codec_id == AV_CODEC_ID_WMAV1 || par->codec_id == AV_CODEC_ID_WMAV2) {
                    stream_ = static_cast<int>(i);
                    break;
                }
                stream_ = -2;
            }
        }
        if (stream_ < 0)
            return stream_ == -2 ? BASS_ERROR_CODEC : BASS_ERROR_FILE_DAMAGED;
        AVStream* st = format_->streams[stream_];
        const AVCodecParameters* par = st->codecpar;
        if (par->sample_rate <= 0 || par->ch_layout.nb_channels < 1)
            return BASS_ERROR_FILE_DAMAGED;
        // Output is at most stereo: a 6-channel stream is opened with 2 channels, and read()
        // counts its frames by that number.
        pcmFormat_ = {static_cast<uint32_t>(par->sample_rate),
                      static_cast<uint32_t>(std::min(par->ch_layout.nb_channels, 2))};
        if (!codec_.open(par, static_cast<int>(pcmFormat_.channels)))
            return BASS_ERROR_CODEC;
        // Lets the demuxer drop the other streams' packets; decodeMore() still checks the index of
        // each packet it gets.
        for (unsigned i = 0; i < format_->nb_streams; ++i)
            if (static_cast<int>(i) != stream_)
                format_->streams[i]->discard = AVDISCARD_ALL;
        // The header gives the play time in milliseconds.
        int64_t duration =
            st->duration != AV_NOPTS_VALUE
                ? av_->av_rescale_q(st->duration, st->time_base, AVRational{1, 1000})
                : (format_->duration != AV_NOPTS_VALUE ? format_->duration / 1000 : -1);
        // Every whole ASF header states the play time; without it the header
        // was cut short, and a time beyond any real recording is damage too.
        if (duration <= 0 || duration > kMaxDurationMs)
            return BASS_ERROR_FILE_DAMAGED;
        // Milliseconds to frames: 2500 ms at 44100 Hz gives 110250.
        length_ = av_->av_rescale(duration, par->sample_rate, 1000);
        timeBase_ = st->time_base;
        return BASS_OK;
    }

    // Leaves source_ null, so fileSize() must not be called afterwards.
    std::unique_ptr<ByteSource> takeSource() { return std::move(source_); }

    PcmFormat format() const override { return pcmFormat_; }
    int64_t lengthFrames() const override { return length_; }

    // Replaces pcm_ with the next decoded samples and sets their first frame number. True means at
    // least one frame was added; false means the end or a decoding error.
    bool decodeMore() {
        for (;;) {
            int r = avf_->av_read_frame(format_, packet_);
            if (r < 0) {
                // End of the file: the decoder may still hold frames.
                if (drained_)
                    return false;
                drained_ = true;
                pcm_.clear();
                // A null packet asks the codec for what it still holds. drained_ makes this happen
                // once, until a seek clears it.
                int n = codec_.decodePacket(nullptr, pcm_.samples);
                if (n <= 0)
                    return false;
                pcm_.start = decoded_;
                decoded_ += n;
                return true;
            }
            if (packet_->stream_index != stream_) {
                av_->av_packet_unref(packet_);
                continue;
            }
            // Kept now because av_packet_unref resets the packet's fields before the time is
            // needed.
            int64_t pts = packet_->pts;
            pcm_.clear();
            int64_t firstPts = INT64_MIN;
            int n = codec_.decodePacket(packet_, pcm_.samples, &firstPts);
            av_->av_packet_unref(packet_);
            if (n < 0)
                return false;
            // The codec may take a packet without giving samples yet; numbering and resync wait
            // for the first real output.
            if (n == 0)
                continue;
            if (resyncAfterSeek_) {
                // Prefers the time decodePacket reported over the packet's own. A time of 950 in a
                // 1/1000 base at 44100 Hz makes decoded_ 41895. With neither time known, the old
                // count runs on.
                int64_t t = firstPts != INT64_MIN && firstPts != AV_NOPTS_VALUE ? firstPts : pts;
                decoded_ = t != AV_NOPTS_VALUE
                               ? av_->av_rescale_q(t, timeBase_,
                                                   AVRational{1, static_cast<int>(pcmFormat_.rate)})
                               : decoded_;
                resyncAfterSeek_ = false;
            }
            pcm_.start = decoded_;
            decoded_ += n;
            return true;
        }
    }

    size_t read(int16_t* out, size_t frames) override {
        const size_t ch = pcmFormat_.channels;
        return readAligned(pcm_, ch, out, frames, position_, length_, 0,
                           [this] { return decodeMore(); });
    }

    bool seek(int64_t frame) override {
        if (frame < 0 || (length_ >= 0 && frame > length_))
            return false;
        // The demuxer seeks in stream time: frame 44100 at 44100 Hz is 1000 in a 1/1000 base.
        int64_t ts =
            av_->av_rescale_q(frame, AVRational{1, static_cast<int>(pcmFormat_.rate)}, timeBase_);
        // Backward, so that decoding starts at or before the target; if that fails, retries from
        // time 0, accepting any frame. When both fail, position_ and the buffered samples are
        // unchanged.
        if (avf_->av_seek_frame(format_, stream_, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
            avf_->av_seek_frame(format_, stream_, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
            return false;
        // Drops samples from the old place, and lets a codec that was already drained take packets
        // again.
        codec_.flush();
        drained_ = false;
        pcm_.clear();
        resyncAfterSeek_ = true;
        position_ = frame;
        return true;
    }

    int64_t filePosition() const override { return demuxer_.consumedPosition(); }
    int64_t fileSize() const override { return source_->size(); }

    std::string tags() const override {
        std::string out;
        const AVDictionaryEntry* e = nullptr;
        // Passing the last entry back in fetches the one after it. Each tag ends in its own zero
        // byte, as in "title=Song\0".
        while ((e = av_->av_dict_get(format_->metadata, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
            out += e->key;
            out += '=';
            out += e->value;
            out += '\0';
        }
        return out;
    }

private:
    // Declared before demuxer_, which reads from it, so it is destroyed after it.
    std::unique_ptr<ByteSource> source_;
    const AvCodecApi* av_ = nullptr;
    const AvFormatApi* avf_ = nullptr;
    AvDemuxer demuxer_;
    AVFormatContext* format_ = nullptr; // the demuxer's
    AVPacket* packet_ = nullptr;
    int stream_ = -1;
    AvCodecAudio codec_;
    PcmFormat pcmFormat_;
    AVRational timeBase_{1, 1000};
    int64_t length_ = -1;
    // Number of the next frame to be decoded; position_ is where reading stands, and the two can
    // differ after a seek.
    int64_t decoded_ = 0;
    bool resyncAfterSeek_ = false;
    bool drained_ = false;
    DecodedPcm pcm_;
    int64_t position_ = 0;
};

} // namespace

int openWmaDecoder(std::unique_ptr<ByteSource>& source, DecoderPtr& decoder) {
    return openDecoderOf<WmaDecoder>(source, decoder);
}

} // namespace cadenzo::engine
