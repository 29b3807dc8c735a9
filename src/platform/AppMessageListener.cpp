/*
 * Carries registered messages between processes, one packet per connection, over abstract Unix
 * sockets. The sender swaps its message number for the registered name, packs it with both
 * parameters and connects afresh for each post; a look-up is the same connection closed without
 * sending. The listener binds in its constructor, then a notifier on the listening socket leads to
 * accepting, and a notifier per accepted connection leads to reading. After the read the
 * connection is dropped, and only then is the name turned into this process's own number and
 * handed to the handler.
 */
#include "platform/AppMessageListener.h"

#include "platform/RegisteredMessages.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace cadenzo::platform {
namespace {

// Packet: magic, name length (1 byte), name, wParam (8 bytes), lParam (8 bytes).
constexpr char kMagic[4] = {'C', 'D', 'Z', 'M'};
// The name's length travels in one unsigned byte, so 255 is the longest a packet can describe.
constexpr size_t kMaxNameBytes = 255;
// At most 4 + 1 + 255 + 16 = 276 bytes, the size of both the sending and the receiving buffer.
constexpr size_t kMaxPacketBytes = sizeof(kMagic) + 1 + kMaxNameBytes + 16;
// Connections accepted but not read yet; more are refused until these finish.
constexpr size_t kMaxPendingConnections = 32;
constexpr int kListenBacklog = 64;

struct SocketAddress {
    sockaddr_un addr{};
    // An abstract name has no terminator: this length alone ends it, and counting unused bytes of
    // addr would give a different name.
    socklen_t length = 0;
};

std::optional<SocketAddress> appAddress(const std::string& title) {
    if (title.empty()) {
        return std::nullopt;
    }
    // User 1000 and title "Main" give "cadenzo-app/1000/Main", 21 bytes. The user id keeps equal
    // titles of different users apart.
    const std::string name = "cadenzo-app/" + std::to_string(geteuid()) + "/" + title;
    SocketAddress address;
    // The leading NUL puts the name in the abstract namespace.
    if (name.size() + 1 > sizeof(address.addr.sun_path)) {
        return std::nullopt;
    }
    address.addr.sun_family = AF_UNIX;
    address.addr.sun_path[0] = '\0';
    std::memcpy(address.addr.sun_path + 1, name.data(), name.size());
    address.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

// The kernel fills these in from the process at the other end, so they do not depend on anything
// the peer sends.
std::optional<ucred> peerCredentials(int fd) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof(credentials)) {
        return std::nullopt;
    }
    return credentials;
}

// A connected socket to the listener under `title`, or -1. The listener must
// belong to this user; when `pid` is given it must also be that process.
int connectToApp(const std::string& title, WindowHandle pid, WindowHandle* foundPid) {
    const std::optional<SocketAddress> address = appAddress(title);
    if (!address) {
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    // Non-blocking: a listener whose backlog is full counts as not there
    // rather than holding the caller up.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address->addr), address->length) != 0) {
        close(fd);
        return -1;
    }
    // Checked before any byte is sent. Comparing the process id also refuses a different process
    // that has taken over the title since the look-up.
    const std::optional<ucred> peer = peerCredentials(fd);
    if (!peer || peer->uid != geteuid() || peer->pid <= 0 ||
        (pid != 0 && static_cast<WindowHandle>(peer->pid) != pid)) {
        close(fd);
        return -1;
    }
    if (foundPid != nullptr) {
        *foundPid = static_cast<WindowHandle>(peer->pid);
    }
    return fd;
}

} // namespace

AppWindow findAppWindow(const std::string& title) {
    // The title is filled in even when nothing is found; only the zero handle tells the two cases
    // apart.
    AppWindow window{title, 0};
    WindowHandle pid = 0;
    const int fd = connectToApp(title, 0, &pid);
    if (fd >= 0) {
        close(fd);
        window.handle = pid;
    }
    return window;
}

bool isAppWindow(const AppWindow& window) {
    if (!window) {
        return false;
    }
    const int fd = connectToApp(window.title, window.handle, nullptr);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

bool postAppMessage(const AppWindow& window, unsigned message, WParam wParam, LParam lParam) {
    // Message numbers are private to a process, so the name is what travels.
    const std::optional<std::string> name = registeredMessageName(message);
    if (!window || !name || name->size() > kMaxNameBytes) {
        return false;
    }
    char packet[kMaxPacketBytes];
    size_t length = 0;
    std::memcpy(packet, kMagic, sizeof(kMagic));
    length += sizeof(kMagic);
    packet[length++] = static_cast<char>(name->size());
    std::memcpy(packet + length, name->data(), name->size());
    length += name->size();
    // Widened to fixed 8-byte values so that the packet layout does not depend on the pointer
    // size.
    const uint64_t wide = wParam;
    const int64_t signedWide = lParam;
    std::memcpy(packet + length, &wide, sizeof(wide));
    length += sizeof(wide);
    std::memcpy(packet + length, &signedWide, sizeof(signedWide));
    length += sizeof(signedWide);

    const int fd = connectToApp(window.title, window.handle, nullptr);
    if (fd < 0) {
        return false;
    }
    // A SOCK_SEQPACKET send keeps the packet whole. MSG_NOSIGNAL turns a listener that has just
    // gone into an error instead of a SIGPIPE. Success means the packet was queued, not that the
    // handler has run.
    const ssize_t sent = send(fd, packet, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    close(fd);
    return sent == static_cast<ssize_t>(length);
}

AppMessageListener::AppMessageListener(std::string title, Handler handler, QObject* parent)
    : QObject(parent), title_(std::move(title)), handler_(std::move(handler)) {
    const std::optional<SocketAddress> address = appAddress(title_);
    if (!address) {
        return;
    }
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return;
    }
    // A title already held makes bind fail. Every early return leaves listenFd_ at -1, which is
    // what isListening tests.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address->addr), address->length) != 0 ||
        listen(fd, kListenBacklog) != 0) {
        close(fd);
        return;
    }
    listenFd_ = fd;
    listenNotifier_ = new QSocketNotifier(listenFd_, QSocketNotifier::Read, this);
    connect(listenNotifier_, &QSocketNotifier::activated, this, [this] { acceptPending(); });
}

AppMessageListener::~AppMessageListener() {
    // Each notifier goes before its descriptor is closed, so none is left watching a closed
    // number.
    for (auto& [fd, notifier] : connections_) {
        delete notifier;
        close(fd);
    }
    connections_.clear();
    if (listenFd_ >= 0) {
        delete listenNotifier_;
        close(listenFd_);
    }
}

void AppMessageListener::acceptPending() {
    // Takes everything waiting in one go; the non-blocking socket makes accept4 fail once the
    // queue is empty, which ends the loop.
    for (;;) {
        const int connection = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            return;
        }
        const std::optional<ucred> peer = peerCredentials(connection);
        if (!peer || peer->uid != geteuid() || connections_.size() >= kMaxPendingConnections) {
            close(connection);
            continue;
        }
        auto* notifier = new QSocketNotifier(connection, QSocketNotifier::Read, this);
        connections_.emplace(connection, notifier);
        connect(notifier, &QSocketNotifier::activated, this,
                [this, connection] { readMessage(connection); });
    }
}

void AppMessageListener::dropConnection(int connection) {
    auto it = connections_.find(connection);
    if (it == connections_.end()) {
        return;
    }
    // The notifier may be the one whose signal is running: switch it off now
    // and let the event loop delete it.
    it->second->setEnabled(false);
    it->second->deleteLater();
    connections_.erase(it);
    // Closed last, because the next accept may get the same number and must not meet the old map
    // entry.
    close(connection);
}

void AppMessageListener::readMessage(int connection) {
    unsigned char packet[kMaxPacketBytes];
    iovec part{packet, sizeof(packet)};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    // recvmsg rather than recv, because its msg_flags tell whether the packet was longer than the
    // buffer.
    const ssize_t received = recvmsg(connection, &header, MSG_DONTWAIT);
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return;
    }
    // One connection, one message: whatever came, this connection is done.
    dropConnection(connection);
    if (received <= 0 || (header.msg_flags & MSG_TRUNC) != 0) {
        return; // a look-up that only connected, or a packet of the wrong shape
    }
    const size_t length = static_cast<size_t>(received);
    if (length < sizeof(kMagic) + 1 || std::memcmp(packet, kMagic, sizeof(kMagic)) != 0) {
        return;
    }
    const size_t nameLength = packet[sizeof(kMagic)];
    // The length must match exactly: a 5-byte name needs 4 + 1 + 5 + 16 = 26 bytes. This keeps the
    // reads below inside what was received.
    if (nameLength == 0 || length != sizeof(kMagic) + 1 + nameLength + 16) {
        return;
    }
    const char* name = reinterpret_cast<const char*>(packet + sizeof(kMagic) + 1);
    const unsigned message = findRegisteredMessage(std::string_view(name, nameLength));
    if (message == 0 || !handler_) {
        return;
    }
    uint64_t wide = 0;
    int64_t signedWide = 0;
    // Copied out bytewise, since the name's length can leave these values unaligned.
    std::memcpy(&wide, packet + sizeof(kMagic) + 1 + nameLength, sizeof(wide));
    std::memcpy(&signedWide, packet + sizeof(kMagic) + 1 + nameLength + 8, sizeof(signedWide));
    // Last thing done here: the handler may destroy this listener.
    Handler handler = handler_;
    // The local copy keeps the callable alive even if the call destroys handler_ along with this
    // object.
    handler(message, static_cast<WParam>(wide), static_cast<LParam>(signedWide));
}

} // namespace cadenzo::platform
