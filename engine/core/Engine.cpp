// How the engine's parts work together: BASS_Init and BASS_Free, channels
// joining and leaving the mixer, the global volumes and the housekeeping
// round. The thread rules are in Engine.h, the lock order in LockOrder.h.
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

// How long the output stays open with nothing playing. The engine's own
// tests shorten it (CADENZO_ENGINE_IDLE_GRACE_MS) to see the output closed
// and opened again without waiting two seconds each time.
int64_t idleGraceNs() {
    // Whole milliseconds from 1 to 60000 are accepted: "1500" gives 1500000000 ns, while "5s", "0"
    // and "60001" fall back to the default.
    const char* ms = std::getenv("CADENZO_ENGINE_IDLE_GRACE_MS");
    if (ms == nullptr || *ms == '\0')
        return kIdleOutputGraceNs;
    char* end = nullptr;
    const long value = std::strtol(ms, &end, 10);
    if (*end != '\0' || value <= 0 || value > 60000)
        return kIdleOutputGraceNs;
    // Widened before multiplying, since 60000 * 1000000 does not fit a 32-bit long.
    return static_cast<int64_t>(value) * 1000000;
}

} // namespace

Engine& Engine::instance() {
    static Engine engine;
    return engine;
}

// Building the housekeeper only stores the round; its thread waits for init or addChannel, so no
// round runs on a half-built engine.
Engine::Engine() : output_(&monotonicNs), housekeeper_([this] { return housekeepingRound(); }) {}

Engine::~Engine() {
    shutdown();
}

bool Engine::onEngineThread() const {
    return cadenzo::engine::onEngineThread();
}

void Engine::freeChannelsOf(const void* owner) {
    // allChannels returns a copy, so removeChannel can erase from the table while this loop runs.
    for (const ChannelPtr& channel : allChannels()) {
        if (channel->owner() == owner)
            removeChannel(channel->handle());
    }
}

// ---- Device ----------------------------------------------------------------

int Engine::init(int device, uint32_t rate, uint32_t flags, void*) {
    std::lock_guard<std::mutex> life(lifeMutex_);
    if (output_.initialised())
        return BASS_ERROR_ALREADY;
    if (flags != 0 || rate < kMinDeviceRate || rate > kMaxDeviceRate)
        return BASS_ERROR_ILLEGAL_PARAM;
    if (device < BASS_DEVICE_DEFAULT)
        return BASS_ERROR_DEVICE;
    // The mixer and the rate are set up before the device opens, because opening hands over the
    // mixer's callbacks. If that fails, nothing is attached and the volumes and the housekeeper
    // are untouched.
    mixer_.prepare();
    output_.setRate(rate);
    std::unique_ptr<OutputDevice> opened;
    if (int error = OutputController::openDevice(device, rate, &Mixer::mixCallback,
                                                 &Mixer::rewindCallback, &mixer_, opened);
        error != BASS_OK)
        return error;
    initFlags_ = flags;
    musicVolume_ = sampleVolume_ = streamVolume_ = masterVolume_ = 100;
    mixer_.restart(monotonicNs());
    cpuLastBusy_ = 0;
    // The first cpuPercent call measures from here.
    cpuLastWall_ = monotonicNs();
    output_.setIdleGrace(idleGraceNs());
    // Number 0 is the null device, so the default device is recorded as 1.
    output_.attach(std::move(opened), device == BASS_DEVICE_DEFAULT ? 1 : device);
    housekeeper_.start();
    return BASS_OK;
}

// Also runs from the destructor and without an initialised output, since decode-only channels and
// the housekeeper can exist without one. The housekeeper is joined before the device is detached,
// so a round in progress finishes first; for the same reason this must not be called from the
// housekeeping thread.
bool Engine::shutdown() {
    std::lock_guard<std::mutex> life(lifeMutex_);
    bool wasInitialised = output_.initialised();
    output_.silence();
    freeAllChannels();
    housekeeper_.stop();
    output_.detach();
    return wasInitialised;
}

void Engine::freeAllChannels() {
    // The mixer holds plain pointers. This map keeps the channels alive until the mixer has been
    // cleared and their workers have stopped, and with the table already empty no new lookup finds
    // them.
    std::unordered_map<uint32_t, ChannelPtr> channels = table_.takeAll();
    if (output_.initialised()) {
        output_.lock();
        mixer_.clear();
        output_.unlock();
    }
    for (auto& [handle, channel] : channels)
        channel->stopWorker();
}

int Engine::startOutput() {
    if (int error = output_.start(); error != BASS_OK)
        return error;
    // The housekeeper closes it again if nothing plays.
    housekeeper_.wake();
    return BASS_OK;
}

int Engine::stopOutput() {
    if (int error = output_.stop(); error != BASS_OK)
        return error;
    for (const ChannelPtr& channel : allChannels())
        if (!channel->decodeOnly())
            channel->stop();
    return BASS_OK;
}

int Engine::pauseOutput() {
    return output_.pause();
}

bool Engine::anyChannelPlaying() const {
    for (const ChannelPtr& channel : allChannels())
        if (!channel->decodeOnly() && channel->playing())
            return true;
    return false;
}

bool Engine::fillInfo(BASS_INFO& info) {
    if (!output_.initialised())
        return false;
    const size_t live = table_.size();
    info.flags = 0;
    info.outputRate = output_.rate();
    info.outputChannels = 2;
    info.outputBits = 16;
    info.minRate = kMinChannelRate;
    info.maxRate = kMaxChannelRate;
    // Rounded to the nearest millisecond: 0.5 s gives 500.
    info.bufferMs = static_cast<uint32_t>(std::lround(bufferSeconds_.load() * 1000));
    // Whole milliseconds, rounded down: 1024 frames at 44100 Hz give 23.
    info.latencyMs = output_.bufferFrames() * 1000 / output_.rate();
    info.liveChannels = static_cast<uint32_t>(live);
    // Echo, equaliser and reverb are all available.
    info.soundSystemVersion = 9;
    info.initFlags = initFlags_;
    info.device = static_cast<uint32_t>(output_.number());
    info.reserved = 0;
    return true;
}

// Measures the share of time spent busy since the previous call, or since init for the first: 20
// ms busy over one second gives 2. Each call moves the starting point, even one that returns 0
// because no time has passed.
float Engine::cpuPercent() {
    int64_t wall = monotonicNs();
    int64_t busy = mixer_.busyNs();
    int64_t dWall = wall - cpuLastWall_;
    int64_t dBusy = busy - cpuLastBusy_;
    cpuLastWall_ = wall;
    cpuLastBusy_ = busy;
    if (dWall <= 0)
        return 0.0f;
    return static_cast<float>(100.0 * static_cast<double>(dBusy) / static_cast<double>(dWall));
}

// ---- Channels --------------------------------------------------------------

int Engine::addChannel(const ChannelPtr& channel) {
    if (!channel->decodeOnly()) {
        if (!output_.initialised())
            return BASS_ERROR_NOT_INIT;
        // The mixer changes only under the device lock, which keeps the device thread out. It is
        // released before the table is touched, as the table lock comes earlier in the lock order.
        output_.lock();
        const bool added = mixer_.add(channel.get());
        output_.unlock();
        // Returns before the table insert and the worker start, so a refused channel leaves
        // nothing to undo.
        if (!added)
            return BASS_ERROR_MEMORY;
    }
    table_.insert(channel);
    channel->startWorker();
    // A decode-only channel may be added before init, and its syncs need this thread too. Does
    // nothing when the thread already runs.
    housekeeper_.start();
    return BASS_OK;
}

int Engine::removeChannel(uint32_t handle) {
    ChannelPtr channel;
    // Taking it out of the table decides who frees it: a second call for the same handle gets
    // BASS_ERROR_HANDLE. The local pointer keeps the channel alive through the steps below.
    if (int error = table_.take(handle, channel); error != BASS_OK)
        return error;
    if (!channel->decodeOnly() && output_.initialised()) {
        output_.lock();
        mixer_.remove(channel.get());
        output_.unlock();
        // What it put in a deep device's buffer is not heard after its free.
        remix();
    }
    // Done with no lock held. A channel's own worker never gets this far, because take refuses it
    // with BASS_ERROR_BUSY.
    channel->stopWorker();
    // It may have been the one playing.
    housekeeper_.wake();
    return BASS_OK;
}

// ---- Volumes ---------------------------------------------------------------

void Engine::setGlobalVolumes(int music, int sample, int stream) {
    // A negative value leaves that volume as it is. Volumes are kept as set and the mixer gets the
    // curved gain: 50 becomes 0.25.
    if (music >= 0) {
        musicVolume_ = music;
        mixer_.setMusicGain(volumeCurve(music));
    }
    if (sample >= 0)
        sampleVolume_ = sample;
    if (stream >= 0) {
        streamVolume_ = stream;
        mixer_.setStreamGain(volumeCurve(stream));
    }
    // Sound already waiting in a deep device's buffer was mixed with the old gains.
    remix();
}

void Engine::globalVolumes(int& music, int& sample, int& stream) const {
    music = musicVolume_;
    sample = sampleVolume_;
    stream = streamVolume_;
}

void Engine::setMasterVolume(uint32_t volume) {
    masterVolume_ = static_cast<int>(volume);
    mixer_.setMasterGain(volumeCurve(static_cast<int>(volume)));
    remix();
}

void Engine::setLogCurves(bool volume, bool pan) {
    // Both flags are stored before the loop, so a channel that asks for them in updateGains gets
    // the new curves.
    logVolume_ = volume;
    logPan_ = pan;
    for (const ChannelPtr& channel : allChannels())
        channel->updateGains();
    remix();
}

float Engine::setBufferSeconds(float seconds) {
    // Out-of-range values are clamped, not refused: 0.02 becomes 0.1 and 9 becomes 5. The caller
    // gets back the value in force.
    bufferSeconds_ = std::clamp(seconds, 0.1f, 5.0f);
    return bufferSeconds_;
}

// ---- Housekeeping (its own thread) -------------------------------------------

bool Engine::finishHeardEnds(int64_t& wait) {
    wait = -1;
    if (!output_.deep())
        return false;
    bool ended = false;
    for (const ChannelPtr& channel : allChannels()) {
        if (!channel->endHeldBack())
            continue;
        // Holds off the device thread while the heard position is read and compared with the
        // channel's end.
        lockDevice();
        const int64_t left = channel->finishEndIfHeard(heardFrame());
        unlockDevice();
        if (left == 0) {
            ended = true;
            continue;
        }
        // A millisecond late rather than early, so one look is enough.
        const int64_t ns = left * 1000000000 / output_.rate() + 1000000;
        wait = wait < 0 ? ns : std::min(wait, ns);
    }
    return ended;
}

int64_t Engine::housekeepingRound() {
    int64_t endWait = -1;
    const bool heardEnds = finishHeardEnds(endWait);
    // takeEndPending comes first so that the flag is cleared even when heardEnds is true; the
    // other way round, the short circuit would leave it set for a later round.
    if (housekeeper_.takeEndPending() || heardEnds) {
        // Due calls are gathered from all channels first and run afterwards, outside the channels'
        // locks, so a SYNCPROC can call back into the engine.
        std::vector<SyncList::Call> calls;
        for (const ChannelPtr& channel : allChannels())
            channel->collectDueSyncs(calls);
        for (const SyncList::Call& call : calls)
            call.proc(call.sync, call.channel, 0, call.user);
    }
    const int64_t idleWait = output_.idleStep([this] { return anyChannelPlaying(); });
    // The shorter wait wins, with -1 meaning no limit: 1500 ms and 101 ms give 101 ms, -1 and 101
    // ms also give 101 ms, and two -1 sleep until a post.
    return idleWait < 0 ? endWait : endWait < 0 ? idleWait : std::min(idleWait, endWait);
}

} // namespace cadenzo::engine
