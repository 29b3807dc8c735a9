#pragma once
// The shared-memory block the program offers a peer program beside the
// player: "CadenzoSharedMemory1", 2312 bytes, announced to the program
// listening as "ZavIvi". The program makes it once the player's device has
// started and frees it with the player; nothing in the program writes it, a
// peer reads it.
//
// Threads: UI thread only.

#include "support/SharedMemory.h"

#include <cstdint>
#include <memory>

namespace cadenzo::player {
class TAudioPlayer;
}

namespace cadenzo::app {

inline constexpr const char* kPlayerShareName = "CadenzoSharedMemory1";
inline constexpr int32_t kPlayerShareBytes = 2312;
inline constexpr const char* kPlayerShareTarget = "ZavIvi";

class TPlayerShare {
public:
    // Opens the block under its name and size and maps a view of it; the
    // view is null when the block could not be opened.
    TPlayerShare();
    // Unmaps the view and closes the block.
    ~TPlayerShare();

    TPlayerShare(const TPlayerShare&) = delete;
    TPlayerShare& operator=(const TPlayerShare&) = delete;

    const support::TSharedMemory& Memory() const { return memory_; }
    support::TSharedMemory& Memory() { return memory_; }
    void* View() const { return view_; }

private:
    support::TSharedMemory memory_;
    void* view_ = nullptr;
};

// The block beside `player`: made only when the player's device started;
// null otherwise.
std::unique_ptr<TPlayerShare> OpenPlayerShare(const player::TAudioPlayer& player);

} // namespace cadenzo::app
