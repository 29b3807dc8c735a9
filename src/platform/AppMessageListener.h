#pragma once
// Messages between programs of the same user, addressed by a title.
//
// A program "listens under a title" with an AppMessageListener; another
// program finds it by that title and posts registered messages to it. The
// listener is an abstract-namespace Unix socket (SOCK_SEQPACKET) named after
// the user's id and the title. Abstract names carry no file permissions, so
// both ends check who is on the other side (SO_PEERCRED): a sender only
// counts a listener of its own user as found, and a listener ignores senders
// of other users. One connection carries one message: the message's
// registered name and its two pointer-sized parameters; the listener hands it
// to its handler on its own (UI) thread.
//
// A found program is known by the id of the process that listens. Within one
// process there is one listener per title: a second one under the same title
// does not listen.

#include "platform/MessageTypes.h"

#include <QObject>
#include <functional>
#include <map>
#include <string>

class QSocketNotifier;

namespace cadenzo::platform {

// A program found listening under a title.
struct AppWindow {
    std::string title;
    WindowHandle handle = 0; // the listening process's id; 0: not found
    explicit operator bool() const { return handle != 0; }
};

// Looks for a program of this user listening under `title`. Not found for an
// empty title, a title too long for a socket name, or a listener of another
// user. Never blocks. Any thread.
AppWindow findAppWindow(const std::string& title);

// True while the program found as `window` still listens under its title.
bool isAppWindow(const AppWindow& window);

// Posts the registered message `message` (see registerWindowMessage) to the
// program found as `window`; false when it no longer listens, is not of this
// user, or `message` is not a registered message (the program's own numbers
// mean nothing to another program). Never blocks. Any thread.
bool postAppMessage(const AppWindow& window, unsigned message, WParam wParam, LParam lParam);

class AppMessageListener : public QObject {
    Q_OBJECT

public:
    // Receives, on the listener's thread, a message whose name this process
    // has registered, as this process numbers it. Messages with names this
    // process never registered are dropped.
    using Handler = std::function<void(unsigned message, WParam wParam, LParam lParam)>;

    AppMessageListener(std::string title, Handler handler, QObject* parent = nullptr);
    ~AppMessageListener() override;

    AppMessageListener(const AppMessageListener&) = delete;
    AppMessageListener& operator=(const AppMessageListener&) = delete;

    // False when the title is empty or too long, or another listener of this
    // user already holds it.
    bool isListening() const { return listenFd_ >= 0; }
    const std::string& title() const { return title_; }

private:
    void acceptPending();
    void readMessage(int connection);
    void dropConnection(int connection);

    std::string title_;
    Handler handler_;
    int listenFd_ = -1;
    QSocketNotifier* listenNotifier_ = nullptr;
    std::map<int, QSocketNotifier*> connections_;
};

} // namespace cadenzo::platform
