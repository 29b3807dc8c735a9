// FFmpeg's libraries, opened by the engine when it first needs them rather
// than linked to it. libavcodec alone pulls in over a hundred further shared
// libraries; linked, every program that loads the engine would map and
// relocate all of them before its first window, whether it ever plays an MPEG,
// Ogg or WMA stream or not.
//
// The libraries are opened by the sonames of the headers we were built
// against, each name bound into a table of function pointers, all of a
// table's names or none. They stay open for the life of the process.
//
// Threads: any. The first call opens the libraries; concurrent callers wait
// for it, later ones return at once.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
}

namespace cadenzo::engine {

// Every libavutil and libavcodec function the decoders call.
#define CADENZO_AVCODEC_FUNCTIONS(X)                                                               \
    X(av_log_set_level)                                                                            \
    X(av_malloc)                                                                                   \
    X(av_mallocz)                                                                                  \
    X(av_free)                                                                                     \
    X(av_freep)                                                                                    \
    X(av_rescale)                                                                                  \
    X(av_rescale_q)                                                                                \
    X(av_dict_get)                                                                                 \
    X(av_channel_layout_default)                                                                   \
    X(av_sample_fmt_is_planar)                                                                     \
    X(av_frame_alloc)                                                                              \
    X(av_frame_free)                                                                               \
    X(av_frame_unref)                                                                              \
    X(av_packet_alloc)                                                                             \
    X(av_packet_free)                                                                              \
    X(av_packet_unref)                                                                             \
    X(av_new_packet)                                                                               \
    X(av_packet_get_side_data)                                                                     \
    X(avcodec_find_decoder)                                                                        \
    X(avcodec_alloc_context3)                                                                      \
    X(avcodec_free_context)                                                                        \
    X(avcodec_parameters_alloc)                                                                    \
    X(avcodec_parameters_free)                                                                     \
    X(avcodec_parameters_to_context)                                                               \
    X(avcodec_open2)                                                                               \
    X(avcodec_send_packet)                                                                         \
    X(avcodec_receive_frame)                                                                       \
    X(avcodec_flush_buffers)

// Every libavformat function the MP4 decoder and the WMA add-on call.
#define CADENZO_AVFORMAT_FUNCTIONS(X)                                                              \
    X(av_find_input_format)                                                                        \
    X(avformat_alloc_context)                                                                      \
    X(avformat_open_input)                                                                         \
    X(avformat_close_input)                                                                        \
    X(av_read_frame)                                                                               \
    X(av_seek_frame)                                                                               \
    X(avio_alloc_context)                                                                          \
    X(avio_context_free)                                                                           \
    X(avio_seek)

#define CADENZO_AV_POINTER(name) decltype(&::name) name = nullptr;

struct AvCodecApi {
    CADENZO_AVCODEC_FUNCTIONS(CADENZO_AV_POINTER)
};

struct AvFormatApi {
    CADENZO_AVFORMAT_FUNCTIONS(CADENZO_AV_POINTER)
};

#undef CADENZO_AV_POINTER

// libavutil and libavcodec; null when either is missing or lacks a name we
// call (the stream's creation then fails with BASS_ERROR_CODEC).
const AvCodecApi* avCodecApi();

// libavformat (which needs the two above); null when it cannot be used.
const AvFormatApi* avFormatApi();

} // namespace cadenzo::engine
