// The edge between the platform's C++ inside and its COM-style and C entry
// points: storage that cannot be had inside becomes the caller's
// out-of-memory status and a debug line, never an exception across the call.
// Used once per entry point, around the whole body, so no hot loop carries it.
#pragma once

#include <windows.h>

#include <new>
#include <stdexcept>

namespace platform::kernel {

// Writes "<function>: out of memory" (or "<function>: <subject>: out of
// memory", a file name say) to the debug output without allocating.
void reportOutOfMemory(const char* function, const char* subject = nullptr) noexcept;

// Runs `body`; a failed allocation inside it returns `outOfMemory` instead.
// The body must leave its objects whole when an allocation fails (RAII or an
// explicit undo), so that nothing is half made.
template <typename Result, typename Body>
Result guardResult(const char* function, Result outOfMemory, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
        // A size beyond what a container can hold is the same shortage.
    }
    reportOutOfMemory(function);
    return outOfMemory;
}

// The usual case: a call that answers with an HRESULT.
template <typename Body>
HRESULT guardCall(const char* function, HRESULT outOfMemory, Body&& body) noexcept {
    return guardResult<HRESULT>(function, outOfMemory, static_cast<Body&&>(body));
}

template <typename Body>
HRESULT guardCall(const char* function, Body&& body) noexcept {
    return guardCall(function, E_OUTOFMEMORY, static_cast<Body&&>(body));
}

}  // namespace platform::kernel
