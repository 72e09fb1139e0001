// The program's clock: the high-resolution counter when the system has one,
// else the millisecond clock, chosen at the first call for the whole process.
#include "shell/app_timer.h"

#include <mmsystem.h>

float RunTimerCommand(TimerCommand command, TimerState& state, const TimerClock& clock) {
    if (command != Start && command != Stop && command != ReadAbsolute && command != ReadAppTime &&
        command != ReadElapsed)
        return -1.0f;

    // Probed once per state: the two clocks keep separate fields in different units, ticks and
    // seconds, so a later change of source would lose the base.
    if (!state.bCounterProbed) {
        state.bCounterProbed = true;
        LARGE_INTEGER frequency;
        frequency.QuadPart = 0;
        state.bHaveCounter = clock.queryFrequency(&frequency) != 0;
        state.qwTicksPerSec = frequency.QuadPart;
    }

    // While stopped every reading but the absolute one sees the frozen stop moment.
    const bool bLiveReading = command == Start || command == ReadAbsolute;

    if (state.bHaveCounter) {
        LONGLONG now;
        // Zero stands for no stop moment, so in a new state readings are live even though
        // bTimerHalted is set.
        if (state.qwPausedAt != 0 && !bLiveReading) {
            now = state.qwPausedAt;
        } else {
            LARGE_INTEGER qwTime;
            qwTime.QuadPart = 0;
            clock.queryCounter(&qwTime);
            now = qwTime.QuadPart;
        }
        const double dTicksPerSec = (double)state.qwTicksPerSec;
        switch (command) {
        case ReadElapsed: {
            double r = (double)(now - state.qwLastRead) / dTicksPerSec;
            state.qwLastRead = now;
            return (float)r;
        }
        // The narrowing to float comes last, as a float could not hold a large counter value
        // exactly.
        case ReadAppTime: return (float)((double)(now - state.qwBase) / dTicksPerSec);
        case Start:
            // Moves the base by the length of the pause. With base 200, stopped at 1000 and
            // started at 1600, the base becomes 800 and application time resumes at 800 ticks. In
            // a new state the base becomes now, so time begins at 0.
            if (state.bTimerHalted) state.qwBase += now - state.qwPausedAt;
            state.qwPausedAt = 0;
            state.qwLastRead = now;
            state.bTimerHalted = false;
            return 0.0f;
        case Stop:
            // A repeated Stop keeps the first stop moment. Setting qwLastRead to it makes
            // ReadElapsed give 0 while stopped.
            if (!state.bTimerHalted) {
                state.qwPausedAt = now;
                state.qwLastRead = now;
                state.bTimerHalted = true;
            }
            return 0.0f;
        case ReadAbsolute: return (float)((double)now / dTicksPerSec);
        }
        return -1.0f;
    }

    double now;
    if (state.dPausedAt != 0.0 && !bLiveReading)
        now = state.dPausedAt;
    else
        now = (double)clock.millisecondClock() * 0.001;
    switch (command) {
    case ReadElapsed: {
        double r = now - state.dLastRead;
        state.dLastRead = now;
        return (float)r;
    }
    case ReadAppTime: return (float)(now - state.dBase);
    case Start:
        // The test matters: dPausedAt is 0 while running, so a second Start would otherwise add
        // the whole clock reading to the base.
        if (state.bTimerHalted) state.dBase += now - state.dPausedAt;
        state.dPausedAt = 0.0;
        state.dLastRead = now;
        state.bTimerHalted = false;
        return 0.0f;
    case Stop:
        if (!state.bTimerHalted) {
            state.dPausedAt = now;
            state.dLastRead = now;
            state.bTimerHalted = true;
        }
        return 0.0f;
    case ReadAbsolute: return (float)now;
    }
    return -1.0f;
}

float AppTimer(TimerCommand command) {
    // Static, so all callers share one base and one interval mark.
    static TimerState state;
    static const TimerClock systemClock = {QueryPerformanceFrequency, QueryPerformanceCounter, timeGetTime};
    return RunTimerCommand(command, state, systemClock);
}
