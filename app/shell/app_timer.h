// The program's one clock: application time that stands still while paused,
// the time between frames, and absolute time. AppTimer keeps its state for
// the whole process; RunTimerCommand is the same clock over a given state and
// clock source, so that it can be driven by a controlled clock.
#pragma once

#include <windows.h>

enum TimerCommand {
    Start,
    Stop,
    ReadAbsolute,
    ReadAppTime,
    ReadElapsed,
};

struct TimerState {
    bool bCounterProbed = false;
    bool bHaveCounter = false;
    LONGLONG qwTicksPerSec = 0;
    bool bTimerHalted = true;
    LONGLONG qwBase = 0;
    LONGLONG qwPausedAt = 0;
    LONGLONG qwLastRead = 0;
    double dBase = 0.0;
    double dPausedAt = 0.0;
    double dLastRead = 0.0;
};

struct TimerClock {
    BOOL(WINAPI* queryFrequency)(LARGE_INTEGER*);
    BOOL(WINAPI* queryCounter)(LARGE_INTEGER*);
    DWORD(WINAPI* millisecondClock)();
};

float RunTimerCommand(TimerCommand command, TimerState& state, const TimerClock& clock);

float AppTimer(TimerCommand command);
