/*
 * Each call of the port goes straight to the TAudioPlayer held by reference, and only Open adds
 * something, a guard against exceptions. The adapter keeps no state and does not own the player,
 * which must outlive it.
 */
#include "app/PlayerPort.h"

#include "platform/ErrorHandler.h"
#include "player/AudioPlayer.h"

namespace cadenzo::app {

bool AudioPlayerPort::DeviceReady() const {
    return player_.DeviceReady();
}
player::TPlayerState AudioPlayerPort::State() const {
    return player_.State();
}

bool AudioPlayerPort::Open(const std::string& fileName) {
    bool opened = false;
    // When the player's Open throws, the assignment never runs and opened keeps its false, so the
    // caller gets the same answer as for an open that the player itself reports as failed.
    platform::RunGuarded(nullptr, [&] { opened = player_.Open(fileName); });
    return opened;
}

void AudioPlayerPort::Play() {
    player_.Play();
}
void AudioPlayerPort::Pause() {
    player_.Pause();
}
void AudioPlayerPort::Resume() {
    player_.Resume();
}
void AudioPlayerPort::Stop() {
    player_.Stop();
}
uint32_t AudioPlayerPort::PlayLength() const {
    return player_.PlayLength();
}
uint32_t AudioPlayerPort::Position() const {
    return player_.Position();
}
void AudioPlayerPort::SetPosition(uint32_t milliseconds) {
    player_.SetPosition(milliseconds);
}

bool AudioPlayerPort::Seekable() const {
    return player_.Seekable();
}
int32_t AudioPlayerPort::Volume() const {
    return player_.Volume();
}
void AudioPlayerPort::SetVolume(int32_t value) {
    player_.SetVolume(value);
}
void AudioPlayerPort::SetReplayGain(const player::TReplayGainSettings& settings) {
    player_.SetReplayGain(settings);
}
const mediainfo::TStreamInfo& AudioPlayerPort::StreamInfo() const {
    return player_.StreamInfo();
}

} // namespace cadenzo::app
