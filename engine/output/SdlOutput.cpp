// SDL2 audio output. SDL runs the device thread and calls the mixer from it.
//
// SDL keeps a paused device's thread running, writing silence to the sound
// server buffer after buffer, so a pause here closes the device instead and
// start opens it again with the same format. The one exception is SDL's disk
// driver: it writes what it plays to a file, which opening again would start
// anew, so there the pause is SDL's own and the file runs on with silence.
//
// Threads: `mutex_` guards the device id; lock() holds it until unlock(), so
// a device is never closed or opened while someone keeps the mixer out. All
// SDL audio calls that list, open or close devices are serialised by one
// mutex of this file, as the engine makes them from more than one thread.
#include "api/EngineApi.h"
#include "output/OutputDevice.h"

#include <SDL.h>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

namespace cadenzo::engine {

namespace {

std::mutex& sdlAudioMutex() {
    static std::mutex mutex;
    return mutex;
}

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

// Opens output `name` (null the default) with the engine's format: the id, or
// 0. No changes allowed: SDL converts to whatever the hardware takes, so the
// mixer always produces exactly this format.
SDL_AudioDeviceID openDevice(const char* name, uint32_t rate, CallbackTarget* target,
                             uint32_t& frames) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(kDeviceBufferFrames);
    want.callback = sdlCallback;
    want.userdata = target;
    SDL_AudioSpec have{};
    std::lock_guard<std::mutex> sdl(sdlAudioMutex());
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    frames = have.samples > 0 ? have.samples : kDeviceBufferFrames;
    return id;
}

class SdlOutput final : public OutputDevice {
public:
    SdlOutput(SDL_AudioDeviceID id, std::optional<std::string> name, uint32_t rate, uint32_t frames,
              std::unique_ptr<CallbackTarget> target)
        : id_(id), name_(std::move(name)), rate_(rate), frames_(frames),
          target_(std::move(target)) {
        const char* driver = SDL_GetCurrentAudioDriver();
        closeWhenPaused_ = driver == nullptr || std::strcmp(driver, "disk") != 0;
    }
    ~SdlOutput() override {
        close();
        std::lock_guard<std::mutex> sdl(sdlAudioMutex());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    bool start() override {
        std::lock_guard<std::mutex> lk(mutex_);
        if (id_ == 0) {
            uint32_t frames = 0;
            id_ = openDevice(name_ ? name_->c_str() : nullptr, rate_, target_.get(), frames);
            if (id_ == 0)
                return false;
        }
        SDL_PauseAudioDevice(id_, 0);
        return true;
    }
    void pause() override {
        if (closeWhenPaused_) {
            close();
            return;
        }
        std::lock_guard<std::mutex> lk(mutex_);
        if (id_ != 0)
            SDL_PauseAudioDevice(id_, 1);
    }
    void lock() override {
        mutex_.lock();
        if (id_ != 0)
            SDL_LockAudioDevice(id_);
    }
    void unlock() override {
        if (id_ != 0)
            SDL_UnlockAudioDevice(id_);
        mutex_.unlock();
    }
    uint32_t rate() const override { return rate_; }
    uint32_t bufferFrames() const override { return frames_; }

private:
    void close() {
        std::lock_guard<std::mutex> lk(mutex_);
        if (id_ == 0)
            return;
        std::lock_guard<std::mutex> sdl(sdlAudioMutex());
        // Returns once the device thread has left the mixer for good.
        SDL_CloseAudioDevice(id_);
        id_ = 0;
    }

    std::mutex mutex_;
    SDL_AudioDeviceID id_;
    const std::optional<std::string> name_; // none: the default output
    const uint32_t rate_;
    const uint32_t frames_;
    bool closeWhenPaused_ = true;
    // Outlives every opening of the device: closing stops the callback first.
    std::unique_ptr<CallbackTarget> target_;
};

} // namespace

std::vector<std::string> sdlOutputNames() {
    std::lock_guard<std::mutex> sdl(sdlAudioMutex());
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
    std::optional<std::string> name;
    {
        std::lock_guard<std::mutex> sdl(sdlAudioMutex());
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return BASS_ERROR_DRIVER;
        if (index >= 0) {
            int count = SDL_GetNumAudioDevices(0);
            if (index >= count) {
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
                return BASS_ERROR_DEVICE;
            }
            const char* n = SDL_GetAudioDeviceName(index, 0);
            name = std::string(n != nullptr ? n : "");
        }
    }
    auto target = std::make_unique<CallbackTarget>(CallbackTarget{mix, user});
    uint32_t frames = 0;
    SDL_AudioDeviceID id = openDevice(name ? name->c_str() : nullptr, rate, target.get(), frames);
    if (id == 0) {
        std::lock_guard<std::mutex> sdl(sdlAudioMutex());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return BASS_ERROR_DRIVER;
    }
    output = std::make_unique<SdlOutput>(id, std::move(name), rate, frames, std::move(target));
    return BASS_OK;
}

} // namespace cadenzo::engine
