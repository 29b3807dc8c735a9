// SDL2 audio output. SDL runs the device thread and calls the mixer from it.
#include "EngineApi.h"
#include "OutputDevice.h"

#include <SDL.h>

namespace cadenzo::engine {

namespace {

class SdlOutput final : public OutputDevice {
public:
    SdlOutput(SDL_AudioDeviceID id, uint32_t rate, uint32_t frames)
        : id_(id), rate_(rate), frames_(frames) {}
    ~SdlOutput() override {
        SDL_CloseAudioDevice(id_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    void start() override { SDL_PauseAudioDevice(id_, 0); }
    void pause() override { SDL_PauseAudioDevice(id_, 1); }
    void lock() override { SDL_LockAudioDevice(id_); }
    void unlock() override { SDL_UnlockAudioDevice(id_); }
    uint32_t rate() const override { return rate_; }
    uint32_t bufferFrames() const override { return frames_; }

private:
    SDL_AudioDeviceID id_;
    uint32_t rate_;
    uint32_t frames_;
};

struct CallbackTarget {
    MixFunction mix;
    void* user;
};

// SDL passes one pointer; the mixer and its user live in the engine for the
// device's whole life, so a static pair is enough for the one device open.
CallbackTarget gTarget{};

void sdlCallback(void*, Uint8* stream, int bytes) {
    gTarget.mix(gTarget.user, reinterpret_cast<int16_t*>(stream), bytes / 4);
}

} // namespace

std::vector<std::string> sdlOutputNames() {
    std::vector<std::string> names;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return names;
    int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        names.emplace_back(name != nullptr ? name : "");
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return names;
}

std::unique_ptr<OutputDevice> openSdlOutput(int index, uint32_t rate, MixFunction mix, void* user,
                                            int& error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = BASS_ERROR_DRIVER;
        return nullptr;
    }
    std::string name;
    if (index >= 0) {
        int count = SDL_GetNumAudioDevices(0);
        if (index >= count) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            error = BASS_ERROR_DEVICE;
            return nullptr;
        }
        const char* n = SDL_GetAudioDeviceName(index, 0);
        name = n != nullptr ? n : "";
    }
    gTarget = {mix, user};
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(kDeviceBufferFrames);
    want.callback = sdlCallback;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware takes, so the
    // mixer always produces exactly this format.
    SDL_AudioDeviceID id =
        SDL_OpenAudioDevice(index >= 0 ? name.c_str() : nullptr, 0, &want, &have, 0);
    if (id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        error = BASS_ERROR_DRIVER;
        return nullptr;
    }
    error = BASS_OK;
    return std::make_unique<SdlOutput>(id, rate, have.samples > 0 ? have.samples : kDeviceBufferFrames);
}

} // namespace cadenzo::engine
