// The output device as a small table of operations, with two implementations:
// SDL2 audio (whatever backend SDL finds, including its own dummy and disk
// drivers) and a null device that consumes mixed sound at real time and
// discards it.
//
// Threads: the device calls `mix` on its own thread (the device thread). The
// other operations are called from the thread that owns the engine, and
// start and pause also from the engine's sync thread (one at a time). `lock`
// waits until the device thread is outside `mix` and keeps it out until
// `unlock`; the mixer holds no other lock, so the wait is at most one mix.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cadenzo::engine {

// Fills `frames` stereo 16-bit frames; runs on the device thread.
using MixFunction = void (*)(void* user, int16_t* out, int frames);

class OutputDevice {
public:
    virtual ~OutputDevice() = default;
    // Output runs (mix is called); false when the device could not be opened
    // again after a pause closed it.
    virtual bool start() = 0;
    // Output is silent and mix is not called; a device may close itself
    // meanwhile so that it costs nothing, and open again on start.
    virtual void pause() = 0;
    virtual void lock() = 0;
    virtual void unlock() = 0;
    virtual uint32_t rate() const = 0;
    // Frames the device asks for at a time (its buffer).
    virtual uint32_t bufferFrames() const = 0;
};

// Frames per device buffer asked for: about 23 ms at 44100 Hz.
constexpr uint32_t kDeviceBufferFrames = 1024;

// Names of SDL's outputs; starts SDL's audio subsystem for the time of the
// call when it is not running. Empty when SDL's audio cannot start.
std::vector<std::string> sdlOutputNames();

// Opens SDL output `index` (-1 the default): BASS_OK with `output` set, or
// BASS_ERROR_DRIVER or BASS_ERROR_DEVICE.
int openSdlOutput(int index, uint32_t rate, MixFunction mix, void* user,
                  std::unique_ptr<OutputDevice>& output);
std::unique_ptr<OutputDevice> openNullOutput(uint32_t rate, MixFunction mix, void* user);

} // namespace cadenzo::engine
