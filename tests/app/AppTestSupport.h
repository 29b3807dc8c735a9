/*
 * Stands in for the two interfaces that the program's logic talks to, so tests can drive it
 * without decoding audio or drawing a window. Calls change plain public fields: a test fills the
 * inputs first, such as the playable paths and their titles, runs the code, then reads back what
 * was recorded. Nothing here runs on its own, so a track ends only when a test says so. The
 * helpers at the end prepare the sound driver and files on disk.
 */
#pragma once
// Shared by the program's tests: a player that plays nothing and ends when
// told, and a record of what the main window was asked to show.

#include "EnginePin.h"
#include "FileTestSupport.h"
#include "WavFile.h"
#include "app/PlayerPort.h"
#include "app/TrackSelection.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace cadenzo::apptest {

class FakePlayer final : public app::PlayerPort {
public:
    bool DeviceReady() const override { return ready; }
    player::TPlayerState State() const override { return state; }
    bool Open(const std::string& fileName) override {
        opened.push_back(fileName);
        // The path is recorded before this check, so refused files also appear in `opened`. A
        // refusal leaves `state` and `info` as the previous track left them.
        if (!playable.count(fileName)) {
            return false;
        }
        // Cleared first, so a file without an entry in `titles` does not inherit the last track's
        // title.
        info = {};
        info.FileName = fileName;
        info.SampleRate = 44100;
        if (auto title = titles.find(fileName); title != titles.end()) {
            info.Title = title->second;
        }
        state = player::TPlayerState::Ready;
        return true;
    }
    void Play() override {
        // Standby means nothing has been opened, so the call is ignored. From any other state,
        // Playing included, it counts as one more start.
        if (state != player::TPlayerState::Standby) {
            state = player::TPlayerState::Playing;
            ++starts;
        }
    }
    void Pause() override {
        if (state == player::TPlayerState::Playing) {
            state = player::TPlayerState::Paused;
        }
    }
    void Resume() override {
        if (state == player::TPlayerState::Paused) {
            state = player::TPlayerState::Playing;
        }
    }
    void Stop() override { state = player::TPlayerState::Stopped; }
    uint32_t PlayLength() const override { return 3000; }
    uint32_t Position() const override { return 0; }
    // Dropped: `Position` stays 0 even though `Seekable` answers true.
    void SetPosition(uint32_t) override {}
    bool Seekable() const override { return true; }
    int32_t Volume() const override { return volume; }
    void SetVolume(int32_t value) override { volume = value; }
    void SetReplayGain(const player::TReplayGainSettings& settings) override {
        replayGains.push_back(settings);
    }
    const mediainfo::TStreamInfo& StreamInfo() const override { return info; }

    // The track reaches its end by itself.
    void finish() { state = player::TPlayerState::Stopped; }

    bool ready = true;
    player::TPlayerState state = player::TPlayerState::Standby;
    std::set<std::string> playable;
    std::map<std::string, std::string> titles; // tag titles by path
    std::vector<std::string> opened;
    int starts = 0;
    int32_t volume = 0;
    // Every ReplayGain setting the player was given, in order.
    std::vector<player::TReplayGainSettings> replayGains;
    mediainfo::TStreamInfo info;
};

class RecordingView final : public app::TrackView {
public:
    void enableStateTimer() override { timerEnabled = true; }
    void setPosition(uint32_t milliseconds) override { position = milliseconds; }
    void showStream(uint32_t rate, uint32_t length) override {
        sampleRate = rate;
        lengthMs = length;
    }
    int showTitle(const std::string& text) override {
        title = text;
        // A made-up width of 6 per byte, not per character: "abc" gives 18, and so does a single
        // Chinese character of three UTF-8 bytes.
        return static_cast<int>(text.size()) * 6;
    }
    void showStarting(const std::string& text) override { trayHint = "正在播放: " + text; }
    void showOpenFailed() override {
        ++failures;
        trayHint = "停止";
    }
    void showRow(int row) override { shownRow = row; }

    bool timerEnabled = false;
    // Starts at 1 so that a reset to 0 can be told from no call at all.
    uint32_t position = 1;
    uint32_t sampleRate = 0;
    uint32_t lengthMs = 0;
    std::string title;
    std::string trayHint;
    int failures = 0;
    int shownRow = -1;
};

// Every window test plays through SDL's dummy driver, whatever the
// environment it was started from (test discovery, a developer's shell).
inline void useDummySound() {
    // The final 1 replaces a value already set. Call this before SDL opens its audio, since the
    // variable is read then.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// Empties a file that already exists; the parent folder must be there, and a failure goes
// unreported.
inline void touch(const std::string& path) {
    std::ofstream(path) << "";
}

using cadenzo::testing::readFile;
using cadenzo::testing::writeFile;

// A short 16-bit stereo PCM WAV of a sine at `frequency` Hz.
inline void writeToneWav(const std::string& path, double seconds, double frequency = 440) {
    const uint32_t rate = 44100;
    // Rounds down to whole frames: 0.5 seconds gives 22050.
    const auto frames = static_cast<size_t>(seconds * rate);
    const double amplitude = 8000.0 / 32767.0;
    const std::vector<uint8_t> wav =
        cadenzo::testing::makeWav({rate, 2, 16}, frames, [&](size_t i, int) {
            // The channel argument is ignored, so left and right are identical.
            return amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / rate);
        });
    EXPECT_TRUE(writeFile(path, wav)) << path;
}

} // namespace cadenzo::apptest
