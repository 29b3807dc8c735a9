/*
 * Runs one thread that alternates a round with a sleep as long as that round asked for, cut short
 * by a post.
 */
#include "core/Housekeeper.h"

#include "core/Channel.h"

namespace cadenzo::engine {

void Housekeeper::start() {
    std::lock_guard<std::mutex> lk(threadMutex_);
    if (thread_.joinable())
        return;
    quit_ = false;
    thread_ = std::thread([this] { run(); });
}

void Housekeeper::stop() {
    {
        std::lock_guard<std::mutex> lk(threadMutex_);
        quit_ = true;
    }
    // Posted after quit_ is set, so the woken loop sees it and ends.
    wake_.post();
    if (thread_.joinable())
        thread_.join();
}

void Housekeeper::run() {
    markEngineThread();
    while (!quit_.load())
        wake_.wait(round_());
}

} // namespace cadenzo::engine
