// The engine's device, mixer, handle tables and sync thread. The thread and
// lock rules are in Engine.h.
#include "core/Engine.h"

#include "core/ErrorState.h"
#include "core/MonotonicClock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace cadenzo::engine {

namespace {

constexpr uint32_t kMinDeviceRate = 8000;
constexpr uint32_t kMaxDeviceRate = 192000;
// How long the output stays open with nothing playing: long enough to bridge
// the step from one track to the next, after which the device's thread (which
// wakes for every buffer even when it plays silence) is closed.
constexpr int64_t kIdleOutputGraceNs = 2000000000;
// Mix buffer, in frames; SDL asks for its buffer size or less.
constexpr size_t kMaxMixFrames = 16384;

// The sound server's stream serves unless the caller named one of SDL's
// drivers (tests name the dummy and disk drivers) or no server answers.
bool soundServerWanted() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return driver == nullptr || *driver == '\0';
}

} // namespace

Engine& Engine::instance() {
    static Engine engine;
    return engine;
}

Engine::~Engine() {
    shutdown();
}

bool Engine::onEngineThread() const {
    return cadenzo::engine::onEngineThread();
}

void Engine::freeChannelsOf(const void* owner) {
    for (const ChannelPtr& channel : allChannels()) {
        if (channel->owner() == owner)
            removeChannel(channel->handle());
    }
}

// ---- Device ----------------------------------------------------------------

int Engine::init(int device, uint32_t rate, uint32_t flags, void*) {
    std::lock_guard<std::mutex> life(lifeMutex_);
    if (device_ != nullptr)
        return BASS_ERROR_ALREADY;
    if (flags != 0 || rate < kMinDeviceRate || rate > kMaxDeviceRate)
        return BASS_ERROR_ILLEGAL_PARAM;
    if (device < BASS_DEVICE_DEFAULT)
        return BASS_ERROR_DEVICE;
    mixBuffer_.assign(kMaxMixFrames * 2, 0.0f);
    mixCount_ = 0;
    deviceRate_ = rate;
    std::unique_ptr<OutputDevice> output;
    if (device == BASS_DEVICE_NULL) {
        output = openNullOutput(rate, &Engine::mixCallback, this);
    } else {
        const int index = device == BASS_DEVICE_DEFAULT ? -1 : device - 1;
        int error = BASS_ERROR_DRIVER;
        if (soundServerWanted())
            error = openPulseOutput(index, rate, &Engine::mixCallback, &Engine::rewindCallback,
                                    this, output);
        if (error == BASS_ERROR_DRIVER)
            error = openSdlOutput(index, rate, &Engine::mixCallback, this, output);
        if (error != BASS_OK)
            return error;
    }
    deviceBufferFrames_ = output->bufferFrames();
    deepOutput_ = output->deep();
    mixFrame_ = 0;
    deviceNumber_ = device == BASS_DEVICE_DEFAULT ? 1 : device;
    initFlags_ = flags;
    musicVolume_ = sampleVolume_ = streamVolume_ = masterVolume_ = 100;
    musicGain_ = streamGain_ = masterGain_ = 1.0f;
    outputStopped_ = false;
    busyNs_ = 0;
    cpuLastBusy_ = 0;
    cpuLastWall_ = monotonicNs();
    lastMixNs_ = monotonicNs();
    {
        std::lock_guard<std::mutex> out(outputMutex_);
        device_ = std::move(output);
        outputWanted_ = true;
        outputRunning_ = device_->start();
        idleSinceNs_ = monotonicNs();
    }
    startSyncThread();
    return BASS_OK;
}

bool Engine::shutdown() {
    std::lock_guard<std::mutex> life(lifeMutex_);
    bool wasInitialised = device_ != nullptr;
    {
        std::lock_guard<std::mutex> out(outputMutex_);
        if (device_ != nullptr)
            device_->pause();
        outputWanted_ = outputRunning_ = false;
    }
    freeAllChannels();
    stopSyncThread();
    {
        std::lock_guard<std::mutex> out(outputMutex_);
        device_.reset();
        deepOutput_ = false;
    }
    std::lock_guard<std::mutex> names(namesMutex_);
    deviceNames_.clear();
    return wasInitialised;
}

void Engine::freeAllChannels() {
    std::unordered_map<uint32_t, ChannelPtr> channels;
    {
        std::lock_guard<std::mutex> lk(tableMutex_);
        channels.swap(channels_);
        subOwners_.clear();
    }
    if (device_ != nullptr) {
        device_->lock();
        mixCount_ = 0;
        device_->unlock();
    }
    for (auto& [handle, channel] : channels)
        channel->stopWorker();
}

int Engine::startOutput() {
    {
        std::lock_guard<std::mutex> out(outputMutex_);
        if (device_ == nullptr)
            return BASS_ERROR_NOT_INIT;
        outputStopped_ = false;
        outputWanted_ = true;
        if ((!outputRunning_ || device_->lost()) && !device_->start())
            return BASS_ERROR_DRIVER;
        outputRunning_ = true;
        idleSinceNs_ = monotonicNs();
    }
    // The sync thread closes it again if nothing plays.
    syncWake_.post();
    return BASS_OK;
}

int Engine::stopOutput() {
    {
        std::lock_guard<std::mutex> out(outputMutex_);
        if (device_ == nullptr)
            return BASS_ERROR_NOT_INIT;
        device_->pause();
        outputWanted_ = outputRunning_ = false;
        outputStopped_ = true;
    }
    for (const ChannelPtr& channel : allChannels())
        if (!channel->decodeOnly())
            channel->stop();
    return BASS_OK;
}

int Engine::pauseOutput() {
    std::lock_guard<std::mutex> out(outputMutex_);
    if (device_ == nullptr)
        return BASS_ERROR_NOT_INIT;
    device_->pause();
    outputWanted_ = outputRunning_ = false;
    return BASS_OK;
}

int Engine::channelStarting() {
    std::lock_guard<std::mutex> out(outputMutex_);
    if (device_ == nullptr)
        return BASS_ERROR_NOT_INIT;
    idleSinceNs_ = 0;
    // Paused or stopped through the API: the channel waits for BASS_Start.
    // A device lost while it ran is opened again by the next play.
    if (!outputWanted_ || (outputRunning_ && !device_->lost()))
        return BASS_OK;
    if (!device_->start())
        return BASS_ERROR_DRIVER;
    outputRunning_ = true;
    return BASS_OK;
}

bool Engine::anyChannelPlaying() const {
    for (const ChannelPtr& channel : allChannels())
        if (!channel->decodeOnly() && channel->playing())
            return true;
    return false;
}

int64_t Engine::idleStep() {
    std::lock_guard<std::mutex> out(outputMutex_);
    if (device_ == nullptr || !outputRunning_)
        return -1;
    // A channel that starts sets its state before it asks for the output
    // under this lock, so either it is seen playing here or it opens the
    // output again after this closed it.
    if (anyChannelPlaying()) {
        idleSinceNs_ = 0;
        return -1; // a stop, pause, end or free wakes this thread
    }
    const int64_t now = monotonicNs();
    if (idleSinceNs_ == 0)
        idleSinceNs_ = now;
    const int64_t left = idleSinceNs_ + kIdleOutputGraceNs - now;
    if (left > 0)
        return left;
    device_->pause();
    outputRunning_ = false;
    return -1;
}

int64_t Engine::heardFrame() const {
    return device_ != nullptr ? device_->heardFrame() : 0;
}

void Engine::remix() {
    if (deepOutput_.load(std::memory_order_acquire) && device_ != nullptr)
        device_->remix();
}

void Engine::lockDevice() {
    if (device_ != nullptr)
        device_->lock();
}

void Engine::unlockDevice() {
    if (device_ != nullptr)
        device_->unlock();
}

bool Engine::fillInfo(BASS_INFO& info) {
    if (device_ == nullptr)
        return false;
    size_t live = 0;
    {
        std::lock_guard<std::mutex> lk(tableMutex_);
        live = channels_.size();
    }
    info.flags = 0;
    info.outputRate = deviceRate_;
    info.outputChannels = 2;
    info.outputBits = 16;
    info.minRate = kMinChannelRate;
    info.maxRate = kMaxChannelRate;
    info.bufferMs = static_cast<uint32_t>(std::lround(bufferSeconds_.load() * 1000));
    info.latencyMs = deviceBufferFrames_ * 1000 / deviceRate_;
    info.liveChannels = static_cast<uint32_t>(live);
    // Echo, equaliser and reverb are all available.
    info.soundSystemVersion = 9;
    info.initFlags = initFlags_;
    info.device = static_cast<uint32_t>(deviceNumber_);
    info.reserved = 0;
    return true;
}

float Engine::cpuPercent() {
    int64_t wall = monotonicNs();
    int64_t busy = busyNs_.load();
    int64_t dWall = wall - cpuLastWall_;
    int64_t dBusy = busy - cpuLastBusy_;
    cpuLastWall_ = wall;
    cpuLastBusy_ = busy;
    if (dWall <= 0)
        return 0.0f;
    return static_cast<float>(100.0 * static_cast<double>(dBusy) / static_cast<double>(dWall));
}

const char* Engine::deviceDescription(int device) {
    // Not the life lock: a callback may ask while BASS_Free joins its thread.
    std::lock_guard<std::mutex> names(namesMutex_);
    if (deviceNames_.empty()) {
        deviceNames_.push_back("No sound");
        // The outputs BASS_Init would choose among: the sound server's when
        // one answers, else SDL's.
        std::vector<std::string> names;
        if (soundServerWanted())
            names = pulseOutputNames();
        if (names.empty())
            names = sdlOutputNames();
        for (std::string& name : names)
            deviceNames_.push_back(std::move(name));
    }
    if (device < 0 || static_cast<size_t>(device) >= deviceNames_.size())
        return nullptr;
    return deviceNames_[static_cast<size_t>(device)].c_str();
}

// ---- Mixer (device thread) -------------------------------------------------

void Engine::mixCallback(void* user, int16_t* out, int frames) {
    static_cast<Engine*>(user)->mix(out, frames);
}

void Engine::rewindCallback(void* user, int64_t frames) {
    static_cast<Engine*>(user)->rewind(frames);
}

void Engine::rewind(int64_t frames) {
    const int64_t frame = mixFrame_.load(std::memory_order_relaxed) - frames;
    mixFrame_.store(frame, std::memory_order_relaxed);
    for (size_t i = 0; i < mixCount_; ++i)
        mixList_[i]->rewindTo(frame);
}

void Engine::mix(int16_t* out, int frames) {
    int64_t start = monotonicNs();
    size_t n = static_cast<size_t>(std::max(0, frames));
    if (n * 2 > mixBuffer_.size()) {
        std::fill(out, out + n * 2, int16_t{0});
        return;
    }
    float* buffer = mixBuffer_.data();
    std::fill(buffer, buffer + n * 2, 0.0f);
    float music = musicGain_.load(std::memory_order_relaxed);
    float stream = streamGain_.load(std::memory_order_relaxed);
    const int64_t frame = mixFrame_.load(std::memory_order_relaxed);
    for (size_t i = 0; i < mixCount_; ++i) {
        Channel* channel = mixList_[i];
        channel->mix(buffer, n, channel->kind() == ChannelKind::Music ? music : stream, frame);
    }
    mixFrame_.store(frame + static_cast<int64_t>(n), std::memory_order_relaxed);
    float master = masterGain_.load(std::memory_order_relaxed);
    for (size_t i = 0; i < n * 2; ++i) {
        float v = buffer[i] * master * 32768.0f;
        v = std::clamp(v, -32768.0f, 32767.0f);
        out[i] = static_cast<int16_t>(std::lrintf(v));
    }
    int64_t end = monotonicNs();
    lastMixNs_.store(end, std::memory_order_release);
    busyNs_.fetch_add(end - start, std::memory_order_relaxed);
}

// ---- Tables ----------------------------------------------------------------

uint32_t Engine::newHandle() {
    std::lock_guard<std::mutex> lk(tableMutex_);
    do {
        ++nextHandle_;
    } while (nextHandle_ == 0 || channels_.count(nextHandle_) != 0 ||
             subOwners_.count(nextHandle_) != 0);
    return nextHandle_;
}

int Engine::addChannel(const ChannelPtr& channel) {
    if (!channel->decodeOnly()) {
        if (device_ == nullptr)
            return BASS_ERROR_NOT_INIT;
        device_->lock();
        if (mixCount_ == kMaxMixChannels) {
            device_->unlock();
            return BASS_ERROR_MEMORY;
        }
        mixList_[mixCount_++] = channel.get();
        device_->unlock();
    }
    {
        std::lock_guard<std::mutex> lk(tableMutex_);
        channels_[channel->handle()] = channel;
    }
    channel->startWorker();
    startSyncThread();
    return BASS_OK;
}

ChannelPtr Engine::find(uint32_t handle) const {
    std::lock_guard<std::mutex> lk(tableMutex_);
    auto it = channels_.find(handle);
    return it != channels_.end() ? it->second : nullptr;
}

int Engine::removeChannel(uint32_t handle) {
    ChannelPtr channel;
    {
        std::lock_guard<std::mutex> lk(tableMutex_);
        auto it = channels_.find(handle);
        if (it == channels_.end())
            return BASS_ERROR_HANDLE;
        if (it->second->isWorkerThread())
            return BASS_ERROR_BUSY;
        channel = it->second;
        channels_.erase(it);
        for (auto sub = subOwners_.begin(); sub != subOwners_.end();)
            sub = sub->second == handle ? subOwners_.erase(sub) : std::next(sub);
    }
    if (!channel->decodeOnly() && device_ != nullptr) {
        device_->lock();
        for (size_t i = 0; i < mixCount_; ++i) {
            if (mixList_[i] == channel.get()) {
                mixList_[i] = mixList_[--mixCount_];
                break;
            }
        }
        device_->unlock();
        // What it put in a deep device's buffer is not heard after its free.
        remix();
    }
    channel->stopWorker();
    // It may have been the one playing.
    syncWake_.post();
    return BASS_OK;
}

std::vector<ChannelPtr> Engine::allChannels() const {
    std::lock_guard<std::mutex> lk(tableMutex_);
    std::vector<ChannelPtr> out;
    out.reserve(channels_.size());
    for (const auto& [handle, channel] : channels_)
        out.push_back(channel);
    return out;
}

uint32_t Engine::registerSub(uint32_t channel) {
    uint32_t handle = newHandle();
    std::lock_guard<std::mutex> lk(tableMutex_);
    subOwners_[handle] = channel;
    return handle;
}

uint32_t Engine::ownerOf(uint32_t sub) const {
    std::lock_guard<std::mutex> lk(tableMutex_);
    auto it = subOwners_.find(sub);
    return it != subOwners_.end() ? it->second : 0;
}

void Engine::unregisterSub(uint32_t sub) {
    std::lock_guard<std::mutex> lk(tableMutex_);
    subOwners_.erase(sub);
}

// ---- Volumes ---------------------------------------------------------------

void Engine::setGlobalVolumes(int music, int sample, int stream) {
    if (music >= 0) {
        musicVolume_ = music;
        musicGain_ = volumeCurve(music);
    }
    if (sample >= 0)
        sampleVolume_ = sample;
    if (stream >= 0) {
        streamVolume_ = stream;
        streamGain_ = volumeCurve(stream);
    }
    remix();
}

void Engine::globalVolumes(int& music, int& sample, int& stream) const {
    music = musicVolume_;
    sample = sampleVolume_;
    stream = streamVolume_;
}

float Engine::globalGain(ChannelKind kind) const {
    return kind == ChannelKind::Music ? musicGain_.load() : streamGain_.load();
}

void Engine::setMasterVolume(uint32_t volume) {
    masterVolume_ = static_cast<int>(volume);
    masterGain_ = volumeCurve(static_cast<int>(volume));
    remix();
}

void Engine::setLogCurves(bool volume, bool pan) {
    logVolume_ = volume;
    logPan_ = pan;
    for (const ChannelPtr& channel : allChannels())
        channel->updateGains();
    remix();
}

float Engine::setBufferSeconds(float seconds) {
    bufferSeconds_ = std::clamp(seconds, 0.1f, 5.0f);
    return bufferSeconds_;
}

// ---- Sync thread -------------------------------------------------------------

void Engine::startSyncThread() {
    std::lock_guard<std::mutex> lk(syncThreadMutex_);
    if (syncThread_.joinable())
        return;
    syncQuit_ = false;
    syncThread_ = std::thread([this] { syncLoop(); });
}

void Engine::stopSyncThread() {
    {
        std::lock_guard<std::mutex> lk(syncThreadMutex_);
        syncQuit_ = true;
    }
    syncWake_.post();
    if (syncThread_.joinable())
        syncThread_.join();
}

void Engine::signalEnd() {
    endPending_.store(true, std::memory_order_release);
    syncWake_.post();
}

void Engine::wakeSyncThread() {
    endPending_.store(true, std::memory_order_release);
    syncWake_.post();
}

bool Engine::finishHeardEnds(int64_t& wait) {
    wait = -1;
    if (!deepOutput_.load(std::memory_order_acquire))
        return false;
    bool ended = false;
    for (const ChannelPtr& channel : allChannels()) {
        if (!channel->endHeldBack())
            continue;
        lockDevice();
        const int64_t left = channel->finishEndIfHeard(heardFrame());
        unlockDevice();
        if (left == 0) {
            ended = true;
            continue;
        }
        // A millisecond late rather than early, so one look is enough.
        const int64_t ns = left * 1000000000 / deviceRate_ + 1000000;
        wait = wait < 0 ? ns : std::min(wait, ns);
    }
    return ended;
}

void Engine::syncLoop() {
    markEngineThread();
    std::vector<SyncList::Call> calls;
    while (!syncQuit_.load()) {
        int64_t endWait = -1;
        const bool heardEnds = finishHeardEnds(endWait);
        if (endPending_.exchange(false) || heardEnds) {
            calls.clear();
            for (const ChannelPtr& channel : allChannels())
                channel->collectDueSyncs(calls);
            for (const SyncList::Call& call : calls)
                call.proc(call.sync, call.channel, 0, call.user);
        }
        const int64_t idleWait = idleStep();
        syncWake_.wait(idleWait < 0  ? endWait
                       : endWait < 0 ? idleWait
                                     : std::min(idleWait, endWait));
    }
}

} // namespace cadenzo::engine
