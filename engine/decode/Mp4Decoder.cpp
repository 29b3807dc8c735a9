// MPEG-4 audio (.m4a, .m4b): AAC (LC, and HE with SBR and PS) and ALAC,
// demuxed by libavformat's MP4 demuxer over our byte source and decoded by
// libavcodec, both loaded at run time (AvLibraries.h).
//
// Exactness comes from the track's edit list, which the demuxer applies: it
// gives the edit's start the time 0, the packets wholly before it reach the
// decoder marked to be dropped, and every decoded frame keeps its
// presentation time. Sample 0 is the one at time 0, and what a frame holds
// before it is dropped by its time; the length is what the edit presents
// (Mp4TrackTiming.h), and the padding of the last packet beyond it is cut
// off. The demuxer's count of samples to skip in the first packet is not
// used: the decoder doubles it under SBR (HE-AAC), taking it to count core
// samples, which drops a frame too many from a file whose media times are
// at the output rate, as ffmpeg's own writer makes them.
//
// Seeking: the demuxer moves to a packet at or before the target, a few
// packets earlier still for AAC, whose frames overlap their neighbours (and
// whose SBR carries state from frame to frame); the frames decoded before the
// target are dropped by their times.
#include "decode/AvCodecAudio.h"
#include "decode/AvDemuxer.h"
#include "decode/AvLibraries.h"
#include "decode/DecodedPcm.h"
#include "decode/Decoder.h"
#include "decode/Mp4TrackTiming.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace cadenzo::engine {

namespace {

// The engine's channel data holds at most what WAV's does.
constexpr int kMaxChannels = 8;
// Output samples decoded ahead of an AAC seek target and dropped: four
// frames of HE-AAC (2048 samples each), enough for the overlap of the
// transform and the SBR state to be the same as when playing through.
constexpr int64_t kAacSeekPreroll = 4 * 2048;
// More priming than any encoder adds is a damaged tag.
constexpr uint64_t kMaxPriming = 16384;
// Top-level boxes looked at for a `moov` when the file does not start with
// `ftyp`.
constexpr int kMaxLeadingBoxes = 32;

uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool isBoxType(const uint8_t* type) {
    for (int i = 0; i < 4; ++i) {
        // Printable ASCII, and the copyright sign QuickTime's names start with.
        if ((type[i] < 0x20 || type[i] > 0x7E) && type[i] != 0xA9)
            return false;
    }
    return true;
}

// An MP4 file starts with its `ftyp` box; older QuickTime-style files may
// start with another box (`wide`, `free`, `mdat`), so those are walked by
// their sizes looking for the `moov` that every playable file holds.
bool looksLikeMp4(ByteSource& source) {
    const int64_t size = source.size();
    int64_t position = 0;
    for (int boxes = 0; boxes < kMaxLeadingBoxes && position + 8 <= size; ++boxes) {
        uint8_t head[16];
        if (source.readAt(position, head, 8) != 8 || !isBoxType(head + 4))
            return false;
        if (std::memcmp(head + 4, "ftyp", 4) == 0)
            return boxes == 0;
        if (std::memcmp(head + 4, "moov", 4) == 0)
            return true;
        uint64_t boxSize = bigEndian32(head);
        if (boxSize == 1) {
            // A 64-bit size follows the type.
            if (source.readAt(position + 8, head + 8, 8) != 8)
                return false;
            boxSize = (uint64_t(bigEndian32(head + 8)) << 32) | bigEndian32(head + 12);
            if (boxSize < 16)
                return false;
        } else if (boxSize < 8) {
            return false; // 0 (to the end of the file) leaves no room for a moov after it
        }
        if (boxSize > static_cast<uint64_t>(size - position))
            return false;
        position += static_cast<int64_t>(boxSize);
    }
    return false;
}

class Mp4Decoder final : public Decoder {
public:
    explicit Mp4Decoder(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}

    ~Mp4Decoder() override {
        if (av_ == nullptr || avf_ == nullptr)
            return; // nothing of the libraries' was made
        av_->avcodec_free_context(&codec_);
        av_->av_frame_free(&frame_);
        av_->av_packet_free(&packet_);
    }

    std::unique_ptr<ByteSource> takeSource() { return std::move(source_); }

    int open() {
        if (!looksLikeMp4(*source_))
            return BASS_ERROR_FILE_FORMAT;
        // Only an MP4 file loads FFmpeg; without it none can be decoded.
        av_ = avCodecApi();
        avf_ = avFormatApi(); // never without av_
        if (avf_ == nullptr)
            return BASS_ERROR_CODEC;
        // Damaged files are reported through error codes, not the console.
        av_->av_log_set_level(AV_LOG_QUIET);
        packet_ = av_->av_packet_alloc();
        frame_ = av_->av_frame_alloc();
        if (packet_ == nullptr || frame_ == nullptr)
            return BASS_ERROR_MEMORY;
        int opened = demuxer_.open(*av_, *avf_, *source_, "mov");
        if (opened != BASS_OK)
            return opened;
        format_ = demuxer_.format();
        int error = chooseStream();
        if (error != BASS_OK)
            return error;
        const AVStream* st = format_->streams[stream_];
        hasTiming_ =
            st->id > 0 && readMp4TrackTiming(*source_, static_cast<uint32_t>(st->id), timing_);
        trimByTime_ = hasTiming_ && timing_.edited;
        error = openCodec();
        if (error != BASS_OK)
            return error;
        // The first frame tells the real rate and channels: HE-AAC may
        // announce only its core's (half the rate, one channel for PS).
        if (!decodeMore())
            return BASS_ERROR_FILE_DAMAGED;
        if (pcmFormat_.channels > kMaxChannels)
            return BASS_ERROR_FORMAT;
        length_ = streamLength();
        return BASS_OK;
    }

    PcmFormat format() const override { return pcmFormat_; }
    int64_t lengthFrames() const override { return length_; }

    size_t read(int16_t* out, size_t frames) override {
        return readAligned(pcm_, pcmFormat_.channels, out, frames, position_, length_, 0,
                           [this] { return decodeMore(); });
    }

    bool seek(int64_t frame) override {
        if (frame < 0 || (length_ >= 0 && frame > length_))
            return false;
        const AVRational rate{1, static_cast<int>(pcmFormat_.rate)};
        const int64_t from = std::max<int64_t>(0, frame - preroll_);
        // Before the first packet the demuxer takes its first.
        int64_t ts = originPts_ + av_->av_rescale_q(from, rate, timeBase_);
        if (from == 0)
            ts = INT64_MIN / 2;
        if (avf_->av_seek_frame(format_, stream_, ts, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        // A fresh decoder rather than a flushed one: a flush keeps the last
        // frame's overlap, which the first frame after a seek to the start
        // must not have.
        av_->avcodec_free_context(&codec_);
        if (openCodec() != BASS_OK) {
            ended_ = true; // nothing more can be decoded
            return false;
        }
        draining_ = false;
        ended_ = false;
        pcm_.clear();
        resync_ = true;
        position_ = frame;
        return true;
    }

    int64_t filePosition() const override { return demuxer_.readPosition(); }
    int64_t fileSize() const override { return source_->size(); }

    // The iTunes metadata as the demuxer names it (title, artist, album,
    // date, genre, track, comment ...).
    std::string tags() const override {
        std::string out;
        const AVDictionaryEntry* e = nullptr;
        while ((e = av_->av_dict_get(format_->metadata, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
            out += e->key;
            out += '=';
            out += e->value;
            out += '\0';
        }
        return out;
    }

private:
    // The first AAC or ALAC track; every other track (cover art, chapters,
    // video) is skipped by the demuxer.
    int chooseStream() {
        stream_ = -1;
        for (unsigned i = 0; i < format_->nb_streams; ++i) {
            const AVCodecParameters* par = format_->streams[i]->codecpar;
            if (stream_ < 0 && par->codec_type == AVMEDIA_TYPE_AUDIO &&
                (par->codec_id == AV_CODEC_ID_AAC || par->codec_id == AV_CODEC_ID_ALAC))
                stream_ = static_cast<int>(i);
            else
                format_->streams[i]->discard = AVDISCARD_ALL;
        }
        if (stream_ < 0)
            return format_->nb_streams > 0 ? BASS_ERROR_CODEC : BASS_ERROR_FILE_DAMAGED;
        const AVStream* st = format_->streams[stream_];
        if (st->time_base.num <= 0 || st->time_base.den <= 0)
            return BASS_ERROR_FILE_DAMAGED;
        timeBase_ = st->time_base;
        preroll_ = st->codecpar->codec_id == AV_CODEC_ID_AAC ? kAacSeekPreroll : 0;
        return BASS_OK;
    }

    int openCodec() {
        const AVCodecParameters* par = format_->streams[stream_]->codecpar;
        const AVCodec* decoder = av_->avcodec_find_decoder(par->codec_id);
        if (decoder == nullptr)
            return BASS_ERROR_CODEC;
        codec_ = av_->avcodec_alloc_context3(decoder);
        if (codec_ == nullptr)
            return BASS_ERROR_MEMORY;
        if (av_->avcodec_parameters_to_context(codec_, par) < 0)
            return BASS_ERROR_FILE_DAMAGED;
        codec_->thread_count = 1;
        // The packets' times are in the track's time base; the decoder needs
        // it to move a frame's time past the samples it skips.
        codec_->pkt_timebase = timeBase_;
        if (av_->avcodec_open2(codec_, decoder, nullptr) < 0)
            return BASS_ERROR_FILE_DAMAGED;
        return BASS_OK;
    }

    // The presented part of the track in output samples; -1 when the file
    // does not say.
    int64_t streamLength() const {
        const AVStream* st = format_->streams[stream_];
        const AVRational rate{1, static_cast<int>(pcmFormat_.rate)};
        if (hasTiming_) {
            int64_t length = av_->av_rescale_q(
                timing_.length, AVRational{1, static_cast<int>(timing_.mediaTimeScale)}, rate);
            // Without an edit list, the encoder's tag: the demuxer drops the
            // priming it names, and its count of samples ends the track.
            int64_t priming = 0, samples = 0;
            if (!timing_.edited && gaplessTag(priming, samples) && priming < length)
                length = std::min(samples, length - priming);
            return length;
        }
        // The demuxer's figure, from an edit's duration in the movie's time.
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            return av_->av_rescale_q(st->duration, timeBase_, rate);
        if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
            return av_->av_rescale_q(format_->duration, AVRational{1, AV_TIME_BASE}, rate);
        return -1;
    }

    // The priming and sample counts of the iTunes encoder's tag ("iTunSMPB":
    // hexadecimal fields, the second the priming, the fourth the samples).
    bool gaplessTag(int64_t& priming, int64_t& samples) const {
        const AVDictionaryEntry* tag = av_->av_dict_get(format_->metadata, "iTunSMPB", nullptr, 0);
        if (tag == nullptr)
            return false;
        const char* text = tag->value;
        uint64_t fields[4] = {};
        for (uint64_t& field : fields) {
            char* end = nullptr;
            errno = 0;
            field = std::strtoull(text, &end, 16);
            if (end == text || errno != 0)
                return false;
            text = end;
        }
        if (fields[1] > kMaxPriming || fields[3] == 0 || fields[3] > INT64_MAX / 2)
            return false;
        priming = static_cast<int64_t>(fields[1]);
        samples = static_cast<int64_t>(fields[3]);
        return true;
    }

    // Decodes until at least one frame is in `pcm_`; false at the end of the
    // track or when the rest cannot be decoded.
    bool decodeMore() {
        if (ended_ || codec_ == nullptr)
            return false;
        pcm_.clear();
        for (;;) {
            int received = receiveFrames();
            if (received < 0)
                return end();
            if (received > 0)
                return true;
            if (draining_)
                return end();
            if (!sendNextPacket())
                return end();
        }
    }

    bool end() {
        ended_ = true;
        return false;
    }

    // Gives the decoder the next packet of the track, or the end of the
    // input; false when the decoder failed.
    bool sendNextPacket() {
        for (;;) {
            int r = avf_->av_read_frame(format_, packet_);
            if (r < 0) {
                // The end of the file (or damage that ends it): the decoder
                // may still hold frames.
                draining_ = true;
                int sent = av_->avcodec_send_packet(codec_, nullptr);
                return sent >= 0 || sent == AVERROR_EOF;
            }
            if (packet_->stream_index != stream_) {
                av_->av_packet_unref(packet_);
                continue;
            }
            if (trimByTime_)
                skipNothing(packet_);
            int sent = av_->avcodec_send_packet(codec_, packet_);
            av_->av_packet_unref(packet_);
            // A damaged packet is skipped; the next ones may decode.
            if (sent >= 0 || sent == AVERROR_INVALIDDATA)
                return true;
            return false;
        }
    }

    // Leaves the decoder nothing to skip in `packet`: under an edit list the
    // frames' times say what comes before sample 0.
    void skipNothing(AVPacket* packet) {
        size_t size = 0;
        uint8_t* skip = av_->av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
        if (skip != nullptr && size >= 4)
            std::memset(skip, 0, 4); // its first word: the samples to drop at the start
    }

    // Appends the frames the decoder has ready; their count, or -1 when the
    // decoder failed or the stream changed its rate.
    int receiveFrames() {
        int total = 0;
        for (;;) {
            int r = av_->avcodec_receive_frame(codec_, frame_);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return total;
            if (r == AVERROR_INVALIDDATA)
                continue;
            if (r < 0)
                return total > 0 ? total : -1;
            int n = takeFrame();
            av_->av_frame_unref(frame_);
            if (n < 0)
                return total > 0 ? total : -1;
            total += n;
        }
    }

    int takeFrame() {
        const int rate = frame_->sample_rate;
        const int channels = frame_->ch_layout.nb_channels;
        if (frame_->nb_samples <= 0 || channels <= 0)
            return 0;
        if (pcmFormat_.rate == 0) {
            if (rate <= 0)
                return -1;
            pcmFormat_ = {static_cast<uint32_t>(rate), static_cast<uint32_t>(channels)};
            // Under an edit list time 0 is its start; otherwise the first
            // frame the decoder keeps.
            originPts_ = trimByTime_ || frame_->pts == AV_NOPTS_VALUE ? 0 : frame_->pts;
            decoded_ = 0;
            if (channels > kMaxChannels)
                return frame_->nb_samples; // refused by open()
        } else if (rate != static_cast<int>(pcmFormat_.rate)) {
            // Played at the wrong speed otherwise: the track ends here.
            return -1;
        }
        const AVRational sampleRate{1, rate};
        const bool timed = frame_->pts != AV_NOPTS_VALUE;
        if (resync_ || (timed && pcm_.samples.empty())) {
            // A frame's time places it; without one it follows the last.
            if (timed)
                decoded_ = av_->av_rescale_q(frame_->pts - originPts_, timeBase_, sampleRate);
            resync_ = false;
        }
        if (pcm_.samples.empty())
            pcm_.start = decoded_;
        appendFrameAsS16(*av_, frame_, static_cast<int>(pcmFormat_.channels), pcm_.samples);
        decoded_ += frame_->nb_samples;
        return frame_->nb_samples;
    }

    std::unique_ptr<ByteSource> source_;
    const AvCodecApi* av_ = nullptr;
    const AvFormatApi* avf_ = nullptr;
    AvDemuxer demuxer_;
    AVFormatContext* format_ = nullptr; // the demuxer's
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
    AVRational timeBase_{1, 1};
    int64_t preroll_ = 0;
    Mp4TrackTiming timing_;
    bool hasTiming_ = false;
    bool trimByTime_ = false; // an edit list places sample 0, not the decoder's skip
    PcmFormat pcmFormat_;
    int64_t originPts_ = 0; // the time of output sample 0
    int64_t length_ = -1;
    int64_t decoded_ = 0; // output sample index after the last frame decoded
    bool resync_ = false;
    bool draining_ = false;
    bool ended_ = false;
    DecodedPcm pcm_;
    int64_t position_ = 0;
};

} // namespace

int openMp4Decoder(std::unique_ptr<ByteSource>& source, DecoderPtr& decoder) {
    return openDecoderOf<Mp4Decoder>(source, decoder);
}

} // namespace cadenzo::engine
