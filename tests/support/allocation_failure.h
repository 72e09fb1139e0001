// Allocation-failure injection for the out-of-memory tests: this binary's
// operator new counts every allocation and can be made to fail the n-th one
// after arming, so a test walks a failure through every allocation of a call.
#pragma once

#include <cstdint>

namespace allocation_failure {

// Counts allocations from now on and fails the n-th (1-based; 0 fails none),
// or, `persistent`, the n-th and every one after it: memory that runs out
// and stays out, so that even reporting the failure gets nothing more.
void arm(std::int64_t failAt, bool persistent = false);
// Stops counting and failing; returns how many allocations were made armed.
std::int64_t disarm();
// Whether the armed allocation was failed since the last arm().
bool injected();
// Whether a refused allocation was one that throws on failure; a nothrow one
// (std::stable_sort's buffer, say) may be answered by a slower way round.
bool injectedThrowing();
// Allocations counted while armed that another thread than the arming one
// made (the engine's workers): none may be, a worker cannot report a failure.
std::int64_t otherThreadAllocations();
// Allocations made and not yet freed, over the whole process.
std::int64_t live();

// Stops and restarts counting without forgetting the count: for set-up
// inside an armed run that is not what the run is about.
void pause();
void resume();

class Paused {
public:
    Paused() { pause(); }
    ~Paused() { resume(); }
    Paused(const Paused&) = delete;
    Paused& operator=(const Paused&) = delete;
};

// Arms for the lifetime of a scope.
class Armed {
public:
    explicit Armed(std::int64_t failAt, bool persistent = false) { arm(failAt, persistent); }
    ~Armed() { disarm(); }
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
};

}  // namespace allocation_failure
