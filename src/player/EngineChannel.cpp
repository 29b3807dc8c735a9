/*
 * Plays a file through the engine by way of a table row picked at opening: the first row whose
 * create call yields a handle stays with the channel for life. Starting, freeing, measuring and
 * end reporting then go through that row, while pausing, resuming, stopping and positioning use
 * the same engine calls for each kind. Release zeroes the handle, so it comes last.
 */
#include "player/EngineChannel.h"

#include "mediainfo/StreamInfo.h"
#include "player/EngineLibrary.h"

#include <array>

namespace cadenzo::player {

struct TEngineChannel::Row {
    TChannelKind kind;
    bool needsWmaAddon;
    HCHANNEL (*create)(const char* path);
    int (*free)(HCHANNEL channel);
    BASS_BYTES (*length)(HCHANNEL channel);
    int (*play)(HCHANNEL channel);
    HSYNC (*setEndSync)(HCHANNEL channel, SYNCPROC proc, void* user);
    // Module music reports no position here and takes no seek.
    bool hasPosition;
    bool musicVolume;
};

namespace {

HSYNC EngineEndSync(HCHANNEL channel, SYNCPROC proc, void* user) {
    return Bass().BASS_ChannelSetSync(channel, BASS_SYNC_END, 0, proc, user);
}

// The lambdas capture nothing, so they fit the row's plain function pointers. They read the entry
// tables only when called, so these rows can be built before either library is loaded.
const std::array<TEngineChannel::Row, 3> kRows = {{
    {TChannelKind::StreamChannel, false,
     [](const char* path) -> HCHANNEL { return Bass().BASS_StreamCreateFile(0, path, 0, 0, 0); },
     [](HCHANNEL channel) { return Bass().BASS_StreamFree(channel); },
     [](HCHANNEL channel) { return Bass().BASS_StreamGetLength(channel); },
     [](HCHANNEL channel) { return Bass().BASS_StreamPlay(channel, 0, 0); }, EngineEndSync, true,
     false},
    {TChannelKind::WMAChannel, true,
     [](const char* path) -> HCHANNEL {
         return BassWma().BASS_WMA_StreamCreateFile(0, path, 0, 0, 0);
     },
     [](HCHANNEL channel) { return Bass().BASS_StreamFree(channel); },
     [](HCHANNEL channel) { return Bass().BASS_StreamGetLength(channel); },
     [](HCHANNEL channel) { return Bass().BASS_StreamPlay(channel, 0, 0); },
     [](HCHANNEL channel, SYNCPROC proc, void* user) {
         return BassWma().BASS_WMA_ChannelSetSync(channel, BASS_SYNC_END, 0, proc, user);
     },
     true, false},
    {TChannelKind::MusicChannel, false,
     [](const char* path) -> HCHANNEL {
         return Bass().BASS_MusicLoad(0, path, 0, 0, BASS_MUSIC_CALC_LENGTH);
     },
     [](HCHANNEL channel) { return Bass().BASS_MusicFree(channel); },
     [](HCHANNEL channel) -> BASS_BYTES { return Bass().BASS_MusicGetLength(channel, -1); },
     [](HCHANNEL channel) { return Bass().BASS_MusicPlay(channel); }, EngineEndSync, false, true},
}};

uint32_t BytesToMilliseconds(HCHANNEL channel, BASS_BYTES bytes) {
    // A negative byte count is taken as 0, giving the conversion a valid amount.
    if (bytes < 0) {
        bytes = 0;
    }
    return mediainfo::SecondsToMilliseconds(Bass().BASS_ChannelBytes2Seconds(channel, bytes));
}

} // namespace

std::unique_ptr<TEngineChannel> TEngineChannel::Open(const std::string& fileName, bool wmaReady,
                                                     TEndSyncTarget endSync) {
    for (const Row& row : kRows) {
        // Without the add-on its table slots are null, so calling this row's create would jump
        // through a null pointer.
        if (row.needsWmaAddon && !wmaReady) {
            continue;
        }
        if (const HCHANNEL handle = row.create(fileName.c_str()); handle != 0) {
            // The channel keeps a reference to the row, which is valid because the table lasts as
            // long as the program.
            return std::make_unique<TEngineChannel>(row, handle, endSync);
        }
    }
    return nullptr;
}

TChannelKind TEngineChannel::Kind() const {
    return row_.kind;
}

bool TEngineChannel::Start() {
    if (row_.play(handle_) == 0) {
        return false;
    }
    // The sync registered at the first start still reports the end of a
    // restarted channel.
    if (!endSyncRegistered_) {
        // Registering only once keeps one end from being reported twice. If registration fails,
        // the start still counts as a success and the flag stays false, so the next start tries
        // again.
        endSyncRegistered_ = row_.setEndSync(handle_, endSync_.proc, endSync_.user) != 0;
    }
    return true;
}

void TEngineChannel::Pause() {
    Bass().BASS_ChannelPause(handle_);
}

void TEngineChannel::Resume() {
    Bass().BASS_ChannelResume(handle_);
}

void TEngineChannel::Stop() {
    Bass().BASS_ChannelStop(handle_);
}

void TEngineChannel::Release() {
    row_.free(handle_);
    handle_ = 0;
    // The sync belonged to the freed channel, so the flag is cleared along with the handle.
    endSyncRegistered_ = false;
}

uint32_t TEngineChannel::LengthMs() const {
    return BytesToMilliseconds(handle_, row_.length(handle_));
}

uint32_t TEngineChannel::PositionMs() const {
    if (!row_.hasPosition) {
        return 0;
    }
    return BytesToMilliseconds(handle_, Bass().BASS_ChannelGetPosition(handle_));
}

void TEngineChannel::Seek(uint32_t milliseconds) {
    // Rewind comes through here too, so for module music it leaves the position alone.
    if (!row_.hasPosition) {
        return;
    }
    // Dividing as float keeps the fraction: 1500 ms becomes 1.5 s, where integer division would
    // seek to 1 s.
    const BASS_BYTES bytes =
        Bass().BASS_ChannelSeconds2Bytes(handle_, static_cast<float>(milliseconds) / 1000.0f);
    Bass().BASS_ChannelSetPosition(handle_, bytes);
}

bool TEngineChannel::Seekable() const {
    return row_.hasPosition;
}

bool TEngineChannel::PlaysAtMusicVolume() const {
    return row_.musicVolume;
}

} // namespace cadenzo::player
