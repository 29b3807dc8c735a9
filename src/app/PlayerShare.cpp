/*
 * Opens, maps and releases the shared block, and withholds it from a player whose device is not
 * ready.
 */
#include "app/PlayerShare.h"

#include "player/AudioPlayer.h"

namespace cadenzo::app {

TPlayerShare::TPlayerShare() {
    memory_.SetShareName(kPlayerShareName);
    memory_.SetSize(kPlayerShareBytes);
    memory_.SetTargetApplication(kPlayerShareTarget);
    if (memory_.OpenMemory()) {
        view_ = memory_.MapMemory();
    }
}

TPlayerShare::~TPlayerShare() {
    // The view goes before the block it was mapped from; a null view leaves nothing to unmap.
    if (view_ != nullptr) {
        memory_.UnmapMemory(view_);
        view_ = nullptr;
    }
    memory_.CloseMemory();
}

std::unique_ptr<TPlayerShare> OpenPlayerShare(const player::TAudioPlayer& player) {
    if (!player.DeviceReady()) {
        return nullptr;
    }
    return std::make_unique<TPlayerShare>();
}

} // namespace cadenzo::app
