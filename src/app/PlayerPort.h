#pragma once
// What the main window needs of the player, as a small interface: the
// program plugs in TAudioPlayer (AudioPlayerPort), tests plug in a fake that
// plays nothing and ends when told.
//
// Threads: UI thread only.

#include "mediainfo/StreamInfo.h"
#include "player/PlayerTypes.h"
#include "player/ReplayGainLevel.h"

#include <cstdint>
#include <string>

namespace cadenzo::player {
class TAudioPlayer;
}

namespace cadenzo::app {

class PlayerPort {
public:
    virtual ~PlayerPort() = default;

    // False when the sound device did not start; every other call then does
    // nothing (Open reports failure).
    virtual bool DeviceReady() const = 0;
    virtual player::TPlayerState State() const = 0;

    // Opens the file as the player's one stream; true on success. Errors are
    // the player's to show; none is raised to the caller.
    virtual bool Open(const std::string& fileName) = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void Stop() = 0;

    virtual uint32_t PlayLength() const = 0; // ms
    virtual uint32_t Position() const = 0;   // ms
    virtual void SetPosition(uint32_t milliseconds) = 0;
    // Whether the open channel would move if asked to seek now: false for
    // no channel, module music (it has no position to move), a plug-in start
    // or seek still under way, and a plug-in that says it cannot seek.
    virtual bool Seekable() const = 0;

    virtual int32_t Volume() const = 0;
    virtual void SetVolume(int32_t value) = 0;
    // How loud tracks play under ReplayGain, the open one at once; on top of
    // the volume, which it leaves as it is.
    virtual void SetReplayGain(const player::TReplayGainSettings& settings) = 0;

    // The description of the file last opened.
    virtual const mediainfo::TStreamInfo& StreamInfo() const = 0;
};

// The program's player behind the port. An error the player lets through
// from Open (an .OGG file that cannot be opened) is shown in the standard
// error box and the open counts as failed.
class AudioPlayerPort final : public PlayerPort {
public:
    explicit AudioPlayerPort(player::TAudioPlayer& player) : player_(player) {}

    bool DeviceReady() const override;
    player::TPlayerState State() const override;
    bool Open(const std::string& fileName) override;
    void Play() override;
    void Pause() override;
    void Resume() override;
    void Stop() override;
    uint32_t PlayLength() const override;
    uint32_t Position() const override;
    void SetPosition(uint32_t milliseconds) override;
    bool Seekable() const override;
    int32_t Volume() const override;
    void SetVolume(int32_t value) override;
    void SetReplayGain(const player::TReplayGainSettings& settings) override;
    const mediainfo::TStreamInfo& StreamInfo() const override;

private:
    player::TAudioPlayer& player_;
};

} // namespace cadenzo::app
