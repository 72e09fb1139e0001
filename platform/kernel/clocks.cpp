// The performance counter, the millisecond tick counts and Sleep. All read
// CLOCK_MONOTONIC so that a program mixing QueryPerformanceCounter with
// timeGetTime sees one time line.
#include <mmsystem.h>
#include <winbase.h>

#include <sched.h>
#include <time.h>

#include <cerrno>
#include <cstdint>

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

std::int64_t monotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

// Milliseconds since the system started, wrapping at 2^32 as the platform's tick count does.
DWORD tickCount() { return static_cast<DWORD>(static_cast<std::uint64_t>(monotonicNanoseconds() / 1'000'000)); }

}  // namespace

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
    if (lpPerformanceCount == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    lpPerformanceCount->QuadPart = monotonicNanoseconds();
    return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
    if (lpFrequency == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    lpFrequency->QuadPart = kNanosecondsPerSecond;
    return TRUE;
}

DWORD WINAPI GetTickCount(void) { return tickCount(); }

DWORD WINAPI timeGetTime(void) { return tickCount(); }

void WINAPI Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == 0) {
        // The platform gives up the rest of the time slice; no clock time is promised.
        ::sched_yield();
        return;
    }
    timespec remaining{static_cast<time_t>(dwMilliseconds / 1000),
                       static_cast<long>(dwMilliseconds % 1000) * 1'000'000L};
    // INFINITE is just the longest sleep here: some 49 days.
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}
