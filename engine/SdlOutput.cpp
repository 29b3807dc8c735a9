// SDL2 audio output. SDL runs the device thread and calls the mixer from it.
#include "EngineApi.h"
#include "OutputDevice.h"

#include <SDL.h>

namespace cadenzo::engine {

namespace {

// Whom SDL's callback mixes for; SDL hands its address back as the user
// pointer of every call.
struct CallbackTarget {
    MixFunction mix;
    void* user;
};

void sdlCallback(void* target, Uint8* stream, int bytes) {
    auto* t = static_cast<CallbackTarget*>(target);
    t->mix(t->user, reinterpret_cast<int16_t*>(stream), bytes / 4);
}

class SdlOutput final : public OutputDevice {
public:
    SdlOutput(SDL_AudioDeviceID id, uint32_t rate, uint32_t frames,
              std::unique_ptr<CallbackTarget> target)
        : id_(id), rate_(rate), frames_(frames), target_(std::move(target)) {}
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
    // Outlives the device: SDL_CloseAudioDevice stops the callback first.
    std::unique_ptr<CallbackTarget> target_;
};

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

int openSdlOutput(int index, uint32_t rate, MixFunction mix, void* user,
                  std::unique_ptr<OutputDevice>& output) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return BASS_ERROR_DRIVER;
    std::string name;
    if (index >= 0) {
        int count = SDL_GetNumAudioDevices(0);
        if (index >= count) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return BASS_ERROR_DEVICE;
        }
        const char* n = SDL_GetAudioDeviceName(index, 0);
        name = n != nullptr ? n : "";
    }
    auto target = std::make_unique<CallbackTarget>(CallbackTarget{mix, user});
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(kDeviceBufferFrames);
    want.callback = sdlCallback;
    want.userdata = target.get();
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware takes, so the
    // mixer always produces exactly this format.
    SDL_AudioDeviceID id =
        SDL_OpenAudioDevice(index >= 0 ? name.c_str() : nullptr, 0, &want, &have, 0);
    if (id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return BASS_ERROR_DRIVER;
    }
    output = std::make_unique<SdlOutput>(id, rate, have.samples > 0 ? have.samples : kDeviceBufferFrames,
                                         std::move(target));
    return BASS_OK;
}

} // namespace cadenzo::engine
