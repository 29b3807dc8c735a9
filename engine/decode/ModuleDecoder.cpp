/*
 * Plays tracker music through libopenmpt from a copy of the whole file held in memory. openModule
 * reads the source, lets the library probe the bytes, and hands out a decoder only once load() has
 * succeeded; the other methods rely on the module that load() creates. Positions and lengths are
 * counted in frames at kModuleRate and converted to and from the library's seconds. Exceptions
 * from loading, rendering and channel volume calls are turned into error codes or return values
 * here.
 */
#include "decode/ModuleDecoder.h"

#include "api/EngineApi.h"

#include <cmath>
#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>
#include <ostream>
#include <vector>

namespace cadenzo::engine {

namespace {

// Modules are small; anything larger is not one we will load.
constexpr int64_t kMaxModuleBytes = 64 * 1024 * 1024;

class OpenMptDecoder final : public ModuleDecoder {
public:
    // Only stores the bytes; module_ stays null until load() has run, so load() must come before
    // any method that uses the module.
    explicit OpenMptDecoder(std::vector<uint8_t> data) : data_(std::move(data)) {}

    // Throws when libopenmpt cannot load the data.
    void load() {
        module_ = std::make_unique<openmpt::module_ext>(data_, log_);
        // The pointer belongs to module_ and is valid only as long as it. It may be null, which
        // the channel volume methods check for.
        interactive_ = static_cast<openmpt::ext::interactive*>(
            module_->get_interface(openmpt::ext::interactive_id));
        // Play the song once; the end of the song ends the channel.
        module_->set_repeat_count(0);
        // Rounded to the nearest frame: 2.5 seconds gives 110250.
        length_ = static_cast<int64_t>(std::llround(module_->get_duration_seconds() * kModuleRate));
    }

    PcmFormat format() const override { return {kModuleRate, 2}; }
    int64_t lengthFrames() const override { return length_; }

    size_t read(int16_t* out, size_t frames) override {
        try {
            return module_->read_interleaved_stereo(static_cast<int32_t>(kModuleRate), frames, out);
        } catch (...) {
            // A failure while rendering looks to the caller like the end of the song: no frames.
            return 0;
        }
    }

    bool seek(int64_t frame) override {
        // The end itself is a valid target; only positions beyond length_ are refused.
        if (frame < 0 || frame > length_)
            return false;
        module_->set_position_seconds(static_cast<double>(frame) / kModuleRate);
        return true;
    }

    int64_t fileSize() const override { return static_cast<int64_t>(data_.size()); }
    // The file was read completely before decoding began, so the position is at its end from the
    // start.
    int64_t filePosition() const override { return static_cast<int64_t>(data_.size()); }

    std::string tags() const override {
        std::string out;
        for (const char* key : {"title", "artist", "message"}) {
            std::string value = module_->get_metadata(key);
            if (!value.empty()) {
                std::string upper = key;
                // Works only for the letters a to z, which is all the keys above contain. Each
                // entry becomes KEY=value followed by a zero byte, and empty values are left out.
                for (auto& c : upper)
                    c = static_cast<char>(c - 'a' + 'A');
                out += upper + "=" + value;
                out += '\0';
            }
        }
        return out;
    }

    int32_t orderCount() const override { return module_->get_num_orders(); }
    std::string title() const override { return module_->get_metadata("title"); }
    int32_t currentOrder() const override { return module_->get_current_order(); }
    int32_t currentRow() const override { return module_->get_current_row(); }

    int64_t seekOrderRow(int32_t order, int32_t row) override {
        double seconds = module_->set_position_order_row(order, row);
        // Returns the time the library reports for the new position, in frames: 1.5 seconds gives
        // 66150.
        return static_cast<int64_t>(std::llround(seconds * kModuleRate));
    }

    void setAmplify(uint32_t amplify) override {
        // 50 is the module's own level; each step is 0.5 dB, 0 is silence.
        int32_t millibel =
            amplify == 0 ? -10000 : static_cast<int32_t>((int32_t(amplify) - 50) * 50);
        module_->set_render_param(openmpt::module::RENDER_MASTERGAIN_MILLIBEL, millibel);
    }

    void setSeparation(uint32_t percent) override {
        // The library's scale has 100 as the normal separation, so 50 becomes 100 and 100 becomes
        // 200.
        module_->set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT,
                                  static_cast<int32_t>(percent * 2));
    }

    int32_t channelCount() const override { return module_->get_num_channels(); }

    bool setChannelVolume(int32_t channel, double volume) override {
        if (interactive_ == nullptr || channel < 0 || channel >= channelCount())
            return false;
        try {
            interactive_->set_channel_volume(channel, volume);
            return true;
        } catch (...) {
            return false;
        }
    }

    double channelVolume(int32_t channel) const override {
        if (interactive_ == nullptr || channel < 0 || channel >= channelCount())
            return -1;
        try {
            return interactive_->get_channel_volume(channel);
        } catch (...) {
            return -1;
        }
    }

private:
    std::vector<uint8_t> data_;
    // libopenmpt keeps writing its log to this stream; it has no buffer, so
    // the messages are dropped (failures are reported through error codes).
    std::ostream log_{nullptr};
    // Declared after log_ so that it is destroyed first: the module holds on to that stream.
    std::unique_ptr<openmpt::module_ext> module_;
    openmpt::ext::interactive* interactive_ = nullptr;
    int64_t length_ = 0;
};

} // namespace

int openModule(std::unique_ptr<ByteSource> source, std::unique_ptr<ModuleDecoder>& module) {
    int64_t size = source->size();
    if (size <= 0 || size > kMaxModuleBytes)
        return BASS_ERROR_FILE_FORMAT;
    std::vector<uint8_t> data(static_cast<size_t>(size));
    if (source->readAt(0, data.data(), data.size()) != data.size())
        return BASS_ERROR_FILE_OPEN;
    try {
        // Only a definite failure is refused here; any other probe result goes on to load(), which
        // decides.
        if (openmpt::probe_file_header(openmpt::probe_file_header_flags_default2, data.data(),
                                       data.size()) == openmpt::probe_file_header_result_failure)
            return BASS_ERROR_FILE_FORMAT;
        auto decoder = std::make_unique<OpenMptDecoder>(std::move(data));
        decoder->load();
        // The caller's pointer is set only after a successful load and is left untouched on every
        // error path.
        module = std::move(decoder);
        return BASS_OK;
    } catch (...) {
        return BASS_ERROR_FILE_FORMAT;
    }
}

} // namespace cadenzo::engine
