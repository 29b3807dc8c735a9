#include "plugins/OutputEmulator.h"

#include "platform/Dialogs.h"
#include "platform/MessageWindow.h"
#include "player/EngineLibrary.h"
#include "player/PlayerTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cadenzo::plugins {

using platform::LParam;
using platform::LResult;
using platform::WParam;
using player::Bass;

namespace {

constexpr const char* kOutputDescription = "BASS Winamp output plug-in emulator";
constexpr intptr_t kOutputId = 65537;
constexpr int kStreamVolumeScale = 100; // the engine's stream volume is 0 to 100
constexpr double kPanScale = 0.78125;   // -128..128 onto -100..100

// The Out_Module record holds plain functions without a user pointer; they
// reach the emulator that is current.
std::atomic<TOutputEmulator*> current{nullptr};

TOutputEmulator& Current() {
    return *current.load();
}

// Round to the nearest whole number, halves to the even neighbour.
int RoundEven(double value) {
    return static_cast<int>(std::nearbyint(value));
}

bool IsActive(uint32_t stream, int activity) {
    return stream != 0 && Bass().BASS_ChannelIsActive(stream) == activity;
}

} // namespace

uint32_t PrebufferBytesFor(uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample) {
    return bitsPerSample / 8 * sampleRate * channels * 2 / 10;
}

void SetInfoOnCurrentOutput(int bitRate, int sampleRate, int channels, int) {
    if (TOutputEmulator* output = current.load()) {
        output->SetInfo(bitRate, sampleRate, channels);
    }
}

platform::WParam CurrentOutputRun() {
    const TOutputEmulator* output = current.load();
    return output != nullptr ? output->Run() : 0;
}

TOutputEmulator::TOutputEmulator() : buffer_(new uint8_t[kRingBufferBytes]()) {
    module_.version = CADENZO_OUT_MODULE_VERSION;
    module_.description = kOutputDescription;
    module_.id = kOutputId;
    module_.hMainWindow = nullptr;
    module_.hDllInstance = nullptr;
    module_.Config = [](void*) { Current().ShowBox(TOutputBox::Config); };
    module_.About = [](void*) { Current().ShowBox(TOutputBox::About); };
    module_.Init = [] { Current().Init(); };
    module_.Quit = [] { Current().Quit(); };
    module_.Open = [](int rate, int channels, int bits, int, int) {
        return Current().Open(rate, channels, bits);
    };
    module_.Close = [] { Current().Close(); };
    module_.Write = [](const char* buf, int len) { return Current().Write(buf, len); };
    module_.CanWrite = [] { return Current().CanWrite(); };
    module_.IsPlaying = [] { return Current().IsPlaying(); };
    module_.Pause = [](int pause) { return Current().Pause(pause); };
    module_.SetVolume = [](int volume) { Current().SetVolume(volume); };
    module_.SetPan = [](int pan) { Current().SetPan(pan); };
    module_.Flush = [](int timeMs) { Current().Flush(timeMs); };
    module_.GetOutputTime = [] { return Current().GetOutputTime(); };
    module_.GetWrittenTime = [] { return Current().GetWrittenTime(); };
    current = this;
}

TOutputEmulator::~TOutputEmulator() {
    Quit();
    Close();
    TOutputEmulator* self = this;
    current.compare_exchange_strong(self, nullptr);
}

platform::WindowHandle TOutputEmulator::HostWindowHandle() const {
    return hostWindow_ ? hostWindow_->handle() : 0;
}

void TOutputEmulator::Post(platform::WindowHandle window, unsigned message, WParam wParam,
                           LParam lParam) const {
    if (window != 0) {
        platform::MessageWindow::postMessage(window, message, wParam, lParam);
    }
}

void TOutputEmulator::Init() {
    if (hostReady_) {
        return;
    }
    hostWindow_ = std::make_unique<platform::MessageWindow>(
        [this](unsigned message, WParam wParam, LParam lParam) {
            return HostWndProc(message, wParam, lParam);
        });
    module_.hMainWindow = reinterpret_cast<void*>(hostWindow_->handle());
    hostReady_ = true;
}

void TOutputEmulator::Quit() {
    hostReady_ = false;
    hostWindow_.reset();
}

uint32_t TOutputEmulator::PrebufferBytes() const {
    std::lock_guard lock(ringLock_);
    return prebufferBytes_;
}

uint32_t TOutputEmulator::UsedLocked() const {
    return writePos_ >= readPos_ ? writePos_ - readPos_ : writePos_ + kRingBufferBytes - readPos_;
}

int TOutputEmulator::Open(int sampleRate, int channels, int bitsPerSample) {
    if (!hostReady_) {
        return -1;
    }
    const uint32_t flags = bitsPerSample == 8 ? BASS_SAMPLE_8BITS : 0;
    const uint32_t stream =
        sampleRate > 0 && channels > 0
            ? Bass().BASS_StreamCreate(static_cast<uint32_t>(sampleRate),
                                       static_cast<uint32_t>(channels), flags, StreamProc, this)
            : 0;
    {
        std::lock_guard lock(ringLock_);
        if (stream != 0) {
            sampleRate_ = static_cast<uint32_t>(sampleRate);
            bitsPerSample_ = static_cast<uint32_t>(bitsPerSample);
            channels_ = static_cast<uint32_t>(channels);
            prebufferBytes_ = PrebufferBytesFor(sampleRate_, channels_, bitsPerSample_);
            timeOffsetMs_ = 0;
        }
        positionBase_ = 0;
        readPos_ = writePos_ = 0;
        totalWritten_ = 0;
        delivered_ = false;
    }
    readerBusy_ = false;
    seekPending_ = false;
    prebuffering_ = true;
    endOfInput_ = false;
    paused_ = false;
    if (stream == 0) {
        return -1;
    }
    stream_ = stream;
    Post(playerWindow_, player::WM_OutputChannel, stream, 0);
    return 0;
}

void TOutputEmulator::Close() {
    const uint32_t stream = stream_.exchange(0);
    // Once the engine is gone (the player frees it first) so is the stream.
    if (stream == 0 || !player::BassLibraryLoaded()) {
        return;
    }
    if (IsActive(stream, BASS_ACTIVE_PLAYING)) {
        Bass().BASS_ChannelStop(stream);
    }
    Bass().BASS_StreamFree(stream);
}

int TOutputEmulator::Write(const char* buf, int len) {
    int result = 0;
    bool starting = false;
    {
        std::lock_guard lock(ringLock_);
        if (len >= 0 && static_cast<uint32_t>(len) < FreeLocked()) {
            const auto count = static_cast<uint32_t>(len);
            const uint32_t first = std::min(count, kRingBufferBytes - writePos_);
            std::memcpy(buffer_.get() + writePos_, buf, first);
            std::memcpy(buffer_.get(), buf + first, count - first);
            writePos_ = (writePos_ + count) % kRingBufferBytes;
            totalWritten_ += count;
        } else {
            result = 1;
        }
        if (prebuffering_ &&
            (FreeLocked() <= kStartWhenFreeBytes || UsedLocked() >= 2 * prebufferBytes_)) {
            starting = endPrebufferingLocked();
        }
    }
    if (result != 0) {
        ShowBox(TOutputBox::WriteNoSpace);
    }
    // The stream is started on HostWindow's thread, never here.
    if (starting) {
        Post(HostWindowHandle(), player::WM_OutputStarted, run_,
             reinterpret_cast<LParam>(&playInfo_));
    }
    return result;
}

int TOutputEmulator::CanWrite() {
    if (readerBusy_) {
        return 0;
    }
    std::lock_guard lock(ringLock_);
    return static_cast<int>(FreeLocked()) - 1;
}

uint32_t TOutputEmulator::StreamProc(uint32_t, void* buffer, uint32_t length, void* user) {
    return static_cast<TOutputEmulator*>(user)->Read(static_cast<uint8_t*>(buffer), length);
}

// A buffer that runs dry before the plug-in reported the end of its file is
// a stall: what is there is delivered without the end mark, and the engine
// plays silence until more comes. The stream ends only once the end was
// reported and the buffer has been drained.
uint32_t TOutputEmulator::Read(uint8_t* out, uint32_t length) {
    std::lock_guard lock(ringLock_);
    readerBusy_ = true;
    const uint32_t used = UsedLocked();
    const bool ending = endOfInput_ && used < length;
    const uint32_t count = std::min(used, length);
    const uint32_t first = std::min(count, kRingBufferBytes - readPos_);
    std::memcpy(out, buffer_.get() + readPos_, first);
    std::memcpy(out + first, buffer_.get(), count - first);
    readPos_ = (readPos_ + count) % kRingBufferBytes;
    delivered_ = delivered_ || count > 0;
    readerBusy_ = false;
    return ending ? count | BASS_STREAMPROC_END : count;
}

bool TOutputEmulator::endPrebufferingLocked() {
    if (!prebuffering_.exchange(false) || stream_ == 0) {
        return false;
    }
    playInfo_.BitsPerSample = static_cast<uint16_t>(bitsPerSample_);
    playInfo_.SampleRate = sampleRate_;
    playInfo_.Channels = static_cast<uint16_t>(channels_);
    return true;
}

bool TOutputEmulator::endPrebufferingUndelivered() {
    std::lock_guard lock(ringLock_);
    // Output that has delivered sound since the last Open or Flush has
    // started, whatever the prebuffer says.
    return !delivered_ && endPrebufferingLocked();
}

void TOutputEmulator::startOutput(WParam wParam, LParam lParam) {
    // Flushed: after a seek the stream still holds sound from before it, and
    // its position must count from the flush time again. Not while the user
    // has paused (the unpause starts it), and not when a resume already did.
    if (const uint32_t stream = stream_;
        stream != 0 && !paused_ && IsActive(stream, BASS_ACTIVE_STOPPED)) {
        restartFlushed(stream);
    }
    resumePending_ = false;
    Post(playerWindow_, player::WM_OutputStarted, wParam, lParam);
}

void TOutputEmulator::restartFlushed(uint32_t stream) {
    Bass().BASS_StreamPlay(stream, 1, 0);
    positionBase_ = 0;
}

// A stream stalled for want of data is still playing: it goes on as soon as
// data comes, and after the end of input it holds what is still to be heard.
// A plug-in that waits for the output to finish before it reports its end
// must not be told it has finished during a stall.
int TOutputEmulator::IsPlaying() {
    const uint32_t stream = stream_;
    return IsActive(stream, BASS_ACTIVE_PLAYING) || IsActive(stream, BASS_ACTIVE_STALLED) ? 1 : 0;
}

int TOutputEmulator::Pause(int pause) {
    const uint32_t stream = stream_;
    const int activity = stream != 0 ? Bass().BASS_ChannelIsActive(stream) : BASS_ACTIVE_STOPPED;
    const bool wasPaused = activity == BASS_ACTIVE_PAUSED;
    // The user's choice, kept apart from the stream's activity: a stream
    // stopped by a seek's flush cannot be paused, yet must stay silent when
    // its refill completes.
    paused_ = pause != 0;
    if (pause == 0) {
        if (wasPaused) {
            resumePending_ = true;
            Bass().BASS_ChannelResume(stream);
        } else if (activity == BASS_ACTIVE_STOPPED && stream != 0 && !prebuffering_) {
            // A stream already playing (or stalled waiting for data) is left
            // alone: restarting it flushed would throw away what it holds.
            // One still refilling after a seek starts when the refill is done.
            resumePending_ = true;
            restartFlushed(stream);
        }
    } else if (!wasPaused && stream != 0) {
        Bass().BASS_ChannelPause(stream);
    }
    return wasPaused ? 1 : 0;
}

void TOutputEmulator::SetVolume(int volume) {
    volume = std::clamp(volume, 0, kMaxStreamVolume);
    streamVolume_ = volume;
    if (player::BassLibraryLoaded()) {
        Bass().BASS_SetGlobalVolumes(
            -1, -1, RoundEven(volume * kStreamVolumeScale / static_cast<double>(kMaxStreamVolume)));
    }
}

void TOutputEmulator::SetPan(int pan) {
    const uint32_t stream = stream_;
    if (stream != 0) {
        Bass().BASS_ChannelSetAttributes(stream, -1, -1, RoundEven(pan * kPanScale));
    }
}

void TOutputEmulator::Flush(int timeMs) {
    const uint32_t stream = stream_;
    const int activity = stream != 0 ? Bass().BASS_ChannelIsActive(stream) : BASS_ACTIVE_STOPPED;
    const bool refill = activity == BASS_ACTIVE_PLAYING || activity == BASS_ACTIVE_STALLED;
    if (activity == BASS_ACTIVE_PAUSED && !seekPending_) {
        return;
    }
    if (stream != 0) {
        Bass().BASS_ChannelStop(stream);
        positionBase_ = std::max<BASS_BYTES>(Bass().BASS_ChannelGetPosition(stream), 0);
    }
    std::lock_guard lock(ringLock_);
    if (refill) {
        prebuffering_ = true;
    }
    timeOffsetMs_ = timeMs;
    readPos_ = writePos_ = 0;
    totalWritten_ = 0;
    delivered_ = false;
    seekPending_ = false;
    // What was the end is no longer: the plug-in reports the end again once
    // it has written from the new place on, and until then a dry buffer is a
    // stall, not the end of the track.
    endOfInput_ = false;
}

int TOutputEmulator::GetOutputTime() {
    const uint32_t stream = stream_;
    const BASS_BYTES position = stream != 0 ? Bass().BASS_ChannelGetPosition(stream) : 0;
    std::lock_guard lock(ringLock_);
    const uint32_t byteRate = ByteRateLocked();
    if (byteRate == 0) {
        return timeOffsetMs_;
    }
    const BASS_BYTES played = std::max<BASS_BYTES>(position - positionBase_, 0);
    return RoundEven(static_cast<double>(played) * 1000.0 / byteRate) + timeOffsetMs_;
}

int TOutputEmulator::GetWrittenTime() {
    std::lock_guard lock(ringLock_);
    const uint32_t byteRate = ByteRateLocked();
    if (byteRate == 0) {
        return timeOffsetMs_;
    }
    return RoundEven(static_cast<double>(totalWritten_) * 1000.0 / byteRate) + timeOffsetMs_;
}

void TOutputEmulator::ShowBox(TOutputBox box) {
    Post(HostWindowHandle(), WM_ShowOutputBox, static_cast<WParam>(box), 0);
}

void TOutputEmulator::SetInfo(int bitRate, int sampleRate, int channels) {
    if (bitRate == -1 && sampleRate == -1 && channels == -1) {
        return;
    }
    if (bitRate != -1) {
        playInfo_.BitRate = bitRate;
    }
    if (sampleRate != -1) {
        playInfo_.SampleRate = static_cast<uint32_t>(sampleRate);
    }
    if (channels != -1) {
        playInfo_.Channels = static_cast<uint16_t>(channels);
    }
    Post(playerWindow_, WM_PluginInfo, 0, reinterpret_cast<LParam>(&playInfo_));
}

LResult TOutputEmulator::HostWndProc(unsigned message, WParam wParam, LParam lParam) {
    switch (message) {
    case platform::kWmQueryEndSession:
        return 1;
    case player::WM_PluginEOF:
        // Posted before the run it belongs to was stopped: the input of the
        // run now under way has not ended.
        if (wParam != run_) {
            return 0;
        }
        endOfInput_ = true;
        // A file shorter than the prebuffer, or the last moments after a
        // seek, never reach it: the end of input starts the output, so that
        // the player hears of the start before it hears of the end.
        if (endPrebufferingUndelivered()) {
            startOutput(wParam, reinterpret_cast<LParam>(&playInfo_));
        }
        Post(playerWindow_, player::WM_PluginEOF, wParam, 0);
        return 0;
    case player::WM_OutputStarted:
        if (wParam != run_) {
            return 0; // written by a run since stopped
        }
        startOutput(wParam, lParam);
        return 0;
    case WM_ReleasePlugin:
        if (releasePlugin_) {
            releasePlugin_();
        }
        return 0;
    case WM_ShowOutputBox: {
        const auto box = static_cast<TOutputBox>(wParam);
        const bool noSpace = box == TOutputBox::WriteNoSpace;
        // A plug-in that keeps writing without asking is refused again and
        // again while the box is open: one box at a time is enough.
        if (noSpace && noSpaceBoxOpen_) {
            return 0;
        }
        noSpaceBoxOpen_ = noSpace;
        platform::dialogs().messageBox(
            nullptr,
            noSpace ? kWriteNoSpaceText
                    : (box == TOutputBox::Config ? kOutputConfigText : kOutputAboutText),
            noSpace ? "Error" : "Confirm",
            noSpace ? platform::MessageIcon::Error : platform::MessageIcon::None,
            noSpace ? platform::MessageButtons::OkCancel : platform::MessageButtons::Ok);
        if (noSpace) {
            noSpaceBoxOpen_ = false;
        }
        return 0;
    }
    default:
        return 0;
    }
}

} // namespace cadenzo::plugins
