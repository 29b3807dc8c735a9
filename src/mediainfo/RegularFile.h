#pragma once
// Opening a user's file without ever waiting on it.
//
// A path in a playlist, a drop or a folder may name a FIFO, a socket or a
// device. A plain open() of a FIFO waits for a writer forever, and reading a
// device may never end, so every place that opens or lists a user's files
// goes through these: they refuse anything but a regular file at once.
// Plain C++ and POSIX; shared by the readers, the engine and the program.

#include <cstdint>
#include <string>

namespace cadenzo::mediainfo {

// Opens `path` read-only and close-on-exec without blocking (O_NONBLOCK, so
// a FIFO with no writer cannot hold the open), checks with fstat that it is a
// regular file, then puts the descriptor back in blocking mode. Returns the
// descriptor, or -1 when the path cannot be opened or is not a regular file
// (errno then says why: EISDIR for a folder, ENXIO for other special files).
// `size`, when given, receives the file's size.
int openRegularFile(const std::string& path, int64_t* size = nullptr);

// True when `path` (following symbolic links) is a regular file. Only stats
// the path, so it never blocks on a FIFO or a device.
bool isRegularFile(const std::string& path);

} // namespace cadenzo::mediainfo
