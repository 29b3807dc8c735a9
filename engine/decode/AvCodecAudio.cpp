/*
 * Decodes compressed audio packets through libavcodec and appends the sound to the caller's vector
 * as interleaved 16-bit samples in the channel count given to `open`. Both `open` forms end in the
 * one that takes codec parameters, which sets up the context, frame and packet the other methods
 * share. A packet goes from `decode` or `decodePacket` to the decoder, `receive` takes out the
 * frames that are ready, and `appendFrameAsS16` converts each by its sample format, float ones
 * through `floatToS16`. The library functions are reached through a table bound on the first
 * `open`.
 */
#include "decode/AvCodecAudio.h"

#include "decode/AvLibraries.h"

#include <algorithm>
#include <climits>
#include <cmath>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace cadenzo::engine {

namespace {

// Tests the limits before rounding, because a value past them would wrap in the cast: 1.0 scales
// to 32768 and gives 32767, -1.0 gives -32768, and 0.5 gives 16384.
inline int16_t clip16(float v) {
    float s = v * 32768.0f;
    if (s >= 32767.0f)
        return 32767;
    if (s <= -32768.0f)
        return -32768;
    return static_cast<int16_t>(std::lrintf(s));
}

// Reads sample `i` of channel `c` from any of the formats decoders give.
template <typename T> const T* plane(const AVFrame* f, int c, bool planar) {
    // Packed formats hold all channels in the first plane, so `c` is ignored for them and the
    // caller adds the channel to its sample index.
    return reinterpret_cast<const T*>(planar ? f->extended_data[c] : f->extended_data[0]);
}

} // namespace

#ifdef __SSE2__
namespace {

// Four floats to four 16-bit samples: scaled, limited, rounded to nearest.
inline __m128i convert4(const float* in) {
    const __m128 scale = _mm_set1_ps(32768.0f);
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    // Limited while still float: a value beyond int32 range converts to INT_MIN, so a huge
    // positive sample would otherwise end as -32768.
    __m128 v = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(in), scale), low), high);
    return _mm_cvtps_epi32(v);
}

} // namespace
#endif

void floatToS16(const float* const* planes, bool planar, int inChannels, size_t frames,
                int outChannels, int16_t* out) {
#ifdef __SSE2__
    // The common layouts (planar mono and stereo, as the Vorbis and WMA
    // decoders give) four frames at a time: this conversion is a sizeable
    // share of decoding time.
    if (planar && inChannels == outChannels && (inChannels == 1 || inChannels == 2)) {
        // Shared by the vector loops and the scalar tail: of 10 frames the vector loops convert 8
        // and the tail the last 2.
        size_t i = 0;
        if (inChannels == 2) {
            for (; i + 4 <= frames; i += 4) {
                __m128i left = convert4(planes[0] + i);
                __m128i right = convert4(planes[1] + i);
                __m128i packed = _mm_packs_epi32(left, right); // l0..l3 r0..r3
                // The shift brings r0..r3 into the low half, and the unpack then interleaves them
                // with the left samples as l0 r0 l1 r1 and so on.
                __m128i mixed = _mm_unpacklo_epi16(packed, _mm_srli_si128(packed, 8));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), mixed);
            }
        } else {
            for (; i + 8 <= frames; i += 8) {
                __m128i packed =
                    _mm_packs_epi32(convert4(planes[0] + i), convert4(planes[0] + i + 4));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
            }
        }
        for (; i < frames; ++i)
            for (int c = 0; c < inChannels; ++c)
                out[i * static_cast<size_t>(inChannels) + static_cast<size_t>(c)] =
                    clip16(planes[c][i]);
        return;
    }
#endif
    if (planar) {
        if (inChannels == outChannels) {
            for (int c = 0; c < inChannels; ++c) {
                const float* src = planes[c];
                for (size_t i = 0; i < frames; ++i)
                    out[i * outChannels + c] = clip16(src[i]);
            }
            return;
        }
        for (size_t i = 0; i < frames; ++i) {
            if (outChannels == 1) {
                float sum = 0;
                for (int c = 0; c < inChannels; ++c)
                    sum += planes[c][i];
                // The mean keeps a mono mix within the range of its inputs: 1.0 and 0.5 give 0.75.
                out[i] = clip16(sum / inChannels);
            } else {
                // Outputs past the last input repeat it, so mono fills both sides of stereo;
                // inputs past the last output are dropped.
                for (int c = 0; c < outChannels; ++c)
                    out[i * outChannels + c] = clip16(planes[std::min(c, inChannels - 1)][i]);
            }
        }
        return;
    }
    const float* src = planes[0];
    for (size_t i = 0; i < frames; ++i) {
        const float* in = src + i * inChannels;
        // Packed samples of one frame lie side by side. A single input channel needs no mean and
        // takes the copying branch.
        if (outChannels == 1 && inChannels > 1) {
            float sum = 0;
            for (int c = 0; c < inChannels; ++c)
                sum += in[c];
            out[i] = clip16(sum / inChannels);
        } else {
            for (int c = 0; c < outChannels; ++c)
                out[i * outChannels + c] = clip16(in[std::min(c, inChannels - 1)]);
        }
    }
}

bool AvCodecAudio::bindLibraries() {
    if (av_ == nullptr)
        av_ = avCodecApi();
    return av_ != nullptr;
}

AvCodecAudio::~AvCodecAudio() {
    // Without the function table nothing was allocated. Otherwise the free functions accept null,
    // so this also cleans up after an `open` that failed halfway.
    if (av_ == nullptr)
        return;
    av_->avcodec_free_context(&context_);
    av_->av_frame_free(&frame_);
    av_->av_packet_free(&packet_);
}

bool AvCodecAudio::open(int codecId, int rate, int channels, const uint8_t* extradata,
                        size_t extradataSize, int outChannels) {
    if (!bindLibraries())
        return false;
    AVCodecParameters* par = av_->avcodec_parameters_alloc();
    if (par == nullptr)
        return false;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = static_cast<AVCodecID>(codecId);
    par->sample_rate = rate;
    av_->av_channel_layout_default(&par->ch_layout, channels);
    if (extradataSize > 0) {
        // Decoders may read a little past the end of extradata, hence the zeroed padding. It comes
        // from the library's allocator because `avcodec_parameters_free` releases it along with
        // `par`.
        par->extradata =
            static_cast<uint8_t*>(av_->av_mallocz(extradataSize + AV_INPUT_BUFFER_PADDING_SIZE));
        if (par->extradata == nullptr) {
            av_->avcodec_parameters_free(&par);
            return false;
        }
        std::copy(extradata, extradata + extradataSize, par->extradata);
        par->extradata_size = static_cast<int>(extradataSize);
    }
    // The context gets its own copy of the parameters, so `par` can go whether or not opening
    // succeeded.
    bool ok = open(par, outChannels);
    av_->avcodec_parameters_free(&par);
    return ok;
}

bool AvCodecAudio::open(const AVCodecParameters* parameters, int outChannels) {
    if (!bindLibraries())
        return false;
    // The engine reports failures through its error codes; the library's own
    // console messages about damaged data would only be noise.
    av_->av_log_set_level(AV_LOG_QUIET);
    const AVCodec* codec = av_->avcodec_find_decoder(parameters->codec_id);
    if (codec == nullptr)
        return false;
    context_ = av_->avcodec_alloc_context3(codec);
    frame_ = av_->av_frame_alloc();
    packet_ = av_->av_packet_alloc();
    if (context_ == nullptr || frame_ == nullptr || packet_ == nullptr)
        return false;
    if (av_->avcodec_parameters_to_context(context_, parameters) < 0)
        return false;
    context_->thread_count = 1;
    // Timestamps count samples: at 44100 Hz a pts of 44100 is one second. An unknown rate falls
    // back to 1 to keep the denominator from being zero.
    context_->pkt_timebase =
        AVRational{1, parameters->sample_rate > 0 ? parameters->sample_rate : 1};
    if (av_->avcodec_open2(context_, codec, nullptr) < 0)
        return false;
    outChannels_ = outChannels;
    return true;
}

int AvCodecAudio::decode(const uint8_t* data, size_t size, int64_t pts, std::vector<int16_t>& out,
                         int64_t* firstPts) {
    if (packet_ == nullptr)
        return -1;
    av_->av_packet_unref(packet_);
    // The packet gets its own padded buffer, so the caller's data need not be padded or outlive
    // the call.
    if (av_->av_new_packet(packet_, static_cast<int>(size)) < 0)
        return -1;
    std::copy(data, data + size, packet_->data);
    packet_->pts = pts;
    packet_->dts = pts;
    return decodePacket(packet_, out, firstPts);
}

// Returns the frames appended, 0 when the packet gave none, or -1 on failure. A null packet starts
// draining: the decoder gives out what it still holds and then needs `flush` before it takes more.
// `firstPts` starts as INT64_MIN, meaning no timestamp yet.
int AvCodecAudio::decodePacket(AVPacket* packet, std::vector<int16_t>& out, int64_t* firstPts) {
    if (firstPts != nullptr)
        *firstPts = INT64_MIN;
    if (context_ == nullptr)
        return -1;
    int ret = av_->avcodec_send_packet(context_, packet);
    // Only the object's own packet is released here; one passed in stays the caller's.
    if (packet == packet_)
        av_->av_packet_unref(packet_);
    if (ret < 0 && ret != AVERROR(EAGAIN)) {
        // A damaged packet: skip it, keep decoding the next ones.
        if (ret == AVERROR_INVALIDDATA)
            return 0;
        // The decoder has already been drained, so there is nothing more to get.
        if (ret == AVERROR_EOF)
            return 0;
        return -1;
    }
    return receive(out, firstPts);
}

int AvCodecAudio::receive(std::vector<int16_t>& out, int64_t* firstPts) {
    int total = 0;
    // One packet may yield several frames or none, so this reads until the decoder asks for more
    // input or has ended.
    for (;;) {
        int ret = av_->avcodec_receive_frame(context_, frame_);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            break;
        // Frames already appended are reported rather than lost to a later error.
        if (ret < 0)
            return total > 0 ? total : (ret == AVERROR_INVALIDDATA ? 0 : -1);
        // AV_NOPTS_VALUE equals INT64_MIN, so a frame without a timestamp leaves this unset for
        // the next one.
        if (firstPts != nullptr && *firstPts == INT64_MIN)
            *firstPts = frame_->pts;
        appendFrameAsS16(*av_, frame_, outChannels_, out);
        total += frame_->nb_samples;
        av_->av_frame_unref(frame_);
    }
    return total;
}

void appendFrameAsS16(const AvCodecApi& av, const AVFrame* f, int outChannels,
                      std::vector<int16_t>& out) {
    int inChannels = f->ch_layout.nb_channels;
    size_t frames = static_cast<size_t>(std::max(0, f->nb_samples));
    if (inChannels <= 0 || frames == 0)
        return;
    size_t base = out.size();
    out.resize(base + frames * static_cast<size_t>(outChannels));
    int16_t* dst = out.data() + base;
    auto format = static_cast<AVSampleFormat>(f->format);
    bool planar = av.av_sample_fmt_is_planar(format) != 0;
    switch (format) {
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP: {
        const float* planes[AV_NUM_DATA_POINTERS];
        // `planes` has room for AV_NUM_DATA_POINTERS channels, so further planar ones are left
        // out. Packed data needs one pointer but keeps its full channel count, which is the stride
        // between frames.
        int n = planar ? std::min(inChannels, AV_NUM_DATA_POINTERS) : 1;
        for (int c = 0; c < n; ++c)
            planes[c] = reinterpret_cast<const float*>(f->extended_data[c]);
        floatToS16(planes, planar, planar ? n : inChannels, frames, outChannels, dst);
        return;
    }
    case AV_SAMPLE_FMT_S16P:
    case AV_SAMPLE_FMT_S32P:
        // Lossless decoders' planes, every channel kept: one plane at a time
        // rather than a format test per sample.
        if (inChannels == outChannels && inChannels <= AV_NUM_DATA_POINTERS) {
            const size_t step = static_cast<size_t>(outChannels);
            for (int c = 0; c < inChannels; ++c) {
                int16_t* to = dst + c;
                if (format == AV_SAMPLE_FMT_S16P) {
                    const int16_t* from = plane<int16_t>(f, c, true);
                    for (size_t i = 0; i < frames; ++i)
                        to[i * step] = from[i];
                } else {
                    const int32_t* from = plane<int32_t>(f, c, true);
                    // Keeps the upper 16 bits: 0x12345678 becomes 0x1234.
                    for (size_t i = 0; i < frames; ++i)
                        to[i * step] = static_cast<int16_t>(from[i] >> 16);
                }
            }
            return;
        }
        // Differing channel counts go on to the general loop below.
        break;
    default:
        break;
    }
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < outChannels; ++c) {
            int ic = outChannels == 1 ? 0 : std::min(c, inChannels - 1);
            // A plane is indexed by frame alone, packed data by frame and channel: frame 3,
            // channel 1 of stereo is sample 7.
            size_t idx = planar ? i : i * static_cast<size_t>(inChannels) + static_cast<size_t>(ic);
            int16_t v = 0;
            switch (format) {
            case AV_SAMPLE_FMT_S16:
            case AV_SAMPLE_FMT_S16P:
                v = plane<int16_t>(f, ic, planar)[idx];
                break;
            case AV_SAMPLE_FMT_S32:
            case AV_SAMPLE_FMT_S32P:
                v = static_cast<int16_t>(plane<int32_t>(f, ic, planar)[idx] >> 16);
                break;
            case AV_SAMPLE_FMT_U8:
            case AV_SAMPLE_FMT_U8P:
                // Unsigned 8-bit silence is 128: 128 gives 0, 0 gives -32768 and 255 gives 32512.
                v = static_cast<int16_t>((plane<uint8_t>(f, ic, planar)[idx] - 128) << 8);
                break;
            case AV_SAMPLE_FMT_DBL:
            case AV_SAMPLE_FMT_DBLP:
                v = clip16(static_cast<float>(plane<double>(f, ic, planar)[idx]));
                break;
            // A format not listed leaves `v` at 0, so its frames become silence of the right
            // length.
            default:
                break;
            }
            dst[i * static_cast<size_t>(outChannels) + static_cast<size_t>(c)] = v;
        }
    }
}

// Drops what the decoder holds, so sound from before a jump does not run into what follows; the
// context stays open. Does nothing before `open`.
void AvCodecAudio::flush() {
    if (context_ != nullptr)
        av_->avcodec_flush_buffers(context_);
}

} // namespace cadenzo::engine
