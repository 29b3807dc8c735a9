#pragma once
// The program's general error handler: an error that reaches the top of a
// command (the one the player lets through is a file the Ogg reader cannot
// open) is shown in the standard error box, and the program goes on.
//
// Threads: UI thread only.

#include <exception>
#include <functional>
#include <string>

class QWidget;

namespace cadenzo::player {

// The text the box shows for `error`.
std::string ExceptionMessage(const std::exception& error);

// Shows `error` in a box captioned "Error" with the error icon and an OK
// button, owned by `owner` (may be null).
void ShowException(QWidget* owner, const std::exception& error);

// Runs `command`. When it raises an error, the error is shown as
// ShowException does and false is returned; nothing is raised further.
bool RunGuarded(QWidget* owner, const std::function<void()>& command);

} // namespace cadenzo::player
