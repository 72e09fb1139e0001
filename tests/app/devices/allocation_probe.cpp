// The replaced global allocation functions behind AllocationProbe. The
// throwing forms only forward to malloc and free; the nothrow forms also do
// the counting, tracking and failing while a probe is alive.
#include "allocation_probe.h"

#include <cstdlib>
#include <new>

namespace {

constexpr int kMaxTracked = 1 << 16;

// A static object with a fixed array, so the bookkeeping never calls the allocation functions it
// serves. The first liveCount entries of live are the tracked blocks not yet freed.
struct ProbeState {
    bool active = false;
    int attempts = 0;
    int failAt = 0;  // attempt number that fails; 0 for none
    std::size_t lastSize = 0;
    int liveCount = 0;
    void* live[kMaxTracked];
};

ProbeState g_probe;

// malloc(0) may return null, which would look like a failed allocation, so an empty request gets
// one byte.
void* rawAllocate(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

void* nothrowAllocate(std::size_t size) {
    if (!g_probe.active) return rawAllocate(size);
    g_probe.attempts++;
    g_probe.lastSize = size;
    // attempts is at least 1 here, so a failAt of 0 never matches. A failing attempt still counts,
    // and the ones after it succeed again.
    if (g_probe.attempts == g_probe.failAt) return nullptr;
    void* block = rawAllocate(size);
    if (block) {
        // Dropping the block instead would make LiveBlocks wrong without a sign.
        if (g_probe.liveCount == kMaxTracked) std::abort();
        g_probe.live[g_probe.liveCount++] = block;
    }
    return block;
}

void* throwingAllocate(std::size_t size) {
    void* block = rawAllocate(size);
    if (!block) throw std::bad_alloc();
    return block;
}

// A delete cannot tell which form of new made its block, so all of them search the list. A block
// that is not there, such as one from a throwing new, is just freed.
void release(void* block) {
    if (!block) return;
    // Newest first: blocks are mostly freed in reverse order of allocation.
    for (int i = g_probe.liveCount - 1; i >= 0; i--) {
        if (g_probe.live[i] == block) {
            // The last entry fills the gap: freeing A from A, B, C leaves C, B.
            g_probe.live[i] = g_probe.live[--g_probe.liveCount];
            break;
        }
    }
    std::free(block);
}

}  // namespace

// The state is global, so a second probe alive at the same time would reset the first one's
// counts; it aborts instead.
AllocationProbe::AllocationProbe() {
    if (g_probe.active) std::abort();
    g_probe.active = true;
    g_probe.attempts = 0;
    g_probe.failAt = 0;
    g_probe.lastSize = 0;
    g_probe.liveCount = 0;
}

AllocationProbe::~AllocationProbe() {
    g_probe.active = false;
    g_probe.failAt = 0;
    // Blocks still alive are forgotten, not freed; a later delete frees them as untracked ones.
    g_probe.liveCount = 0;
}

// Counts from now: after 3 attempts, FailAllocation(2) sets failAt to 5. Zero or less cancels a
// planned failure.
void AllocationProbe::FailAllocation(int n) { g_probe.failAt = (n > 0) ? g_probe.attempts + n : 0; }
int AllocationProbe::Allocations() const { return g_probe.attempts; }
std::size_t AllocationProbe::LastSize() const { return g_probe.lastSize; }
int AllocationProbe::LiveBlocks() const { return g_probe.liveCount; }

void* operator new(std::size_t size) { return throwingAllocate(size); }
void* operator new[](std::size_t size) { return throwingAllocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return nothrowAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return nothrowAllocate(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
// The language calls the nothrow forms of delete itself when a constructor throws after a nothrow
// new.
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
