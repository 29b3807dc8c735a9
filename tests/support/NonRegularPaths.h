// Paths that name something other than a regular file (a FIFO, a socket, a
// folder, a device (/dev/zero), nothing at all), for tests that each must be refused at
// once rather than waited on, and a watchdog that turns a hang into a failure.
#pragma once

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {

class SpecialPaths {
public:
    struct Entry {
        std::string what;
        std::string path;
    };

    // Makes them in a fresh temporary folder, each named with `extension`
    // (".mp3"), since the readers choose by the name.
    explicit SpecialPaths(const std::string& extension) {
        char dir[] = "/tmp/cadenzo-special-XXXXXX";
        if (::mkdtemp(dir) == nullptr) {
            ADD_FAILURE() << "mkdtemp";
            return;
        }
        dir_ = dir;
        fifo_ = dir_ + "/fifo" + extension;
        EXPECT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
        const std::string socketPath = dir_ + "/socket" + extension;
        socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(socket_, 1), 0);
        const std::string folder = dir_ + "/folder" + extension;
        std::filesystem::create_directory(folder);
        // A device under a name the readers take for audio.
        const std::string device = dir_ + "/device" + extension;
        std::filesystem::create_symlink("/dev/zero", device);
        entries_ = {{"fifo", fifo_},
                    {"socket", socketPath},
                    {"folder", folder},
                    {"device", device},
                    {"missing", dir_ + "/missing" + extension}};
    }
    ~SpecialPaths() {
        if (socket_ >= 0)
            ::close(socket_);
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }
    SpecialPaths(const SpecialPaths&) = delete;
    SpecialPaths& operator=(const SpecialPaths&) = delete;

    const std::vector<Entry>& entries() const { return entries_; }

    // Runs `call` on its own thread and reports whether it returned within
    // `limit`. A call stuck opening the FIFO is released (a writer opens it)
    // so the test fails instead of hanging.
    bool returnsWithin(std::chrono::milliseconds limit, const std::function<void()>& call) const {
        std::packaged_task<void()> task(call);
        std::future<void> done = task.get_future();
        std::thread runner(std::move(task));
        const bool returned = done.wait_for(limit) == std::future_status::ready;
        while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            int writer = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        runner.join();
        return returned;
    }

private:
    std::string dir_;
    std::string fifo_;
    int socket_ = -1;
    std::vector<Entry> entries_;
};

} // namespace testsupport
