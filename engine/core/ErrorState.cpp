/*
 * Gives each thread its own last error code, starting at 0.
 */
#include "core/ErrorState.h"

namespace cadenzo::engine {

namespace {
thread_local int tlsError = 0;
}

void setError(int code) {
    tlsError = code;
}
int lastError() {
    return tlsError;
}

} // namespace cadenzo::engine
