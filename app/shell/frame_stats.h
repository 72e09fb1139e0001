// The counters of the frame statistics. They belong to the process, as the
// pause count does: the measurement runs from program start, whatever shell
// object draws the frames.
#pragma once

#include <windows.h>

// Absolute time of the last rebuild of the statistics line.
extern float fLastStatsTime;
// Frames drawn since then.
extern DWORD dwStatsFrames;
