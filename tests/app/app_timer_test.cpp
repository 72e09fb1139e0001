// The application clock over a controlled clock source: both paths, pausing,
// the elapsed-time origin and the one-time choice of path.
#include "shell/app_timer.h"

#include <gtest/gtest.h>

namespace {

// Runs timer commands against a fake clock whose values the tests set by hand, so expected times
// can be worked out exactly. The fake functions take no context argument and so read the shared
// g_clock, which has to be reset before a test's first command. Fixture tests move time with at()
// and issue commands on their own state with run(), once per clock path. The TimerPath tests call
// RunTimerCommand directly, to count counter reads or to force one path.
struct ControlledClock {
    bool haveCounter = true;
    LONGLONG ticksPerSec = 1000000;
    LONGLONG counter = 0;
    DWORD milliseconds = 0;
    int counterReads = 0;
};
ControlledClock g_clock;

BOOL WINAPI fakeFrequency(LARGE_INTEGER* f) {
    f->QuadPart = g_clock.haveCounter ? g_clock.ticksPerSec : 0;
    return g_clock.haveCounter ? TRUE : FALSE;
}
BOOL WINAPI fakeCounter(LARGE_INTEGER* c) {
    // The count lets a test show that a command left the counter alone.
    ++g_clock.counterReads;
    c->QuadPart = g_clock.counter;
    return TRUE;
}
DWORD WINAPI fakeMilliseconds() { return g_clock.milliseconds; }

const TimerClock kClock = {fakeFrequency, fakeCounter, fakeMilliseconds};

class TimerTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // The clock is global, so the previous test's values would leak in without this reset. It
        // must precede the next line, because it sets haveCounter back to true.
        g_clock = ControlledClock{};
        g_clock.haveCounter = GetParam();
    }
    // Moves the underlying clock to an absolute number of seconds.
    void at(double seconds) {
        // Both sources move together, so one test body serves either path: at(2.25) gives counter
        // 2250000 and 2250 milliseconds. Adding 0.5 below makes the cast round to the nearest
        // millisecond instead of truncating.
        g_clock.counter = (LONGLONG)(seconds * (double)g_clock.ticksPerSec);
        g_clock.milliseconds = (DWORD)(seconds * 1000.0 + 0.5);
    }
    float run(TimerCommand c) { return RunTimerCommand(c, state, kClock); }
    TimerState state;
};

TEST_P(TimerTest, ApplicationTimeStartsAtFirstStartAndSkipsStoppedGaps) {
    at(5.0);
    EXPECT_FLOAT_EQ(run(Start), 0.0f);
    EXPECT_FLOAT_EQ(run(ReadAppTime), 0.0f);
    at(7.0);
    EXPECT_FLOAT_EQ(run(ReadAppTime), 2.0f);
    EXPECT_FLOAT_EQ(run(Stop), 0.0f);
    at(8.0);
    EXPECT_FLOAT_EQ(run(ReadAppTime), 2.0f);
    EXPECT_FLOAT_EQ(run(ReadAbsolute), 8.0f);  // absolute time keeps running while stopped
    run(Start);
    // Of the 3.5 seconds since the first Start, the gap from 7.0 to 8.0 drops out, leaving 2.5.
    at(8.5);
    EXPECT_FLOAT_EQ(run(ReadAppTime), 2.5f);  // the stopped second does not count
}

TEST_P(TimerTest, WhileStoppedElapsedIsExactlyZeroAndAppTimeFrozen) {
    at(1.0);
    run(Start);
    at(3.0);
    run(Stop);
    for (double t : {3.5, 4.0, 10.0}) {
        at(t);
        EXPECT_EQ(run(ReadElapsed), 0.0f);
        EXPECT_FLOAT_EQ(run(ReadAppTime), 2.0f);
    }
}

TEST_P(TimerTest, ElapsedMeasuresFromPreviousReadingStartOrStop) {
    at(2.0);
    run(Start);
    EXPECT_EQ(run(ReadElapsed), 0.0f);  // same instant as the Start
    at(2.25);
    EXPECT_FLOAT_EQ(run(ReadElapsed), 0.25f);
    EXPECT_EQ(run(ReadElapsed), 0.0f);  // two readings of one clock value
    at(3.0);
    run(Start);  // Start on a running clock only moves the elapsed origin
    at(3.5);
    EXPECT_FLOAT_EQ(run(ReadElapsed), 0.5f);
    // The second Start left the application origin at 2.0, so this is 3.5 - 2.0.
    EXPECT_FLOAT_EQ(run(ReadAppTime), 1.5f);
}

TEST_P(TimerTest, SecondStopChangesNothingAndOneStartResumes) {
    at(1.0);
    run(Start);
    at(2.0);
    run(Stop);
    at(3.0);
    run(Stop);
    at(4.0);
    run(Start);
    // The gap runs from the first Stop: 4.0 - 1.0 - 2.0 = 1.0. Had the second Stop moved the stop
    // time to 3.0, this would read 2.0.
    EXPECT_FLOAT_EQ(run(ReadAppTime), 1.0f);
    at(4.5);
    EXPECT_FLOAT_EQ(run(ReadAppTime), 1.5f);
}

TEST_P(TimerTest, BeforeTheFirstStartReadingsAreTheClocksOwnValue) {
    at(42.0);
    EXPECT_FLOAT_EQ(run(ReadAppTime), 42.0f);
    EXPECT_FLOAT_EQ(run(ReadElapsed), 42.0f);
    EXPECT_FLOAT_EQ(run(ReadAbsolute), 42.0f);
}

TEST_P(TimerTest, UnknownCommandReturnsMinusOneAndChangesNothing) {
    at(1.0);
    EXPECT_EQ(run((TimerCommand)5), -1.0f);
    EXPECT_EQ(run((TimerCommand)-1), -1.0f);
    EXPECT_FALSE(state.bCounterProbed);
    run(Start);
    at(2.0);
    EXPECT_EQ(run((TimerCommand)99), -1.0f);
    EXPECT_FLOAT_EQ(run(ReadAppTime), 1.0f);
    // Elapsed still counts from the Start at 1.0, so neither the rejected command nor the
    // ReadAppTime before it moved that origin.
    EXPECT_FLOAT_EQ(run(ReadElapsed), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(CounterAndMillisecondClock, TimerTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Counter" : "MillisecondFallback";
                         });

TEST(TimerPath, StoppedCounterIsNotReadExceptForStartAndAbsolute) {
    g_clock = ControlledClock{};
    g_clock.counter = 5 * g_clock.ticksPerSec;  // a stop time of 0 would read as running
    TimerState state;
    RunTimerCommand(Start, state, kClock);
    RunTimerCommand(Stop, state, kClock);
    // Taken after Start and Stop, so their own counter reads stay out of the comparison.
    int reads = g_clock.counterReads;
    RunTimerCommand(ReadElapsed, state, kClock);
    RunTimerCommand(ReadAppTime, state, kClock);
    EXPECT_EQ(g_clock.counterReads, reads);
    RunTimerCommand(ReadAbsolute, state, kClock);
    EXPECT_EQ(g_clock.counterReads, reads + 1);
}

TEST(TimerPath, ChoiceOfClockIsMadeOnceAtTheFirstCall) {
    g_clock = ControlledClock{};
    g_clock.haveCounter = false;
    g_clock.milliseconds = 3000;
    // At 999 seconds the counter cannot be mistaken for the millisecond clock's 3.
    g_clock.counter = 999 * g_clock.ticksPerSec;
    TimerState state;
    EXPECT_FLOAT_EQ(RunTimerCommand(ReadAbsolute, state, kClock), 3.0f);
    g_clock.haveCounter = true;  // appearing later changes nothing
    EXPECT_FLOAT_EQ(RunTimerCommand(ReadAbsolute, state, kClock), 3.0f);
    EXPECT_EQ(g_clock.counterReads, 0);
}

TEST(TimerPath, MillisecondClockWrapsBackwards) {
    g_clock = ControlledClock{};
    g_clock.haveCounter = false;
    // The largest DWORD, about 4294967 seconds; the count then restarts from 0, and the later 5
    // reads as 0.005 with no correction for the wrap.
    g_clock.milliseconds = 0xFFFFFFFFu;
    TimerState state;
    float before = RunTimerCommand(ReadAbsolute, state, kClock);
    g_clock.milliseconds = 5;
    float after = RunTimerCommand(ReadAbsolute, state, kClock);
    EXPECT_LT(after, before);
    EXPECT_FLOAT_EQ(after, 0.005f);
}

}  // namespace
