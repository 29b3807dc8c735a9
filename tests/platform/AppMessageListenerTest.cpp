/*
 * Checks how one program finds another by title and hands it registered messages through an
 * AppMessageListener, with both ends mostly living in this process. A post goes from
 * postAppMessage over a Unix socket named after user id and title to the listener, which calls a
 * handler that RecordingListener uses to store each delivery. listenerAddress, packet and sendRaw
 * rebuild the address and wire format by hand, so tests can also send bytes postAppMessage would
 * not produce. Deliveries are awaited with waitUntil before they are compared. The last test forks
 * children under a second user id and needs root.
 */
#include "platform/AppMessageListener.h"

#include "QtTestSupport.h"
#include "platform/RegisteredMessages.h"

#include <QThread>
#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace cadenzo::platform {
namespace {

using cadenzo::testing::waitUntil;

// One call of the handler. onUiThread has to be worked out inside the handler, as the thread it
// ran on cannot be learned afterwards.
struct Delivered {
    unsigned message;
    WParam wParam;
    LParam lParam;
    bool onUiThread;
};

// The process id keeps test programs running side by side apart, and the counter keeps calls
// within one program apart: in process 4711 the first call with "Finder" gives "Finder.4711.1".
std::string uniqueTitle(const std::string& stem) {
    static int counter = 0;
    return stem + "." + std::to_string(getpid()) + "." + std::to_string(++counter);
}

// A listener that records what it is handed.
struct RecordingListener {
    std::vector<Delivered> delivered;
    // Declared after `delivered` so that it is destroyed first; the handler then cannot append to
    // a vector that is already gone.
    std::unique_ptr<AppMessageListener> listener;

    // The handler captures `this`, so a RecordingListener must stay where it was built. A test
    // that ends one early holds it through a unique_ptr.
    explicit RecordingListener(const std::string& title) {
        listener =
            std::make_unique<AppMessageListener>(title, [this](unsigned m, WParam w, LParam l) {
                delivered.push_back({m, w, l, QThread::currentThread() == qApp->thread()});
            });
    }
};

// The socket address a listener under `title` of user `uid` binds.
sockaddr_un listenerAddress(uid_t uid, const std::string& title, socklen_t* length) {
    // Must match the listener's own naming byte for byte, or the raw connects below find nobody.
    // User 0 with title "Planted.7.1" gives "cadenzo-app/0/Planted.7.1".
    const std::string name = "cadenzo-app/" + std::to_string(uid) + "/" + title;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The first byte of sun_path stays zero, which on Linux selects the abstract namespace: no
    // file is created and the name goes away with its socket. The copy is unbounded, so the name
    // must fit in sun_path less that one byte.
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    // The length counts the leading zero and the name but no terminator, because every byte it
    // covers belongs to an abstract name. The 25-character example above gives 2 + 1 + 25 = 28;
    // passing sizeof(addr) would address a different socket.
    return addr;
}

// Sends raw bytes to the listener under `title`, as a foreign program might.
bool sendRaw(const std::string& title, const std::string& bytes) {
    socklen_t length = 0;
    const sockaddr_un addr = listenerAddress(geteuid(), title, &length);
    // SOCK_SEQPACKET keeps message boundaries, so one send is one packet and a short or overlong
    // one reaches the listener as such.
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    if (fd < 0) {
        return false;
    }
    bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) == 0;
    // Empty input only connects and closes, which shows the listener a peer that leaves without a
    // packet.
    if (ok && !bytes.empty()) {
        // MSG_NOSIGNAL turns a connection closed by the peer into a failed send instead of a
        // SIGPIPE that would end the test program. Success means that the kernel took the bytes,
        // not that the listener accepted them.
        ok = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
             static_cast<ssize_t>(bytes.size());
    }
    close(fd);
    return ok;
}

// Layout: four bytes of magic, one byte of name length, the name, then two eight-byte values in
// host byte order. "WM_SendingData" has 14 characters, so its packet is 4 + 1 + 14 + 8 + 8 = 35
// bytes.
std::string packet(const std::string& name, uint64_t wParam, int64_t lParam) {
    std::string bytes = "CDZM";
    bytes.push_back(static_cast<char>(name.size()));
    bytes += name;
    bytes.append(reinterpret_cast<const char*>(&wParam), sizeof(wParam));
    bytes.append(reinterpret_cast<const char*>(&lParam), sizeof(lParam));
    return bytes;
}

TEST(AppMessageListener, AProgramIsFoundByItsTitleOnlyWhileItListens) {
    const std::string title = uniqueTitle("Finder");
    EXPECT_FALSE(findAppWindow(title));

    auto target = std::make_unique<RecordingListener>(title);
    ASSERT_TRUE(target->listener->isListening());
    const AppWindow found = findAppWindow(title);
    ASSERT_TRUE(found);
    EXPECT_EQ(found.handle, static_cast<WindowHandle>(getpid()));
    EXPECT_EQ(found.title, title);
    EXPECT_TRUE(isAppWindow(found));
    EXPECT_FALSE(findAppWindow(title + "x")) << "titles match exactly";

    // From here `found` describes a program that no longer listens, so the check, the lookup and
    // the post must all notice that it is stale.
    target.reset();
    EXPECT_FALSE(isAppWindow(found));
    EXPECT_FALSE(findAppWindow(title));
    EXPECT_FALSE(postAppMessage(found, registerWindowMessage("WM_SendingData"), 1, 2));
}

TEST(AppMessageListener, ARegisteredMessageArrivesWithItsParametersOnTheUiThread) {
    const std::string title = uniqueTitle("Receiver");
    RecordingListener target(title);
    const unsigned sending = registerWindowMessage("WM_SendingData");
    const AppWindow window = findAppWindow(title);
    ASSERT_TRUE(window);

    // The extreme values show that neither the full width nor the sign is lost on the way.
    ASSERT_TRUE(postAppMessage(window, sending, UINTPTR_MAX, INTPTR_MIN));
    ASSERT_TRUE(postAppMessage(window, sending, 1234, -5678));
    ASSERT_TRUE(waitUntil([&] { return target.delivered.size() == 2; }));
    // Each message travels on its own connection; compare as a set.
    std::vector<std::pair<WParam, LParam>> got;
    for (const Delivered& d : target.delivered) {
        EXPECT_EQ(d.message, sending);
        EXPECT_TRUE(d.onUiThread);
        got.emplace_back(d.wParam, d.lParam);
    }
    // Pairs sort by the unsigned wParam first, so 1234 comes before UINTPTR_MAX whichever message
    // arrived first.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got,
              (std::vector<std::pair<WParam, LParam>>{{1234, -5678}, {UINTPTR_MAX, INTPTR_MIN}}));
}

TEST(AppMessageListener, OnlyRegisteredMessagesTravel) {
    const std::string title = uniqueTitle("Numbers");
    RecordingListener target(title);
    const AppWindow window = findAppWindow(title);
    ASSERT_TRUE(window);
    // A packet identifies its message by name, and neither of these numbers was obtained from
    // registerWindowMessage here, so both posts must be refused.
    EXPECT_FALSE(postAppMessage(window, kWmUser + 3, 0, 0));
    EXPECT_FALSE(postAppMessage(window, kLastRegisteredMessage, 0, 0));
}

TEST(AppMessageListener, MalformedOrUnknownPacketsAreDroppedAndTheListenerGoesOn) {
    const std::string title = uniqueTitle("Robust");
    RecordingListener target(title);
    const unsigned sending = registerWindowMessage("WM_SendingData");
    std::string oversized = packet("WM_SendingData", 1, 1);
    // Grows the packet from 35 to 435 bytes while its length byte still says 14.
    oversized.append(400, 'x');
    std::string badMagic = packet("WM_SendingData", 1, 1);
    badMagic[0] = 'X';
    std::string nameLengthTooLong = packet("WM_SendingData", 1, 1);
    // Index 4 is the length byte, right after the magic. It now claims a name of 200 bytes where
    // only 30 bytes follow.
    nameLengthTooLong[4] = static_cast<char>(200);
    // In the cut packet, 20 bytes cover the magic, the length, the whole name and just one byte of
    // the first parameter.
    const std::string bad[] = {
        "",                                           // connects and says nothing
        "C",                                          // shorter than the magic
        "CDZM",                                       // no name length
        badMagic,                                     //
        packet("WM_SendingData", 1, 1).substr(0, 20), // cut inside the parameters
        packet("WM_SendingData", 1, 1) + "!",         // one byte too many
        nameLengthTooLong,                            //
        packet("", 1, 1),                             // empty name
        packet("WM_NameNobodyRegistered", 1, 1),      // unknown here
        oversized,                                    // larger than any packet
    };
    for (const std::string& bytes : bad) {
        ASSERT_TRUE(sendRaw(title, bytes));
    }
    // Good messages after the bad ones: once the second has arrived, every
    // bad packet has long been readable and has been read.
    ASSERT_TRUE(sendRaw(title, packet("WM_SendingData", 77, -77)));
    ASSERT_TRUE(waitUntil([&] { return !target.delivered.empty(); }));
    ASSERT_TRUE(sendRaw(title, packet("WM_SendingData", 78, -78)));
    ASSERT_TRUE(waitUntil([&] { return target.delivered.size() >= 2; }));
    // One more turn of the event loop gives a wrongly accepted packet a chance to show up before
    // the exact count is checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(target.delivered.size(), 2u);
    for (const Delivered& d : target.delivered) {
        EXPECT_EQ(d.message, sending);
        // The good packets carry opposite values (77 and -77, 78 and -78) while the bad ones carry
        // 1 and 1, so a bad packet taken for a good one fails here.
        EXPECT_EQ(static_cast<LParam>(d.wParam), -d.lParam);
    }
}

TEST(AppMessageListener, OneListenerPerTitleAndTitlesMustFitASocketName) {
    const std::string title = uniqueTitle("Single");
    RecordingListener first(title);
    // Losing the title to the first listener does not throw; it shows only through isListening().
    RecordingListener second(title);
    EXPECT_TRUE(first.listener->isListening());
    EXPECT_FALSE(second.listener->isListening());

    RecordingListener empty("");
    EXPECT_FALSE(empty.listener->isListening());
    EXPECT_FALSE(findAppWindow(""));

    // With the prefix in front, 200 characters exceed what sun_path holds. Such a title is refused
    // rather than cut, since cut titles could collide.
    const std::string longTitle(200, 'T');
    RecordingListener tooLong(longTitle);
    EXPECT_FALSE(tooLong.listener->isListening());
    EXPECT_FALSE(findAppWindow(longTitle));
}

TEST(AppMessageListener, AHandlerMayDestroyItsListener) {
    const std::string title = uniqueTitle("SelfDestroy");
    std::unique_ptr<AppMessageListener> listener;
    int calls = 0;
    // reset() may destroy the stored handler and its captures while it is still running, so the
    // count is raised first and nothing is touched afterwards.
    listener = std::make_unique<AppMessageListener>(title, [&](unsigned, WParam, LParam) {
        ++calls;
        listener.reset();
    });
    const AppWindow window = findAppWindow(title);
    ASSERT_TRUE(window);
    ASSERT_TRUE(postAppMessage(window, registerWindowMessage("WM_SendingData"), 0, 0));
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    EXPECT_FALSE(findAppWindow(title));
}

// Runs `child` in a forked process under another user's id and returns its
// exit status. The child must only make system calls: the parent has threads.
int runAsOtherUser(const std::function<int()>& child) {
    const pid_t pid = fork();
    if (pid == 0) {
        // The group has to change first: once the user id is given up, the process may no longer
        // change its group. Exit status 90 reports a failed switch, 91 a child that did not exit
        // normally.
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            // _exit skips the exit handlers and buffered output that the child inherited from the
            // test program.
            _exit(90);
        }
        _exit(child());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 91;
}

TEST(AppMessageListener, PeersOfAnotherUserAreNotTrusted) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    const unsigned sending = registerWindowMessage("WM_SendingData");
    const std::string title = uniqueTitle("Guarded");
    RecordingListener target(title);
    ASSERT_TRUE(target.listener->isListening());

    // Another user posts to our listener: it is ignored.
    const std::string forged = packet("WM_SendingData", 666, 666);
    // The packet and the address are built before the fork, because the child must not allocate
    // memory: another thread may have held the allocator's lock at that moment.
    socklen_t ourLength = 0;
    const sockaddr_un ourAddr = listenerAddress(0, title, &ourLength);
    const int sent = runAsOtherUser([&] {
        const sockaddr_un& addr = ourAddr;
        const socklen_t length = ourLength;
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
            return 1;
        }
        // The child is expected to connect and send successfully; the packet is turned down on the
        // listener's side. Status 1 means no connection, 2 an incomplete send.
        return send(fd, forged.data(), forged.size(), MSG_NOSIGNAL) ==
                       static_cast<ssize_t>(forged.size())
                   ? 0
                   : 2;
    });
    ASSERT_EQ(sent, 0) << "the other user could not even connect";
    // Our own message carries 1 where the forged one carries 666, so the single delivery left at
    // the end can be told apart.
    ASSERT_TRUE(postAppMessage(findAppWindow(title), sending, 1, 1));
    ASSERT_TRUE(waitUntil([&] { return !target.delivered.empty(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(target.delivered.size(), 1u);
    EXPECT_EQ(target.delivered[0].wParam, 1u);

    // Another user plants a listener under our name for a title: not found.
    const std::string planted = uniqueTitle("Planted");
    socklen_t plantedLength = 0;
    const sockaddr_un plantedAddr = listenerAddress(0, planted, &plantedLength);
    // `ready` tells the parent that the child has tried to listen, `release` tells the child that
    // the lookups are over. Without the first, a lookup could run before the bind and find nothing
    // for the wrong reason.
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(90);
        }
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        const char ok =
            (fd >= 0 &&
             bind(fd, reinterpret_cast<const sockaddr*>(&plantedAddr), plantedLength) == 0 &&
             listen(fd, 4) == 0)
                ? 'y'
                : 'n';
        (void)!write(ready[1], &ok, 1);
        // Blocking here keeps the planted socket open, as its name would vanish with the process.
        char done;
        (void)!read(release[0], &done, 1);
        _exit(0);
    }
    char childReady = 0;
    ASSERT_EQ(read(ready[0], &childReady, 1), 1);
    // Only when the child really listens do the refusals below come from its user id and not from
    // a missing socket.
    EXPECT_EQ(childReady, 'y');
    EXPECT_FALSE(findAppWindow(planted));
    // The window is put together by hand with the right title and the child's real process id,
    // leaving the owning user as the thing that is wrong.
    EXPECT_FALSE(isAppWindow(AppWindow{planted, static_cast<WindowHandle>(pid)}));
    EXPECT_FALSE(postAppMessage(AppWindow{planted, static_cast<WindowHandle>(pid)}, sending, 0, 0));
    ASSERT_EQ(write(release[1], "x", 1), 1);
    waitpid(pid, nullptr, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) {
        close(fd);
    }
}

} // namespace
} // namespace cadenzo::platform
