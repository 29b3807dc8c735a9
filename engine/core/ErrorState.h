// The calling thread's error code, set by every API call.
#pragma once

namespace cadenzo::engine {

void setError(int code);
int lastError();

// Sets `code` and hands back `value`, so a failing call reads
// `return fail(BASS_ERROR_HANDLE, 0);`.
template <typename T> T fail(int code, T value) {
    setError(code);
    return value;
}

// Sets BASS_OK and hands back `value`.
template <typename T> T succeed(T value) {
    setError(0);
    return value;
}

} // namespace cadenzo::engine
