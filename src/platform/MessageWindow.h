#pragma once
// A hidden message window: a QObject on the UI thread with one handler that
// receives numbered messages with two pointer-sized parameters.
//
// Threads: a window lives on the thread that created it (the UI thread) and
// its handler only ever runs there. Any thread may post to a window through
// the static postMessage(handle, ...): the registry of live windows is guarded
// by one mutex, held while a message is queued and while a window leaves the
// registry in its destructor, so a post either reaches a live window's queue
// or reports false; it never touches a window being destroyed. Messages still
// queued when a window is destroyed are dropped with it.

#include "platform/MessageTypes.h"

#include <QObject>
#include <functional>

namespace cadenzo::platform {

class MessageWindow : public QObject {
    Q_OBJECT

public:
    // Receives a message on the window's thread and returns its answer. The
    // answer of a posted message is discarded.
    using Handler = std::function<LResult(unsigned message, WParam wParam, LParam lParam)>;

    explicit MessageWindow(Handler handler = {}, QObject* parent = nullptr);
    ~MessageWindow() override;

    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    // Replaces the handler. Window's thread only.
    void setHandler(Handler handler);

    // This window's handle, valid until the window is destroyed. Any thread.
    WindowHandle handle() const { return handle_; }

    // Queues a message to this window; the handler sees it later on the
    // window's thread, in the order messages were posted. Any thread, as long
    // as the caller knows the window is alive; code that may outlive the
    // window posts through postMessage(handle(), ...) instead.
    bool post(unsigned message, WParam wParam, LParam lParam) const;

    // Calls the handler at once and returns its answer. Window's thread only:
    // from any other thread nothing is called and the answer is 0.
    LResult send(unsigned message, WParam wParam, LParam lParam);

    // True while the window named by `handle` exists. Any thread.
    static bool isWindow(WindowHandle handle);

    // Queues a message to the window named by `handle`; false (and nothing
    // queued) when no such window exists. Any thread; what engine callbacks
    // use.
    static bool postMessage(WindowHandle handle, unsigned message, WParam wParam, LParam lParam);

    // Sends to the window named by `handle` when it exists and lives on the
    // calling thread; otherwise 0.
    static LResult sendMessage(WindowHandle handle, unsigned message, WParam wParam, LParam lParam);

    // Asks every live window on the calling thread whether the session may
    // end (kWmQueryEndSession). True when none answered 0; a window without
    // a handler does not object. The program's windows are asked this when
    // the desktop's session manager announces a log-off.
    static bool queryEndSession();

protected:
    bool event(QEvent* event) override;

private:
    Handler handler_;
    WindowHandle handle_;
};

} // namespace cadenzo::platform
