// Output to a PulseAudio server (PipeWire desktops serve the same protocol
// through pipewire-pulse), through libpulse's threaded main loop.
//
// The stream keeps a large buffer on the server, so the engine wakes a few
// times a second to write a large block instead of every few milliseconds.
// Whatever the server holds and has not played yet can be replaced: a write
// at an absolute stream index overwrites it, and the server never plays
// beyond what was last written. `remix` uses that after every change the
// listener must hear at once: it takes back everything beyond the point the
// server is about to play (plus a small guard for the time the write takes
// to arrive), has the mixer rewind by as much, and writes the new mix there.
//
// Where hearing is comes from the server's timing reports (the stream's
// played time, which the sink's own latency is already taken from),
// interpolated on the monotonic clock between reports. A report is asked
// for with every few writes (and whenever the server asks for data the
// clock says it holds) rather than on libpulse's own schedule, which would
// wake the loop's thread several times as often.
//
// Threads: the loop's thread asks for data (onWrite) and mixes on it; every
// other call takes the loop's lock first, which is also the device lock, so
// the mixer runs under it wherever it is called from. `clockMutex_` (a leaf)
// guards the timing figures `heardFrame` reads without the loop's lock.
// Frame counts are the mixer's: every frame mixed counts, and a rewind takes
// frames back, so `written_` is always the mixer's own count.
#include "api/EngineApi.h"
#include "core/MonotonicClock.h"
#include "output/HeardClock.h"
#include "output/OutputDevice.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <pulse/pulseaudio.h>
#include <string>
#include <utility>

namespace cadenzo::engine {

namespace {

// What the server holds ahead of what is heard, and how much it asks for at
// a time: about five writes a second.
constexpr uint32_t kQueueMs = 400;
constexpr uint32_t kRequestMs = 190;
// The server starts playing once this much has arrived, and stops (rather
// than running past what was written) when the stream runs dry.
constexpr uint32_t kPrebufMs = 10;
// How far past the point the server is about to play a remix starts: the
// time for the write to reach it on a busy machine, and the error of the
// clock's estimate of that point. Less was seen to lose the start of a seek
// (data written where the server had already played is dropped) while two
// builds ran; a change is heard this much later, far below what is noticed.
constexpr uint32_t kGuardMs = 40;
// Frames mixed at a time: the mixer's own buffer, more than one request.
constexpr size_t kMixChunkFrames = 16384;
// Frames of a remix's first block: it must reach the server within the
// guard, and mixing a whole chunk first can take longer than that on a busy
// machine (the server would have played past its place and drop its start).
// Each block after it doubles, so that it is mixed while the ones before it
// play.
constexpr size_t kRemixFirstFrames = 1024;
// Writes per timing report asked for: about one a second.
constexpr unsigned kWritesPerReport = 5;
constexpr pa_usec_t kConnectTimeoutUs = 3 * PA_USEC_PER_SEC;
constexpr size_t kFrameBytes = 4;

int64_t framesOf(pa_usec_t usec, uint32_t rate) {
    return static_cast<int64_t>(usec * rate / PA_USEC_PER_SEC);
}

// A connected context on a running threaded main loop.
class Connection {
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { close(); }

    // False when no server answers in time.
    bool open() {
        loop_ = pa_threaded_mainloop_new();
        if (loop_ == nullptr || pa_threaded_mainloop_start(loop_) < 0)
            return false;
        started_ = true;
        pa_threaded_mainloop_lock(loop_);
        const bool ready = connect();
        pa_threaded_mainloop_unlock(loop_);
        return ready;
    }

    void close() {
        if (loop_ == nullptr)
            return;
        if (started_) {
            pa_threaded_mainloop_lock(loop_);
            disconnect();
            pa_threaded_mainloop_unlock(loop_);
            pa_threaded_mainloop_stop(loop_);
        } else {
            disconnect();
        }
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
        started_ = false;
    }

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }

    // Connects (loop locked), again after the server went away: the loop and
    // its thread stay, so whoever waits for the device's lock is unaffected.
    bool connect() {
        disconnect();
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Cadenzo");
        if (context_ == nullptr)
            return false;
        pa_context_set_state_callback(context_, &Connection::onState, this);
        // Never start a server of our own: without one, SDL's outputs serve.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        return waitUntil([this] {
                   pa_context_state_t state = pa_context_get_state(context_);
                   return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
               }) &&
               pa_context_get_state(context_) == PA_CONTEXT_READY;
    }
    bool ready() const {
        return context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY;
    }

    // Waits (loop locked) until `done` holds or the connection's deadline
    // passed; false on the deadline.
    template <class Done> bool waitUntil(Done done) {
        bool timedOut = false;
        std::pair<pa_threaded_mainloop*, bool*> target{loop_, &timedOut};
        pa_time_event* timer = pa_context_rttime_new(
            context_, pa_rtclock_now() + kConnectTimeoutUs,
            [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
                auto* t = static_cast<std::pair<pa_threaded_mainloop*, bool*>*>(user);
                *t->second = true;
                pa_threaded_mainloop_signal(t->first, 0);
            },
            &target);
        while (!done() && !timedOut)
            pa_threaded_mainloop_wait(loop_);
        if (timer != nullptr)
            pa_threaded_mainloop_get_api(loop_)->time_free(timer);
        return !timedOut || done();
    }

    // Waits for an operation to end; false when it did not in time.
    bool finish(pa_operation* op) {
        if (op == nullptr)
            return false;
        bool done = waitUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        if (!done)
            pa_operation_cancel(op);
        pa_operation_unref(op);
        return done;
    }

private:
    static void onState(pa_context*, void* user) {
        pa_threaded_mainloop_signal(static_cast<Connection*>(user)->loop_, 0);
    }

    void disconnect() {
        if (context_ == nullptr)
            return;
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool started_ = false;
};

struct Sink {
    std::string name;
    std::string description;
};

// The server's sinks in its own order (loop locked).
std::vector<Sink> listSinks(Connection& connection) {
    struct Listing {
        std::vector<Sink> sinks;
        pa_threaded_mainloop* loop;
    } listing{{}, connection.loop()};
    pa_operation* op = pa_context_get_sink_info_list(
        connection.context(),
        [](pa_context*, const pa_sink_info* info, int eol, void* user) {
            auto* l = static_cast<Listing*>(user);
            if (eol != 0 || info == nullptr) {
                pa_threaded_mainloop_signal(l->loop, 0);
                return;
            }
            l->sinks.push_back({info->name != nullptr ? info->name : "",
                                info->description != nullptr ? info->description : ""});
        },
        &listing);
    connection.finish(op);
    return listing.sinks;
}

class PulseOutput final : public OutputDevice {
public:
    PulseOutput(uint32_t rate, MixFunction mix, RewindFunction rewind, void* user)
        : rate_(rate), mix_(mix), rewind_(rewind), user_(user),
          queueFrames_(rate * kQueueMs / 1000), guardFrames_(rate * kGuardMs / 1000), clock_(rate) {
    }
    ~PulseOutput() override {
        if (connection_.loop() != nullptr) {
            pa_threaded_mainloop_lock(connection_.loop());
            closeStream();
            pa_threaded_mainloop_unlock(connection_.loop());
        }
    }

    Connection& connection() { return connection_; }
    // Plays to the server's sink `name` instead of its default; before start.
    void setSink(std::string name) { sink_ = std::move(name); }

    bool start() override {
        std::lock_guard<OutputDevice> lk(*this);
        if (stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY)
            return true;
        closeStream();
        if (!connection_.ready() && !connection_.connect())
            return false;
        return openStream();
    }

    bool lost() const override { return lost_.load(std::memory_order_acquire); }

    // Closes the stream: a corked one still costs the server's timing
    // reports, a closed one nothing. What it held unheard is rewound, so a
    // start continues where hearing stopped.
    void pause() override {
        std::lock_guard<OutputDevice> lk(*this);
        if (stream_ == nullptr)
            return;
        rewindTo(heardFrame());
        closeStream();
    }

    void lock() override { pa_threaded_mainloop_lock(connection_.loop()); }
    void unlock() override { pa_threaded_mainloop_unlock(connection_.loop()); }
    uint32_t rate() const override { return rate_; }
    uint32_t bufferFrames() const override { return queueFrames_ + guardFrames_; }
    bool deep() const override { return true; }

    int64_t heardFrame() const override {
        std::lock_guard<std::mutex> lk(clockMutex_);
        return clock_.heardFrame(written_.load(std::memory_order_relaxed), monotonicNs());
    }

    void remix() override {
        std::lock_guard<OutputDevice> lk(*this);
        if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY)
            return;
        int64_t sinkFrames = 0;
        {
            std::lock_guard<std::mutex> clock(clockMutex_);
            sinkFrames = clock_.sinkFrames();
        }
        const int64_t from = heardFrame() + sinkFrames + guardFrames_;
        const bool replacing = rewindTo(from);
        fill(replacing);
    }

private:
    // Takes back what was written beyond device frame `frame` (loop locked);
    // true when there was any.
    bool rewindTo(int64_t frame) {
        const int64_t written = written_.load(std::memory_order_relaxed);
        frame = std::clamp(frame, streamBase_, written);
        if (frame >= written)
            return false;
        rewind_(user_, written - frame);
        written_.store(frame, std::memory_order_relaxed);
        return true;
    }

    // Mixes and writes up to the queue's length ahead of what is heard (loop
    // locked); the first block at its absolute place when it replaces what
    // the server holds. `asked`: the server asked for data.
    void fill(bool replacing, bool asked = false) {
        int64_t wanted = heardFrame() + queueFrames_ - written_.load(std::memory_order_relaxed);
        if (wanted <= 0) {
            // The clock says the server is full, the server says it is not:
            // the clock is stale; the report's arrival fills again.
            if (asked)
                askForReport();
            return;
        }
        size_t chunk = replacing ? kRemixFirstFrames : kMixChunkFrames;
        while (wanted > 0) {
            void* data = nullptr;
            size_t bytes = static_cast<size_t>(-1);
            if (pa_stream_begin_write(stream_, &data, &bytes) < 0 || data == nullptr ||
                bytes < kFrameBytes)
                return;
            const size_t frames =
                std::min({bytes / kFrameBytes, static_cast<size_t>(wanted), chunk});
            mix_(user_, static_cast<int16_t*>(data), static_cast<int>(frames));
            const int64_t at = written_.load(std::memory_order_relaxed);
            const int64_t offset =
                replacing ? (at - streamBase_) * static_cast<int64_t>(kFrameBytes) : 0;
            if (pa_stream_write(stream_, data, frames * kFrameBytes, nullptr, offset,
                                replacing ? PA_SEEK_ABSOLUTE : PA_SEEK_RELATIVE) < 0) {
                // Not sent: the mixer takes it back, so its count stays ours.
                pa_stream_cancel_write(stream_);
                rewind_(user_, static_cast<int64_t>(frames));
                return;
            }
            replacing = false;
            chunk = std::min(2 * chunk, kMixChunkFrames);
            written_.store(at + static_cast<int64_t>(frames), std::memory_order_relaxed);
            wanted -= static_cast<int64_t>(frames);
        }
        if (writes_++ % kWritesPerReport == 0)
            askForReport();
    }

    void askForReport() {
        if (pa_operation* op = pa_stream_update_timing_info(stream_, nullptr, nullptr))
            pa_operation_unref(op);
    }

    bool openStream() {
        const pa_sample_spec spec{PA_SAMPLE_S16NE, rate_, 2};
        stream_ = pa_stream_new(connection_.context(), "Cadenzo", &spec, nullptr);
        if (stream_ == nullptr)
            return false;
        lost_.store(false, std::memory_order_release);
        writes_ = 0;
        {
            streamBase_ = written_.load(std::memory_order_relaxed);
            std::lock_guard<std::mutex> clock(clockMutex_);
            clock_.start(streamBase_);
        }
        pa_stream_set_state_callback(stream_, &PulseOutput::onState, this);
        pa_stream_set_write_callback(stream_, &PulseOutput::onWrite, this);
        pa_stream_set_latency_update_callback(stream_, &PulseOutput::onTiming, this);
        const auto bytesOf = [this](uint32_t ms) {
            return static_cast<uint32_t>(rate_ * ms / 1000 * kFrameBytes);
        };
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = bytesOf(kQueueMs);
        attr.prebuf = bytesOf(kPrebufMs);
        attr.minreq = bytesOf(kRequestMs);
        attr.fragsize = static_cast<uint32_t>(-1);
        const auto flags = PA_STREAM_INTERPOLATE_TIMING;
        if (pa_stream_connect_playback(stream_, sink_ ? sink_->c_str() : nullptr, &attr, flags,
                                       nullptr, nullptr) < 0) {
            closeStream();
            return false;
        }
        connection_.waitUntil([this] {
            return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)) ||
                   pa_stream_get_state(stream_) == PA_STREAM_READY;
        });
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
            closeStream();
            return false;
        }
        return true;
    }

    void closeStream() {
        if (stream_ == nullptr)
            return;
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_latency_update_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
        std::lock_guard<std::mutex> clock(clockMutex_);
        clock_.stop();
    }

    static void onState(pa_stream* stream, void* user) {
        auto* self = static_cast<PulseOutput*>(user);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            self->lost_.store(true, std::memory_order_release);
        pa_threaded_mainloop_signal(self->connection_.loop(), 0);
    }

    static void onWrite(pa_stream*, size_t, void* user) {
        static_cast<PulseOutput*>(user)->fill(false, true);
    }

    static void onTiming(pa_stream* stream, void* user) {
        auto* self = static_cast<PulseOutput*>(user);
        pa_usec_t played = 0;
        if (pa_stream_get_time(stream, &played) < 0)
            return;
        const pa_timing_info* timing = pa_stream_get_timing_info(stream);
        {
            std::lock_guard<std::mutex> clock(self->clockMutex_);
            self->clock_.report(framesOf(played, self->rate_), monotonicNs(),
                                timing != nullptr && timing->playing != 0,
                                timing != nullptr ? framesOf(timing->sink_usec, self->rate_) : 0);
        }
        self->fill(false);
    }

    Connection connection_;
    std::optional<std::string> sink_; // none: the server's default
    const uint32_t rate_;
    const MixFunction mix_;
    const RewindFunction rewind_;
    void* const user_;
    const uint32_t queueFrames_;
    const uint32_t guardFrames_;
    pa_stream* stream_ = nullptr;
    std::atomic<bool> lost_{false};   // the open stream failed under us
    unsigned writes_ = 0;             // to the stream now open
    std::atomic<int64_t> written_{0}; // frames mixed (loop locked to change)
    int64_t streamBase_ = 0;          // the frame at the open stream's start

    mutable std::mutex clockMutex_;
    HeardClock clock_; // guarded by clockMutex_
};

} // namespace

std::vector<std::string> pulseOutputNames() {
    std::vector<std::string> names;
    Connection connection;
    if (!connection.open())
        return names;
    pa_threaded_mainloop_lock(connection.loop());
    for (Sink& sink : listSinks(connection))
        names.push_back(std::move(sink.description));
    pa_threaded_mainloop_unlock(connection.loop());
    return names;
}

int openPulseOutput(int index, uint32_t rate, MixFunction mix, RewindFunction rewind, void* user,
                    std::unique_ptr<OutputDevice>& output) {
    auto device = std::make_unique<PulseOutput>(rate, mix, rewind, user);
    if (!device->connection().open())
        return BASS_ERROR_DRIVER;
    if (index >= 0) {
        pa_threaded_mainloop_lock(device->connection().loop());
        std::vector<Sink> sinks = listSinks(device->connection());
        pa_threaded_mainloop_unlock(device->connection().loop());
        if (static_cast<size_t>(index) >= sinks.size())
            return BASS_ERROR_DEVICE;
        device->setSink(sinks[static_cast<size_t>(index)].name);
    }
    output = std::move(device);
    return BASS_OK;
}

} // namespace cadenzo::engine
