// InitCommonControls: the controls the program uses are always registered,
// so there is nothing to do.
#include <commctrl.h>

void WINAPI InitCommonControls(void) {}
