// Module music (MOD, XM, S3M, IT and the other tracker formats libopenmpt
// reads), rendered at 44100 Hz stereo. Besides the Decoder interface it offers
// what the music functions need: orders, rows, name, amplification,
// separation and per-channel volume.
#pragma once

#include "decode/Decoder.h"

namespace cadenzo::engine {

constexpr uint32_t kModuleRate = 44100;

class ModuleDecoder : public Decoder {
public:
    virtual int32_t orderCount() const = 0;
    virtual std::string title() const = 0;
    virtual int32_t currentOrder() const = 0;
    virtual int32_t currentRow() const = 0;
    // Moves to an order and row; returns the new position in frames.
    virtual int64_t seekOrderRow(int32_t order, int32_t row) = 0;
    virtual void setAmplify(uint32_t amplify) = 0;    // 0..100, 50 = the module's level
    virtual void setSeparation(uint32_t percent) = 0; // 0..100, 50 = the module's own
    virtual int32_t channelCount() const = 0;
    virtual bool setChannelVolume(int32_t channel, double volume) = 0; // 0..1
    virtual double channelVolume(int32_t channel) const = 0;           // -1 when none
};

// As openStreamDecoder for module music: BASS_ERROR_FILE_FORMAT when the
// content is not a module libopenmpt can play.
int openModule(std::unique_ptr<ByteSource> source, std::unique_ptr<ModuleDecoder>& module);

} // namespace cadenzo::engine
