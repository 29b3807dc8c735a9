// Included by every engine source instead of CadenzoEngine.h: the API names are
// the only symbols the engine exports (everything else is built with hidden
// visibility), so the declarations get the export attribute here.
#pragma once

#define CADENZO_ENGINE_API __attribute__((visibility("default")))
#include "CadenzoEngine.h"

// Hooks shared with the WMA add-on, which links to the engine. Not part of the
// public header: only the add-on calls them.
#define CADENZO_ENGINE_INTERNAL __attribute__((visibility("default")))
