#pragma once
// Messages registered by name, for messages that travel between programs.
// Within one process a name always gets the same number; between processes
// the name itself travels (see AppMessageListener), so the numbers never
// need to agree across processes.

#include "platform/MessageTypes.h"

#include <optional>
#include <string>
#include <string_view>

namespace cadenzo::platform {

// Returns the number registered for `name` (letters compared without regard
// to case), registering it on first use, from kFirstRegisteredMessage up.
// Returns 0 for an empty name or when the range is used up. Any thread.
unsigned registerWindowMessage(std::string_view name);

// The number `name` is registered under, or 0 when it never was. Unlike
// registerWindowMessage this never adds a name, so names that arrive from
// other programs cannot fill the table. Any thread.
unsigned findRegisteredMessage(std::string_view name);

// The name a number was registered under, or nothing for a number that was
// never registered. Any thread.
std::optional<std::string> registeredMessageName(unsigned message);

} // namespace cadenzo::platform
