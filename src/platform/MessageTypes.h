#pragma once
// The vocabulary of window messages shared by every part of the program:
// pointer-sized parameters (so an address fits in either), the handle that
// names a message window, and the numbering of messages.

#include <cstdint>

namespace cadenzo::platform {

using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// Names a message window (never reused within a process, so a stale handle
// stays stale) or a program found by its title; 0 is "none".
using WindowHandle = std::uintptr_t;

// The desktop's query before log-off or shutdown. A window that answers 0
// asks for the session end to be held up.
inline constexpr unsigned kWmQueryEndSession = 17;

// The program's own messages are numbered from here.
inline constexpr unsigned kWmUser = 1024;

// Messages registered by name are numbered from here up to 0xFFFF.
inline constexpr unsigned kFirstRegisteredMessage = 0xC000;
inline constexpr unsigned kLastRegisteredMessage = 0xFFFF;

} // namespace cadenzo::platform
