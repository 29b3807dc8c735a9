#pragma once
// A file the engine plays itself: a file stream, a stream of the WMA add-on
// or module music. The three differ only in the calls that make, start,
// free and measure them, where their end is reported, whether they have a
// position, and which of the engine's global volumes they play at: one row
// each of one table (EngineChannel.cpp), tried in that order on a file.
//
// Threads: UI thread only; the end sync runs on the engine's sync thread
// (see TAudioPlayer::EndSyncProc).

#include "player/PlayingChannel.h"

#include <memory>
#include <string>

namespace cadenzo::player {

// Where a channel's end is reported: the callback and its user pointer.
struct TEndSyncTarget {
    SYNCPROC proc = nullptr;
    void* user = nullptr;
};

class TEngineChannel final : public PlayingChannel {
public:
    struct Row;

    // The first kind of channel the engine makes of `fileName` (the WMA
    // add-on's only when `wmaReady`); null when none takes it, the engine's
    // error code then left by the last attempt. The end of the channel is
    // reported to `endSync` from its first start on.
    static std::unique_ptr<TEngineChannel> Open(const std::string& fileName, bool wmaReady,
                                                TEndSyncTarget endSync);

    TEngineChannel(const Row& row, HCHANNEL handle, TEndSyncTarget endSync)
        : row_(row), handle_(handle), endSync_(endSync) {}

    TChannelKind Kind() const override;
    HCHANNEL Handle() const override { return handle_; }
    bool Start() override;
    void Rewind() override { Seek(0); }
    void Pause() override;
    void Resume() override;
    void Stop() override;
    void Release() override;
    uint32_t LengthMs() const override;
    uint32_t PositionMs() const override;
    void Seek(uint32_t milliseconds) override;
    bool Seekable() const override;
    bool SoundWithStart() const override { return true; }
    bool SoundReachesDevice() const override { return true; }
    bool PlaysAtMusicVolume() const override;

private:
    const Row& row_;
    HCHANNEL handle_;
    TEndSyncTarget endSync_;
    // The end sync is registered at the first start that succeeds: a
    // channel stopped right after Open has none until it is played.
    bool endSyncRegistered_ = false;
};

} // namespace cadenzo::player
