// Allocation-failure injection for the out-of-memory tests: this binary's
// operator new counts every allocation and can be made to fail the n-th one
// after arming, so a test walks a failure through every allocation of a call.
#pragma once

#include <cstdint>

namespace allocation_failure {

// Counts allocations from now on and fails the n-th (1-based; 0 fails none).
void arm(std::int64_t failAt);
// Stops counting and failing; returns how many allocations were made armed.
std::int64_t disarm();
// Whether the armed allocation was failed since the last arm().
bool injected();
// Allocations made and not yet freed, over the whole process.
std::int64_t live();

// Arms for the lifetime of a scope.
class Armed {
public:
    explicit Armed(std::int64_t failAt) { arm(failAt); }
    ~Armed() { disarm(); }
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
};

}  // namespace allocation_failure
