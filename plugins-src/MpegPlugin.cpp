// in_mpeg: MPEG audio layers I, II and III decoded with libmpg123 on the
// plug-in's own thread, written into the program's output as 16-bit PCM.

#include "DecodingThread.h"
#include "TagTitle.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <mpg123.h>
#include <string>

namespace {

using cadenzo::plugin::DecodingThread;
using cadenzo::plugin::PcmFormat;
using cadenzo::plugin::PcmSource;

// A decoder handle that always gives 16-bit signed samples at the file's own
// rate and channel count.
class Decoder {
public:
    Decoder() {
        handle_ = mpg123_new(nullptr, nullptr);
        if (handle_ != nullptr) {
            mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        }
    }
    ~Decoder() {
        if (handle_ != nullptr) {
            mpg123_close(handle_);
            mpg123_delete(handle_);
        }
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    bool open(const char* path, PcmFormat& format) {
        if (handle_ == nullptr || mpg123_open(handle_, path) != MPG123_OK) {
            return false;
        }
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK) {
            return false;
        }
        mpg123_format_none(handle_);
        if (mpg123_format(handle_, rate, channels, MPG123_ENC_SIGNED_16) != MPG123_OK) {
            return false;
        }
        format.sampleRate = static_cast<int>(rate);
        format.channels = channels;
        format.bitsPerSample = 16;
        return true;
    }
    // The length without reading the file through: from the encoder's tag
    // frame when there is one, else from the file's size and the first
    // frames. The program asks for every file of our extensions, also those
    // it plays itself, on its UI thread, so a scan of a large file would
    // freeze its window.
    int lengthMs(int sampleRate) {
        const off_t samples = mpg123_length(handle_);
        if (samples <= 0 || sampleRate <= 0) {
            return 0;
        }
        const long long ms = static_cast<long long>(samples) * 1000 / sampleRate;
        return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
    }
    mpg123_handle* handle() { return handle_; }

private:
    mpg123_handle* handle_ = nullptr;
};

class MpegSource final : public PcmSource {
public:
    bool open(const char* path, PcmFormat& format) override {
        if (!decoder_.open(path, format)) {
            return false;
        }
        rate_ = format.sampleRate;
        return true;
    }
    size_t read(char* buffer, size_t capacity) override {
        for (;;) {
            size_t done = 0;
            const int result = mpg123_read(decoder_.handle(), buffer, capacity, &done);
            if (done > 0) {
                return done;
            }
            // A new format mid-stream keeps the forced one; go on reading.
            if (result != MPG123_NEW_FORMAT) {
                return 0;
            }
        }
    }
    void seek(int milliseconds) override {
        mpg123_seek(decoder_.handle(), static_cast<off_t>(milliseconds) * rate_ / 1000, SEEK_SET);
    }
    int bitRate() const override {
        mpg123_frameinfo info{};
        return mpg123_info(const_cast<Decoder&>(decoder_).handle(), &info) == MPG123_OK
                   ? info.bitrate
                   : -1;
    }

private:
    Decoder decoder_;
    int rate_ = 0;
};

In_Module module{};
DecodingThread player(module);

void GetFileInfo(const char* file, char* title, int* lengthMs) {
    *lengthMs = 0;
    Decoder decoder;
    PcmFormat format;
    if (!decoder.open(file, format)) {
        return;
    }
    *lengthMs = decoder.lengthMs(format.sampleRate);
    std::string text = cadenzo::plugin::TagTitle(file);
    if (text.empty()) {
        const char* name = std::strrchr(file, '/');
        text = name != nullptr ? name + 1 : file;
        const size_t dot = text.rfind('.');
        if (dot != std::string::npos && dot > 0) {
            text.resize(dot);
        }
    }
    std::snprintf(title, 256, "%s", text.c_str());
}

} // namespace

extern "C" __attribute__((visibility("default"))) In_Module* winampGetInModule2() {
    cadenzo::plugin::FillCommonMembers<module, player, MpegSource>();
    module.description = "Cadenzo MPEG audio decoder (libmpg123)";
    module.FileExtensions = "MP1;MP2;MP3\0MPEG audio files (*.MP1;*.MP2;*.MP3)\0";
    module.Init = [] { mpg123_init(); };
    module.GetFileInfo = GetFileInfo;
    return &module;
}
