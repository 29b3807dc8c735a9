// Test plug-ins: a tone generator for files of a made-up extension. A tone
// file is text: "<rate> <channels> <bits> <length ms>". The sound is a ramp,
// frame n holding the value n (mod 2^16, or 2^8 for 8-bit) in every channel,
// so that a capture of what was played shows any gap or repeat.
//
// Built several times with different behaviour (see CMakeLists.txt):
//   TONE_ZERO_LENGTH   reports length 0 for every file;
//   TONE_NO_ENTRY      exports no entry symbol;
//   TONE_FLOODS        writes without asking how much fits;
//   TONE_OTHER_VERSION carries a record version the host does not know;
//   TONE_NO_PLAY       leaves its Play member empty;
//   TONE_HOLDS_BACK    opens its output on Play and never writes to it, so a
//                      start waits on it until the player gives up; it
//                      appends "play" and "stop <ms since the play>" lines to
//                      the file CADENZO_TEST_PLUGIN_LOG names, when set.

#include "DecodingThread.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using cadenzo::plugin::DecodingThread;
using cadenzo::plugin::PcmFormat;
using cadenzo::plugin::PcmSource;

#ifndef TONE_EXTENSIONS
#define TONE_EXTENSIONS "TONE;TNX\0Test tones (*.TONE;*.TNX)\0TNZ\0Other tones\0"
#endif

struct ToneFile {
    PcmFormat format;
    int lengthMs = 0;
};

bool ReadToneFile(const char* path, ToneFile& tone) {
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        return false;
    }
    const int fields =
        std::fscanf(file, "%d %d %d %d", &tone.format.sampleRate, &tone.format.channels,
                    &tone.format.bitsPerSample, &tone.lengthMs);
    std::fclose(file);
    return fields == 4 && tone.format.sampleRate > 0 && tone.format.channels > 0 &&
           (tone.format.bitsPerSample == 8 || tone.format.bitsPerSample == 16) && tone.lengthMs > 0;
}

class RampSource final : public PcmSource {
public:
    bool open(const char* path, PcmFormat& format) override {
        if (!ReadToneFile(path, tone_)) {
            return false;
        }
        format = tone_.format;
        frameBytes_ = static_cast<size_t>(format.channels * format.bitsPerSample / 8);
        frames_ = static_cast<uint64_t>(tone_.lengthMs) * format.sampleRate / 1000;
        return true;
    }
    size_t read(char* buffer, size_t capacity) override {
        size_t written = 0;
        for (; next_ < frames_ && written + frameBytes_ <= capacity; ++next_) {
            for (int channel = 0; channel < tone_.format.channels; ++channel) {
                if (tone_.format.bitsPerSample == 8) {
                    buffer[written++] = static_cast<char>(next_ & 0xFF);
                } else {
                    const auto value = static_cast<uint16_t>(next_ & 0xFFFF);
                    std::memcpy(buffer + written, &value, 2);
                    written += 2;
                }
            }
        }
        return written;
    }
    void seek(int milliseconds) override {
        next_ = static_cast<uint64_t>(milliseconds) * tone_.format.sampleRate / 1000;
    }

private:
    ToneFile tone_;
    size_t frameBytes_ = 0;
    uint64_t frames_ = 0;
    uint64_t next_ = 0;
};

In_Module module{};
#ifdef TONE_FLOODS
DecodingThread player(module, true);
#else
DecodingThread player(module);
#endif

void GetFileInfo(const char* file, char* title, int* lengthMs) {
    ToneFile tone;
    *lengthMs = 0;
    if (!ReadToneFile(file, tone)) {
        return;
    }
#ifndef TONE_ZERO_LENGTH
    *lengthMs = tone.lengthMs;
#endif
    const char* name = std::strrchr(file, '/');
    std::snprintf(title, 256, "Tone %s", name != nullptr ? name + 1 : file);
}

#ifdef TONE_HOLDS_BACK
std::chrono::steady_clock::time_point playedAt;
bool holding = false;

void Log(const std::string& line) {
    const char* path = std::getenv("CADENZO_TEST_PLUGIN_LOG");
    if (path == nullptr || *path == '\0') {
        return;
    }
    if (FILE* log = std::fopen(path, "a")) {
        std::fprintf(log, "%s\n", line.c_str());
        std::fclose(log);
    }
}

// The UI thread alone calls these: no thread of its own, nothing written.
int HoldBack(const char* file) {
    ToneFile tone;
    if (!ReadToneFile(file, tone) ||
        module.outMod->Open(tone.format.sampleRate, tone.format.channels, tone.format.bitsPerSample,
                            -1, -1) < 0) {
        return 1;
    }
    holding = true;
    playedAt = std::chrono::steady_clock::now();
    Log("play");
    return 0;
}

void LetGo() {
    if (!holding) {
        return;
    }
    holding = false;
    module.outMod->Close();
    const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - playedAt);
    Log("stop " + std::to_string(held.count()));
}
#endif

In_Module* MakeModule() {
    cadenzo::plugin::FillCommonMembers<module, player, RampSource>();
    module.description = "Cadenzo test tone generator";
    module.FileExtensions = TONE_EXTENSIONS;
    module.GetFileInfo = GetFileInfo;
#ifdef TONE_OTHER_VERSION
    module.version = CADENZO_IN_MODULE_VERSION + 1;
#endif
#ifdef TONE_NO_PLAY
    module.Play = nullptr;
#endif
#ifdef TONE_HOLDS_BACK
    module.Play = HoldBack;
    module.Stop = LetGo;
    module.Quit = LetGo;
    module.SetOutputTime = [](int) {};
#endif
    return &module;
}

} // namespace

#ifdef TONE_NO_ENTRY
extern "C" __attribute__((visibility("default"))) In_Module* cadenzoToneModule() {
    return MakeModule();
}
#else
extern "C" __attribute__((visibility("default"))) In_Module* winampGetInModule2() {
    return MakeModule();
}
#endif
