#include "app/PlayerPort.h"

#include "platform/ErrorHandler.h"
#include "player/AudioPlayer.h"
#include "plugins/PluginHost.h"

namespace cadenzo::app {

bool AudioPlayerPort::DeviceReady() const {
    return player_.DeviceReady();
}
player::TPlayerState AudioPlayerPort::State() const {
    return player_.State();
}

bool AudioPlayerPort::Open(const std::string& fileName) {
    bool opened = false;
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
    switch (player_.ChannelKind()) {
    case player::TChannelKind::NoChannel:
    case player::TChannelKind::MusicChannel:
        return false;
    case player::TChannelKind::StreamChannel:
    case player::TChannelKind::WMAChannel:
        return true;
    case player::TChannelKind::PluginChannel:
        break;
    }
    if (player_.Busy()) {
        return false;
    }
    // The plug-in's own record, read now: a plug-in may clear is_seekable
    // for the file it was just given (a stream, say).
    const In_Module* record =
        pluginHost_ != nullptr ? pluginHost_->PluginRecord(player_.PluginIndex()) : nullptr;
    return record == nullptr || record->is_seekable != 0;
}
int32_t AudioPlayerPort::Volume() const {
    return player_.Volume();
}
void AudioPlayerPort::SetVolume(int32_t value) {
    player_.SetVolume(value);
}
const mediainfo::TStreamInfo& AudioPlayerPort::StreamInfo() const {
    return player_.StreamInfo();
}

} // namespace cadenzo::app
