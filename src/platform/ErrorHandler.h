#pragma once
// The program's last guard around a command a window runs (a handler, a
// menu item, a remote command): an error that still escapes from below (a
// file the Ogg reader cannot open, a settings file that cannot be written)
// is shown in the standard error box, and the program goes on. Modules
// report their failures through what they return; this is not a way to
// report (see "Errors" in HACKING.md).
//
// Threads: UI thread only.

#include <exception>
#include <functional>
#include <string>

class QWidget;

namespace cadenzo::platform {

// The text the box shows for `error`.
std::string ExceptionMessage(const std::exception& error);

// Shows `error` in a box captioned "Error" with the error icon and an OK
// button, owned by `owner` (may be null).
void ShowException(QWidget* owner, const std::exception& error);

// Runs `command`. When it raises an error, the error is shown as
// ShowException does and false is returned; nothing is raised further.
bool RunGuarded(QWidget* owner, const std::function<void()>& command);

} // namespace cadenzo::platform
