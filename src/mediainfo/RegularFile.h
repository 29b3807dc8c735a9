#pragma once
// The readers open a user's file through the one rule every part of the
// program shares (cadenzo/RegularFile.h): never waiting on a FIFO, a socket
// or a device.

#include "cadenzo/RegularFile.h"

namespace cadenzo::mediainfo {

using files::isRegularFile;
using files::openRegularFile;
using files::openRegularFileNonBlocking;

} // namespace cadenzo::mediainfo
