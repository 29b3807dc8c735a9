#pragma once
// Reading a small file whole without ever waiting on what is not a file: a
// pipe, a socket or a device named where a settings or playlist file belongs
// is refused at once instead of blocking the program (it opens through
// cadenzo/RegularFile.h, the rule every part of the program shares).
//
// Plain POSIX; any thread.

#include <functional>
#include <optional>
#include <string>

namespace cadenzo::platform {

// The whole content of the regular file at `path`, or nothing when it is
// missing, unreadable or not a regular file. `error`, when given, receives
// the reason: ENOENT for a missing file, EINVAL for something that is not a
// regular file, another errno value for a failed open or read; 0 on success.
// The file is read a piece of at most a megabyte at a time, and
// `betweenPieces`, when given, is called after each piece: a caller on the
// UI thread serves its windows there while a long file comes into memory
// the process has not touched before.
std::optional<std::string> readRegularFile(const std::string& path, int* error = nullptr,
                                           const std::function<void()>& betweenPieces = {});

} // namespace cadenzo::platform
