#pragma once
// Moving a borderless window where the program may not place its windows.
// Under Wayland a client can neither read nor set where its windows are: a
// drag by the window's background is handed to the compositor, which moves
// the window under the pointer itself. Elsewhere (X11) the program keeps
// moving its windows by its own rules.
//
// Threads: UI thread only.

#include <QStringView>

class QWidget;

namespace cadenzo::platform {

// True for the platforms whose compositor places the windows ("wayland",
// "wayland-egl", "wayland-xcomposite-glx" ...), false for every other
// (xcb, offscreen, ...).
bool CompositorPlacesWindows(QStringView platformName);

// With the button that began a drag still held on `widget`: where the
// running platform's compositor places the windows, asks it to move
// `widget`'s window and returns true when it took the move over; otherwise
// returns false and nothing happens, so the caller drags the window itself.
bool StartSystemMove(QWidget& widget);

} // namespace cadenzo::platform
