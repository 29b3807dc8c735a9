// Opening a user's file without ever waiting on it.
//
// A path in a playlist, a drop, a folder or where a settings file belongs
// may name a FIFO, a socket or a device. A plain open() of a FIFO waits for
// a writer forever, and reading a device may never end, so every place that
// opens a user's file goes through this: anything but a regular file is
// refused at once. Any thread.
#pragma once

#include <cstdint>
#include <string>

namespace cadenzo::files {

// Opens `path` read-only and close-on-exec without blocking (O_NONBLOCK, so
// a FIFO with no writer cannot hold the open), checks with fstat that it is a
// regular file, then puts the descriptor back in blocking mode. Returns the
// descriptor, or -1 when the path cannot be opened or is not a regular file
// (errno then says why: EISDIR for a folder, ENXIO for other special files).
// `size`, when given, receives the file's size. The caller closes it.
int openRegularFile(const std::string& path, int64_t* size = nullptr);

// As openRegularFile, but the descriptor is left in non-blocking mode, which
// saves the two system calls that take the flag off. For callers that only
// read the file: reads of a regular file block on the disk whether or not the
// flag is set, so they behave the same; a caller still treats EAGAIN from a
// read as a cue to clear the flag and read again, in case a file system does
// honour it.
int openRegularFileNonBlocking(const std::string& path, int64_t* size = nullptr);

// True when `path` (following symbolic links) is a regular file. Only stats
// the path, so it never blocks on a FIFO or a device.
bool isRegularFile(const std::string& path);

} // namespace cadenzo::files
