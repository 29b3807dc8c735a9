// The output device as a small table of operations, with three
// implementations: a stream on a PulseAudio server (PipeWire desktops serve
// the same protocol), SDL2 audio (whatever backend SDL finds, including its
// own dummy and disk drivers) and a null device that consumes mixed sound at
// real time and discards it.
//
// SDL and the null device mix just in time, one small buffer at a time: what
// is heard lags the mix by about that buffer. The sound server's stream is
// deep: it holds a large buffer filled in few large writes, so what is heard
// lags the mix by up to that buffer. Such a device tells where hearing is
// (`heardFrame`, counted in the mixer's frames) and, on `remix`, takes back
// what it holds beyond what is about to be heard (the mixer is told how much
// through its rewind function) and mixes it again, so that a change (pause,
// seek, volume ...) is heard at once.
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
// The last `frames` frames mixed were not heard and will be mixed again; runs
// with the device locked (on the device thread or the caller of remix).
using RewindFunction = void (*)(void* user, int64_t frames);

class OutputDevice {
public:
    virtual ~OutputDevice() = default;
    // Output runs (mix is called); false when the device could not be opened
    // again after a pause closed it.
    virtual bool start() = 0;
    // Output is silent and mix is not called; a device may close itself
    // meanwhile so that it costs nothing, and open again on start.
    virtual void pause() = 0;
    // The device stopped on its own while it ran (its sound server went
    // away): a start opens it again.
    virtual bool lost() const { return false; }
    virtual void lock() = 0;
    virtual void unlock() = 0;
    virtual uint32_t rate() const = 0;
    // Frames the device asks for at a time (its buffer); for a deep device
    // the most it holds ahead of what is heard.
    virtual uint32_t bufferFrames() const = 0;
    // The deep device's side; the others keep these defaults.
    virtual bool deep() const { return false; }
    // Frames mixed before the one being heard now (counting every frame the
    // mixer produced, less those rewound); any thread, never blocks for long.
    virtual int64_t heardFrame() const { return 0; }
    // Mixes again what is held beyond what is about to be heard. Not on the
    // device thread, and not with the device locked.
    virtual void remix() {}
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
// The sound server's outputs (sinks), in the server's order, named by their
// descriptions; empty when no server answers.
std::vector<std::string> pulseOutputNames();
// Opens the server's output `index` (-1 its default): BASS_OK with `output`
// set, BASS_ERROR_DRIVER when no server answers, BASS_ERROR_DEVICE when there
// is no such output.
int openPulseOutput(int index, uint32_t rate, MixFunction mix, RewindFunction rewind, void* user,
                    std::unique_ptr<OutputDevice>& output);
std::unique_ptr<OutputDevice> openNullOutput(uint32_t rate, MixFunction mix, void* user);

} // namespace cadenzo::engine
