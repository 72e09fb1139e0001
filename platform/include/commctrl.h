// Common controls. The controls the program uses are always registered;
// the call remains for programs that make it.
#pragma once

#include "windef.h"

void WINAPI InitCommonControls(void);
