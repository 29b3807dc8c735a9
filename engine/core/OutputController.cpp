#include "core/OutputController.h"

#include "api/EngineApi.h"

#include <cstdlib>
#include <utility>

namespace cadenzo::engine {

namespace {

// The sound server's stream serves unless the caller named one of SDL's
// drivers (tests name the dummy and disk drivers) or no server answers.
bool soundServerWanted() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return driver == nullptr || *driver == '\0';
}

} // namespace

OutputController::OutputController(Clock clock) : clock_(std::move(clock)) {}

int OutputController::openDevice(int device, uint32_t rate, MixFunction mix, RewindFunction rewind,
                                 void* user, std::unique_ptr<OutputDevice>& output) {
    if (device == BASS_DEVICE_NULL) {
        output = openNullOutput(rate, mix, user);
        return BASS_OK;
    }
    const int index = device == BASS_DEVICE_DEFAULT ? -1 : device - 1;
    int error = BASS_ERROR_DRIVER;
    if (soundServerWanted())
        error = openPulseOutput(index, rate, mix, rewind, user, output);
    if (error == BASS_ERROR_DRIVER)
        error = openSdlOutput(index, rate, mix, user, output);
    return error;
}

void OutputController::attach(std::unique_ptr<OutputDevice> device, int number) {
    bufferFrames_ = device->bufferFrames();
    deep_ = device->deep();
    number_ = number;
    stopped_ = false;
    std::lock_guard<std::mutex> lk(mutex_);
    device_ = std::move(device);
    wanted_ = true;
    running_ = device_->start();
    idleSinceNs_ = clock_();
}

void OutputController::silence() {
    std::lock_guard<std::mutex> lk(mutex_);
    if (device_ != nullptr)
        device_->pause();
    wanted_ = running_ = false;
}

void OutputController::detach() {
    {
        std::lock_guard<std::mutex> lk(mutex_);
        device_.reset();
        deep_ = false;
    }
    std::lock_guard<std::mutex> names(namesMutex_);
    names_.clear();
}

int OutputController::start() {
    std::lock_guard<std::mutex> lk(mutex_);
    if (device_ == nullptr)
        return BASS_ERROR_NOT_INIT;
    stopped_ = false;
    wanted_ = true;
    if ((!running_ || device_->lost()) && !device_->start())
        return BASS_ERROR_DRIVER;
    running_ = true;
    idleSinceNs_ = clock_();
    return BASS_OK;
}

int OutputController::stop() {
    std::lock_guard<std::mutex> lk(mutex_);
    if (device_ == nullptr)
        return BASS_ERROR_NOT_INIT;
    device_->pause();
    wanted_ = running_ = false;
    stopped_ = true;
    return BASS_OK;
}

int OutputController::pause() {
    std::lock_guard<std::mutex> lk(mutex_);
    if (device_ == nullptr)
        return BASS_ERROR_NOT_INIT;
    device_->pause();
    wanted_ = running_ = false;
    return BASS_OK;
}

int OutputController::channelStarting() {
    std::lock_guard<std::mutex> lk(mutex_);
    if (device_ == nullptr)
        return BASS_ERROR_NOT_INIT;
    idleSinceNs_ = 0;
    // Paused or stopped through the API: the channel waits for BASS_Start.
    // A device lost while it ran is opened again by the next play.
    if (!wanted_ || (running_ && !device_->lost()))
        return BASS_OK;
    if (!device_->start())
        return BASS_ERROR_DRIVER;
    running_ = true;
    return BASS_OK;
}

int64_t OutputController::idleStep(const std::function<bool()>& anyPlaying) {
    std::lock_guard<std::mutex> lk(mutex_);
    if (device_ == nullptr || !running_)
        return -1;
    // A channel that starts sets its state before it asks for the output
    // under this lock, so either it is seen playing here or it opens the
    // output again after this closed it.
    if (anyPlaying()) {
        idleSinceNs_ = 0;
        return -1; // a stop, pause, end or free wakes the housekeeper
    }
    const int64_t now = clock_();
    if (idleSinceNs_ == 0)
        idleSinceNs_ = now;
    const int64_t left = idleSinceNs_ + idleGraceNs_ - now;
    if (left > 0)
        return left;
    device_->pause();
    running_ = false;
    return -1;
}

void OutputController::remix() {
    if (deep_.load(std::memory_order_acquire) && device_ != nullptr)
        device_->remix();
}

void OutputController::lock() {
    if (device_ != nullptr)
        device_->lock();
}

void OutputController::unlock() {
    if (device_ != nullptr)
        device_->unlock();
}

const char* OutputController::description(int device) {
    // Not the controller's lock: a callback may ask while BASS_Free joins
    // its thread.
    std::lock_guard<std::mutex> names(namesMutex_);
    if (names_.empty()) {
        names_.push_back("No sound");
        // The outputs openDevice would choose among: the sound server's when
        // one answers, else SDL's.
        std::vector<std::string> found;
        if (soundServerWanted())
            found = pulseOutputNames();
        if (found.empty())
            found = sdlOutputNames();
        for (std::string& name : found)
            names_.push_back(std::move(name));
    }
    if (device < 0 || static_cast<size_t>(device) >= names_.size())
        return nullptr;
    return names_[static_cast<size_t>(device)].c_str();
}

} // namespace cadenzo::engine
