// The initial device choice from the enumeration. Not written yet: nothing is
// chosen, so start-up reports that no compatible device was found.
#include "shell/app_shell.h"

HRESULT CAppShell::PickStartupDevice() {
    OutputDebugStringA("CAppShell::PickStartupDevice: the initial device choice is not available in this build");
    return SHELLERR_NO_COMPATIBLE_DEVICE;
}

bool CAppShell::FindWindowedChoice(bool, bool) { return FALSE; }

bool CAppShell::FindFullscreenChoice(bool, bool) { return FALSE; }
