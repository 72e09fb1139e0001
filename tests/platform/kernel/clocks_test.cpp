// The performance counter, the tick counts and Sleep: one monotonic time line.
#include <mmsystem.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Reads the performance counter as the reference clock against which the tick counts and Sleep are
// checked. The counter is in nanoseconds and the tick counts in milliseconds, so the tests convert
// by a million. Comparisons allow equality, because two readings in a row may fall on the same
// value.
std::int64_t counter() {
    LARGE_INTEGER value{};
    EXPECT_TRUE(QueryPerformanceCounter(&value));
    return value.QuadPart;
}

TEST(ClocksTest, CounterRunsInNanoseconds) {
    LARGE_INTEGER frequency{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency.QuadPart, 1'000'000'000);
    const std::int64_t first = counter();
    EXPECT_GE(counter(), first);
    EXPECT_GT(first, 0);
}

TEST(ClocksTest, NullArgumentsFail) {
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
    EXPECT_FALSE(QueryPerformanceFrequency(nullptr));
}

TEST(ClocksTest, TickCountsShareTheCountersTimeLine) {
    // Read in order, each tick count is between the counter's milliseconds around it.
    const DWORD before = GetTickCount();
    // Cutting to 32 bits makes the milliseconds wrap just as the tick counts do.
    const auto fromCounter = static_cast<DWORD>(static_cast<std::uint64_t>(counter() / 1'000'000));
    const DWORD after = timeGetTime();
    // Differences are taken in unsigned 32-bit arithmetic, so the order holds across a wrap: from
    // 0xFFFFFFFE to 3 is 5.
    EXPECT_LE(static_cast<DWORD>(fromCounter - before), static_cast<DWORD>(after - before));
    EXPECT_LE(static_cast<DWORD>(after - fromCounter), static_cast<DWORD>(after - before));
}

TEST(ClocksTest, SleepWaitsAtLeastTheTimeAsked) {
    const std::int64_t start = counter();
    const DWORD startTicks = timeGetTime();
    Sleep(20);
    EXPECT_GE(counter() - start, 20'000'000);
    EXPECT_GE(static_cast<DWORD>(timeGetTime() - startTicks), 20u);
    const std::int64_t beforeYield = counter();
    Sleep(0);
    EXPECT_GE(counter(), beforeYield);
}

}  // namespace
