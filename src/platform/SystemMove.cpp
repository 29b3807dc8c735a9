/*
 * Tests the platform's name and, where it is Wayland, passes a window drag to the compositor.
 */
#include "platform/SystemMove.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace cadenzo::platform {

bool CompositorPlacesWindows(QStringView platformName) {
    return platformName.startsWith(u"wayland");
}

bool StartSystemMove(QWidget& widget) {
    if (!CompositorPlacesWindows(QGuiApplication::platformName())) {
        return false;
    }
    // The handle is null until the top-level window exists natively.
    QWindow* window = widget.window()->windowHandle();
    return window != nullptr && window->startSystemMove();
}

} // namespace cadenzo::platform
