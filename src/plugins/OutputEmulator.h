#pragma once
// The output every input plug-in writes into: decoded PCM pushed by the
// plug-in's thread goes through an 88200-byte ring buffer into one engine
// pull stream, which the engine drains at the pace of playback. The emulator
// also owns HostWindow, the hidden window every plug-in gets as its main
// window, and reports to the player's window when output has a stream, when
// it starts and when the plug-in reached the end of its file.
//
// Threads:
// - the plug-in's decoding thread: Open, Close, Write, CanWrite, Flush, the
//   time queries, SetInfo;
// - the engine's stream thread: the stream callback;
// - the UI thread: Init, Quit, HostWindow's handler (which alone starts the
//   stream), and Pause, Flush and the time queries when the player's calls
//   into a plug-in reach them.
// `ringLock_` guards the positions, the byte count and the format; the stream
// callback and Write each hold it only while they move bytes, so each waits
// for the other without sleeping, and no engine call is ever made while it is
// held (the engine may be waiting for the stream callback). The flags read
// across threads are atomics. The play-information record is written by the
// decoding thread before it posts its address and read by the UI thread
// after the post arrives. Boxes are never shown from a plug-in's thread: it
// posts to HostWindow, which shows them on the UI thread.

#include "CadenzoEngine.h"
#include "CadenzoPlugin.h"
#include "platform/MessageTypes.h"
#include "player/PluginHostInterface.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace cadenzo::platform {
class MessageWindow;
}

namespace cadenzo::plugins {

inline constexpr uint32_t kRingBufferBytes = 88200;
// Output starts once Free falls to this many bytes, if 400 ms of sound have
// not been buffered before.
inline constexpr uint32_t kStartWhenFreeBytes = 8192;
inline constexpr int kMaxStreamVolume = 255;

// HostWindow's messages beyond those the player knows (PlayerTypes.h).
inline constexpr unsigned WM_ReleasePlugin = platform::kWmUser + 103; // 1127
inline constexpr unsigned WM_PluginInfo = platform::kWmUser + 112;    // 1136, lParam: TPlayInfo*
// Asks HostWindow to show one of the emulator's boxes (wParam: TOutputBox).
inline constexpr unsigned WM_ShowOutputBox = platform::kWmUser + 200;

inline constexpr const char* kWriteNoSpaceText = "Write error : No Space";
inline constexpr const char* kOutputConfigText = "No configuration is needed.";
inline constexpr const char* kOutputAboutText =
    "This is a Winamp output plug-in emulator using BASS";

enum class TOutputBox : uint8_t { WriteNoSpace, Config, About };

// Bytes of 200 ms of audio in the given format.
uint32_t PrebufferBytesFor(uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample);

// SetInfo of the current emulator: the plain function plug-ins are given.
void SetInfoOnCurrentOutput(int bitRate, int sampleRate, int channels, int synched);

// The run of the current emulator (0 when there is none): what a plug-in's
// end of file is stamped with when it is posted.
platform::WParam CurrentOutputRun();

class TOutputEmulator {
public:
    // Builds the Out_Module record and allocates the ring buffer. The
    // record's functions reach the one emulator that is current: the last
    // one constructed and not yet destroyed. UI thread.
    TOutputEmulator();
    ~TOutputEmulator();
    TOutputEmulator(const TOutputEmulator&) = delete;
    TOutputEmulator& operator=(const TOutputEmulator&) = delete;

    // The stream callback the engine is given, with this emulator as its
    // user value.
    static STREAMPROC StreamCallback() { return StreamProc; }

    // The record handed to plug-ins.
    Out_Module* Module() { return &module_; }

    void SetPlayerWindow(platform::WindowHandle window) { playerWindow_ = window; }
    platform::WindowHandle HostWindowHandle() const;
    bool HostReady() const { return hostReady_; }
    // Called on the UI thread when HostWindow receives WM_ReleasePlugin.
    void SetReleasePluginHandler(std::function<void()> handler) {
        releasePlugin_ = std::move(handler);
    }
    // Set right before the plug-in in use is asked to seek: the next Flush
    // is honoured even while paused.
    void PrepareSeek() { seekPending_ = true; }
    // The plug-in run under way (see TPluginHost::SetPluginRun): set on the
    // UI thread before the plug-in starts, read by its thread when it posts.
    // HostWindow passes on only the notifications of this run.
    void SetRun(platform::WParam run) { run_ = run; }
    platform::WParam Run() const { return run_; }
    // The record whose address travels with WM_OutputStarted and WM_PluginInfo.
    const player::TPlayInfo& PlayInfo() const { return playInfo_; }

    // The Out_Module operations (see CadenzoPlugin.h for their contract).
    void Init();
    void Quit();
    int Open(int sampleRate, int channels, int bitsPerSample);
    void Close();
    int Write(const char* buf, int len);
    int CanWrite();
    int IsPlaying();
    int Pause(int pause);
    void SetVolume(int volume);
    void SetPan(int pan);
    void Flush(int timeMs);
    int GetOutputTime();
    int GetWrittenTime();
    void ShowBox(TOutputBox box);

    // The host callback SetInfo installed in every plug-in.
    void SetInfo(int bitRate, int sampleRate, int channels);

    // For tests: the stream (0 when none), the last stream volume (0 to 255)
    // and the prebuffer size of the open format.
    uint32_t Stream() const { return stream_; }
    int StreamVolume() const { return streamVolume_; }
    uint32_t PrebufferBytes() const;
    bool Prebuffering() const { return prebuffering_; }
    bool EndOfInput() const { return endOfInput_; }
    bool ResumePending() const { return resumePending_; }
    bool SeekPending() const { return seekPending_; }

private:
    static uint32_t StreamProc(uint32_t handle, void* buffer, uint32_t length, void* user);
    uint32_t Read(uint8_t* out, uint32_t length);
    platform::LResult HostWndProc(unsigned message, platform::WParam wParam,
                                  platform::LParam lParam);
    uint32_t UsedLocked() const;
    uint32_t FreeLocked() const { return kRingBufferBytes - UsedLocked(); }
    uint32_t ByteRateLocked() const { return bitsPerSample_ / 8 * sampleRate_ * channels_; }
    void Post(platform::WindowHandle window, unsigned message, platform::WParam wParam,
              platform::LParam lParam) const;

    Out_Module module_{};
    std::unique_ptr<uint8_t[]> buffer_;
    std::unique_ptr<platform::MessageWindow> hostWindow_;
    std::function<void()> releasePlugin_;
    std::atomic<platform::WindowHandle> playerWindow_{0};
    std::atomic<bool> hostReady_{false};

    mutable std::mutex ringLock_;
    uint32_t readPos_ = 0;
    uint32_t writePos_ = 0;
    uint64_t totalWritten_ = 0;
    uint32_t sampleRate_ = 0;
    uint32_t bitsPerSample_ = 0;
    uint32_t channels_ = 0;
    uint32_t prebufferBytes_ = 0;
    int timeOffsetMs_ = 0;
    bool delivered_ = false; // the stream callback took bytes since Open or Flush

    // The stream's position when it was last stopped by Flush: until it is
    // restarted flushed (position 0 again) the output time counts from there.
    std::atomic<int64_t> positionBase_{0};
    void restartFlushed(uint32_t stream);
    // Ends prebuffering and fills the play information; true when output is
    // to start (it was prebuffering and has a stream).
    bool endPrebufferingLocked();
    // The same at the end of input, for output that has delivered nothing
    // since the last Open or Flush.
    bool endPrebufferingUndelivered();
    // HostWindow's side of a start: starts the stream unless the user has
    // paused, and tells the player. UI thread.
    void startOutput(platform::WParam wParam, platform::LParam lParam);

    std::atomic<uint32_t> stream_{0};
    std::atomic<int> streamVolume_{kMaxStreamVolume};
    std::atomic<bool> prebuffering_{false};
    std::atomic<bool> endOfInput_{false};
    std::atomic<bool> readerBusy_{false};
    std::atomic<bool> seekPending_{false};
    std::atomic<bool> resumePending_{false};
    // Paused by the plug-in's Pause (the user's pause), until unpaused.
    std::atomic<bool> paused_{false};
    // A "No Space" box is open (HostWindow's thread only).
    bool noSpaceBoxOpen_ = false;
    std::atomic<platform::WParam> run_{0};
    player::TPlayInfo playInfo_;
};

} // namespace cadenzo::plugins
