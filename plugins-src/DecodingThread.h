#pragma once
// What every input plug-in of ours shares: a decoding thread that reads PCM
// from a source and pushes it into the program's output, honours seeks, and
// reports the end of the file by posting to the program's window. Built
// against CadenzoPlugin.h alone.
//
// Threads: play, stop, pause, unPause, setOutputTime and outputTime run on
// the program's UI thread; the source is used only by the decoding thread
// (between play and stop). The UI thread hands a seek over through an
// atomic; nothing else is shared.

#include "CadenzoPlugin.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace cadenzo::plugin {

struct PcmFormat {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 16;
};

class PcmSource {
public:
    virtual ~PcmSource() = default;
    // Opens the file; false when it cannot be played.
    virtual bool open(const char* path, PcmFormat& format) = 0;
    // Up to `capacity` bytes of whole frames; 0 at the end.
    virtual size_t read(char* buffer, size_t capacity) = 0;
    virtual void seek(int milliseconds) = 0;
    // kbit/s for the program's information; -1 when unknown.
    virtual int bitRate() const { return -1; }
};

class DecodingThread {
public:
    // `floods`: write without asking CanWrite first, until a write is refused.
    explicit DecodingThread(In_Module& module, bool floods = false)
        : module_(module), floods_(floods) {}
    ~DecodingThread() { stop(); }

    int play(std::unique_ptr<PcmSource> source, const char* path) {
        stop();
        PcmFormat format;
        if (!source->open(path, format)) {
            return 1;
        }
        Out_Module* out = module_.outMod;
        if (out->Open(format.sampleRate, format.channels, format.bitsPerSample, -1, -1) < 0) {
            return 1;
        }
        module_.SetInfo(source->bitRate(), format.sampleRate, format.channels, 1);
        source_ = std::move(source);
        stopping_ = false;
        seekTo_ = -1;
        paused_ = false;
        thread_ = std::thread([this] { run(); });
        return 0;
    }

    void stop() {
        if (!thread_.joinable()) {
            return;
        }
        stopping_ = true;
        thread_.join();
        source_.reset();
        module_.outMod->Close();
    }

    void pause() {
        paused_ = true;
        module_.outMod->Pause(1);
    }
    void unPause() {
        paused_ = false;
        module_.outMod->Pause(0);
    }
    bool paused() const { return paused_; }
    void setOutputTime(int milliseconds) { seekTo_ = milliseconds; }
    int outputTime() const { return module_.outMod->GetOutputTime(); }

private:
    static constexpr size_t kChunkBytes = 4608; // whole frames of every format
    static constexpr std::chrono::milliseconds kIdle{10};

    void run() {
        Out_Module* out = module_.outMod;
        char chunk[kChunkBytes];
        size_t pending = 0;
        bool ended = false;
        bool askFirst = !floods_;
        while (!stopping_) {
            if (const int seek = seekTo_.exchange(-1); seek >= 0) {
                source_->seek(seek);
                out->Flush(seek);
                pending = 0;
                ended = false;
            }
            if (ended) {
                std::this_thread::sleep_for(kIdle);
                continue;
            }
            if (pending == 0) {
                pending = source_->read(chunk, sizeof chunk);
                if (pending == 0) {
                    ended = true;
                    CadenzoPostMessage(module_.hMainWindow, CADENZO_WM_PLUGIN_EOF, 0, 0);
                    continue;
                }
            }
            if (askFirst && out->CanWrite() <= static_cast<int>(pending)) {
                std::this_thread::sleep_for(kIdle);
                continue;
            }
            if (out->Write(chunk, static_cast<int>(pending)) == 0) {
                pending = 0;
            } else {
                askFirst = true; // refused: from now on ask before writing
            }
        }
    }

    In_Module& module_;
    const bool floods_;
    std::unique_ptr<PcmSource> source_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> seekTo_{-1};
    std::atomic<bool> paused_{false};
};

// Fills the members every plug-in of ours shares: the version, the playback
// members that drive `player` with a new `Source` per file, and the members
// it does not use. The plug-in adds its description, extensions, Init and
// GetFileInfo.
template <In_Module& module, DecodingThread& player, typename Source> void FillCommonMembers() {
    module.version = CADENZO_IN_MODULE_VERSION;
    module.is_seekable = 1;
    module.UsesOutputPlug = 1;
    module.Config = [](void*) {};
    module.About = [](void*) {};
    module.Init = [] {};
    module.Quit = [] { player.stop(); };
    module.InfoBox = [](const char*, void*) { return 0; };
    module.IsOurFile = [](const char*) { return 0; };
    module.Play = [](const char* file) { return player.play(std::make_unique<Source>(), file); };
    module.Pause = [] { player.pause(); };
    module.UnPause = [] { player.unPause(); };
    module.IsPaused = [] { return player.paused() ? 1 : 0; };
    module.Stop = [] { player.stop(); };
    module.GetLength = [] { return 0; };
    module.GetOutputTime = [] { return player.outputTime(); };
    module.SetOutputTime = [](int ms) { player.setOutputTime(ms); };
    module.SetVolume = [](int volume) { module.outMod->SetVolume(volume); };
    module.SetPan = [](int pan) { module.outMod->SetPan(pan); };
    module.EQSet = [](int, char*, int) {};
}

} // namespace cadenzo::plugin
