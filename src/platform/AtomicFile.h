#pragma once
// Replacing a small file as a whole: the settings file, the stored playlist
// and the user's playlist files must never be left half written, whatever
// happens to the process while it writes.
//
// Everything here is plain POSIX and may run on any thread.

#include <string>
#include <string_view>

namespace cadenzo::platform {

// Replaces the file at `path` with `bytes`. The bytes go to a new temporary
// file in the same folder, are flushed to the disk, and the temporary file is
// then renamed over `path`, so that at every moment `path` holds either its
// old content or the new one, never part of either. A new file gets mode 0644
// (less the umask); an existing file keeps its mode. Returns false when any
// step fails: the old file is then untouched and the temporary file removed.
bool replaceFileContents(const std::string& path, std::string_view bytes);

} // namespace cadenzo::platform
