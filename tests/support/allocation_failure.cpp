// The replaced global allocation functions behind allocation_failure.h. Every
// form of operator new and delete goes through here, so that libraries' own
// allocations (the standard library's included) are counted and failed too.
#include "tests/support/allocation_failure.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace allocation_failure {
namespace {

// Routes the global operator new forms through allocate(), which asks mayAllocate() for leave
// before it takes memory, and the delete forms through release(). arm() resets the count and sets
// which allocation fails; disarm() ends that and returns the count. The shared state is atomic
// because any thread may allocate, and constant-initialized, so it is ready even for allocations
// made by other static initializers. Pausing and the arming mark are per thread.
std::atomic<bool> armedFlag{false};
std::atomic<std::int64_t> counted{0};
std::atomic<std::int64_t> failAtCount{0};
std::atomic<bool> persistentFlag{false};
std::atomic<bool> injectedFlag{false};
std::atomic<bool> injectedThrowingFlag{false};
std::atomic<std::int64_t> liveCount{0};
// Only the thread that paused stops counting: a worker never pauses.
thread_local bool pausedHere = false;
thread_local bool armingThread = false;
std::atomic<std::int64_t> otherThreadCount{0};

// False when this allocation is the one to fail.
bool mayAllocate(bool throwing) {
    if (!armedFlag.load(std::memory_order_acquire) || pausedHere) return true;
    if (!armingThread) otherThreadCount.fetch_add(1, std::memory_order_relaxed);
    const std::int64_t n = counted.fetch_add(1, std::memory_order_acq_rel) + 1;
    const std::int64_t failAt = failAtCount.load(std::memory_order_acquire);
    // With failAt 3, allocations 1 and 2 pass, 3 fails, and 4 onwards pass unless the failure is
    // persistent. With 0 the count still runs but nothing fails.
    if (failAt == 0 || n < failAt || (n > failAt && !persistentFlag.load(std::memory_order_acquire))) return true;
    if (throwing) injectedThrowingFlag.store(true, std::memory_order_release);
    injectedFlag.store(true, std::memory_order_release);
    return false;
}

void* allocate(std::size_t size, std::size_t alignment, bool throwing) {
    if (!mayAllocate(throwing)) return nullptr;
    // malloc(0) may return null, which the callers here would take for failure, while operator new
    // must give a real pointer for size 0.
    if (size == 0) size = 1;
    void* block = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        block = std::malloc(size);
    } else {
        // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 100
        // bytes at alignment 64 become 163 / 64 * 64 = 128.
        block = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    if (block != nullptr) liveCount.fetch_add(1, std::memory_order_relaxed);
    return block;
}

// free() takes blocks from both malloc and aligned_alloc, so no delete form needs to pass on a
// size or alignment. Null returns early to keep the live count in step with allocate(), which
// counts only real blocks.
void release(void* block) noexcept {
    if (block == nullptr) return;
    liveCount.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

}  // namespace

void arm(std::int64_t failAt, bool persistent) {
    armingThread = true;
    persistentFlag.store(persistent);
    counted.store(0);
    injectedFlag.store(false);
    injectedThrowingFlag.store(false);
    failAtCount.store(failAt);
    // Set last: coming from the disarmed state, mayAllocate() lets everything through uncounted
    // until here, so no other thread counts against half-reset values.
    armedFlag.store(true);
}

// Call it on the thread that called arm(): the arming mark it clears is that thread's own.
std::int64_t disarm() {
    armedFlag.store(false);
    armingThread = false;
    return counted.load();
}

// A flag, not a depth: one resume() ends the pause however many pause() calls came before.
void pause() { pausedHere = true; }
void resume() { pausedHere = false; }

std::int64_t otherThreadAllocations() { return otherThreadCount.load(); }

bool injected() { return injectedFlag.load(); }

bool injectedThrowing() { return injectedThrowingFlag.load(); }

std::int64_t live() { return liveCount.load(); }

}  // namespace allocation_failure

using allocation_failure::allocate;
using allocation_failure::release;

namespace {

void* allocateOrThrow(std::size_t size, std::size_t alignment) {
    void* block = allocate(size, alignment, true);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

constexpr std::size_t kDefault = alignof(std::max_align_t);

}  // namespace

void* operator new(std::size_t size) { return allocateOrThrow(size, kDefault); }
void* operator new[](std::size_t size) { return allocateOrThrow(size, kDefault); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateOrThrow(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) {
    return allocateOrThrow(size, static_cast<std::size_t>(a));
}
// The nothrow forms hand null back instead of throwing, and pass false so that their refusals
// leave injectedThrowing() alone.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, kDefault, false); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, kDefault, false); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(a), false);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(a), false);
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
