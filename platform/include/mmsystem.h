// Multimedia timer: milliseconds since the system started.
#pragma once

#include "windef.h"

DWORD WINAPI timeGetTime(void);
