#include "decode/AvDemuxer.h"

#include "CadenzoEngine.h"

#include <cstdio>

namespace cadenzo::engine {

namespace {

constexpr int kIoBufferSize = 32768;

} // namespace

AvDemuxer::~AvDemuxer() {
    if (avf_ == nullptr)
        return; // nothing of the libraries' was made
    avf_->avformat_close_input(&format_);
    if (io_ != nullptr) {
        av_->av_freep(&io_->buffer);
        avf_->avio_context_free(&io_);
    }
}

int AvDemuxer::open(const AvCodecApi& av, const AvFormatApi& avf, ByteSource& source,
                    const char* formatName) {
    av_ = &av;
    avf_ = &avf;
    source_ = &source;
    auto* buffer = static_cast<uint8_t*>(av.av_malloc(kIoBufferSize));
    io_ = avf.avio_alloc_context(buffer, kIoBufferSize, 0, this, read, nullptr, seek);
    AVFormatContext* format = avf.avformat_alloc_context();
    if (buffer == nullptr || io_ == nullptr || format == nullptr) {
        if (io_ == nullptr)
            av.av_free(buffer);
        avf.avformat_close_input(&format);
        return BASS_ERROR_MEMORY;
    }
    format->pb = io_;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    const AVInputFormat* demuxer = avf.av_find_input_format(formatName);
    if (demuxer == nullptr) {
        avf.avformat_close_input(&format);
        return BASS_ERROR_CODEC;
    }
    // An empty name: the content alone decides, never an extension. A failed
    // open frees the context itself.
    if (avf.avformat_open_input(&format, "", demuxer, nullptr) < 0)
        return BASS_ERROR_FILE_DAMAGED;
    format_ = format;
    return BASS_OK;
}

int64_t AvDemuxer::consumedPosition() const {
    return io_ != nullptr ? avf_->avio_seek(io_, 0, SEEK_CUR) : 0;
}

int AvDemuxer::read(void* opaque, uint8_t* buffer, int size) {
    auto* d = static_cast<AvDemuxer*>(opaque);
    const size_t n = d->source_->readAt(d->position_, buffer, static_cast<size_t>(size));
    if (n == 0)
        return AVERROR_EOF;
    d->position_ += static_cast<int64_t>(n);
    return static_cast<int>(n);
}

int64_t AvDemuxer::seek(void* opaque, int64_t offset, int whence) {
    auto* d = static_cast<AvDemuxer*>(opaque);
    const int64_t size = d->source_->size();
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return size;
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += d->position_;
        break;
    case SEEK_END:
        offset += size;
        break;
    default:
        return -1;
    }
    if (offset < 0)
        return -1;
    d->position_ = offset;
    return offset;
}

} // namespace cadenzo::engine
