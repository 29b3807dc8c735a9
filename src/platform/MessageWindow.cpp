#include "platform/MessageWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

namespace cadenzo::platform {
namespace {

const QEvent::Type kMessageEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class MessageEvent final : public QEvent {
public:
    MessageEvent(unsigned message, WParam wParam, LParam lParam)
        : QEvent(kMessageEventType), message(message), wParam(wParam), lParam(lParam) {}
    const unsigned message;
    const WParam wParam;
    const LParam lParam;
};

struct WindowRegistry {
    std::mutex mutex;
    std::unordered_map<WindowHandle, MessageWindow*> windows;
};

WindowRegistry& registry() {
    static WindowRegistry instance;
    return instance;
}

// Handles count up and are never handed out twice, so a handle kept past its
// window's end can never name a newer window. They start well above small
// numbers to make a stray integer unlikely to pass for one.
std::atomic<WindowHandle> nextHandle{0x10000};

} // namespace

MessageWindow::MessageWindow(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), handle_(nextHandle.fetch_add(1)) {
    {
        WindowRegistry& reg = registry();
        std::lock_guard lock(reg.mutex);
        reg.windows.emplace(handle_, this);
    }
#if QT_CONFIG(sessionmanager)
    // A log-off announced by the session manager reaches each window as the
    // desktop's query; an answer of 0 asks for the log-off to be held up.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
            if (handler_ && send(kWmQueryEndSession, 0, 0) == 0) {
                manager.cancel();
            }
        });
    }
#endif
}

MessageWindow::~MessageWindow() {
    // Leaving the registry first means no other thread can queue anything for
    // this window any more; whatever is queued already is removed by QObject.
    WindowRegistry& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.windows.erase(handle_);
}

void MessageWindow::setHandler(Handler handler) {
    handler_ = std::move(handler);
}

bool MessageWindow::post(unsigned message, WParam wParam, LParam lParam) const {
    return postMessage(handle_, message, wParam, lParam);
}

LResult MessageWindow::send(unsigned message, WParam wParam, LParam lParam) {
    if (QThread::currentThread() != thread() || !handler_) {
        return 0;
    }
    return handler_(message, wParam, lParam);
}

bool MessageWindow::isWindow(WindowHandle handle) {
    if (handle == 0) {
        return false;
    }
    WindowRegistry& reg = registry();
    std::lock_guard lock(reg.mutex);
    return reg.windows.count(handle) != 0;
}

bool MessageWindow::postMessage(WindowHandle handle, unsigned message, WParam wParam,
                                LParam lParam) {
    if (handle == 0) {
        return false;
    }
    WindowRegistry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto it = reg.windows.find(handle);
    if (it == reg.windows.end()) {
        return false;
    }
    QCoreApplication::postEvent(it->second, new MessageEvent(message, wParam, lParam));
    return true;
}

LResult MessageWindow::sendMessage(WindowHandle handle, unsigned message, WParam wParam,
                                   LParam lParam) {
    MessageWindow* window = nullptr;
    {
        WindowRegistry& reg = registry();
        std::lock_guard lock(reg.mutex);
        auto it = reg.windows.find(handle);
        if (it == reg.windows.end() || it->second->thread() != QThread::currentThread()) {
            return 0;
        }
        window = it->second;
    }
    // Only this thread can destroy a window that lives on it, so the pointer
    // stays good after the lock is released.
    return window->send(message, wParam, lParam);
}

bool MessageWindow::queryEndSession() {
    std::vector<QPointer<MessageWindow>> windows;
    {
        WindowRegistry& reg = registry();
        std::lock_guard lock(reg.mutex);
        for (const auto& [handle, window] : reg.windows) {
            if (window->thread() == QThread::currentThread()) {
                windows.emplace_back(window);
            }
        }
    }
    bool mayEnd = true;
    for (const QPointer<MessageWindow>& window : windows) {
        // A handler may destroy other windows while it answers.
        if (window && window->handler_ && window->send(kWmQueryEndSession, 0, 0) == 0) {
            mayEnd = false;
        }
    }
    return mayEnd;
}

bool MessageWindow::event(QEvent* event) {
    if (event->type() != kMessageEventType) {
        return QObject::event(event);
    }
    const auto* message = static_cast<const MessageEvent*>(event);
    if (handler_) {
        // Copy the handler: it may replace itself or destroy this window.
        Handler handler = handler_;
        handler(message->message, message->wParam, message->lParam);
    }
    return true;
}

} // namespace cadenzo::platform
