// The shell's report of failures to the user: a message box worded by status
// and kind; a fatal report closes the program, and only the first is shown.
#include "shell/app_shell.h"

#include <stdio.h>

// Looks a status up in a fixed table, appends an ending chosen by the kind, shows the result in a
// modal box and hands the same status back, so callers can return the call directly. A fatal
// report then sends WM_CLOSE to the main window, and the whole shutdown runs before ReportError
// returns. This flag is shared by the process and is not cleared here, which keeps failures met
// during that shutdown silent.
bool bFatalShown = FALSE;

namespace {

struct StatusText {
    HRESULT status;
    const char* text;
};

const StatusText kStatusTexts[] = {
    {SHELLERR_NO_DIRECT3D,
     "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is correctly "
     "installed on your\nsystem.  Also make sure that this program\nwas compiled with header files that "
     "match\nthe installed DirectX DLLs."},
    {SHELLERR_NO_COMPATIBLE_DEVICE, "Could not find any compatible Direct3D\ndevices."},
    {SHELLERR_LEFTOVER_REFERENCES,
     "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up)."},
    {SHELLERR_RESET_FAILED, "Could not reset the Direct3D device."},
    {SHELLERR_NULL_REFERENCE_DEVICE,
     "Warning: Nothing will be rendered.\nThe reference rendering device was selected, but your\ncomputer only "
     "has a reduced-functionality reference device\ninstalled.  Install the graphics SDK to get the full\n"
     "reference device.\n"},
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "Could not load required media."},
    {E_OUTOFMEMORY, "Not enough memory."},
    {D3DERR_OUTOFVIDEOMEMORY, "Not enough video memory."},
};

const char* const kGenericText = "Generic application error. Enable\ndebug output for detailed information.";
const char* const kFatalSuffix = "\n\nThis sample will now exit.";
const char* const kReferenceSuffix =
    "\n\nSwitching to the reference rasterizer,\na software device that implements the entire\nDirect3D "
    "feature set, but runs very slowly.";

}  // namespace

HRESULT CAppShell::ReportError(HRESULT status, ErrorKind kind) {
    // After a fatal message nothing more is shown, whatever the kind.
    if (bFatalShown) return status;

    char strMsg[512];
    const char* pszText = kGenericText;
    for (const StatusText& entry : kStatusTexts) {
        // The first match wins; a status missing from the table keeps the generic text.
        if (entry.status == status) {
            pszText = entry.text;
            break;
        }
    }
    lstrcpynA(strMsg, pszText, (int)sizeof(strMsg));

    if (kind == Fatal) {
        // Set before the box opens, because its message loop still serves the main window and a
        // fatal failure there would otherwise open a second box.
        bFatalShown = TRUE;
        // The ending goes over the old terminator, within the room left: after "Not enough
        // memory." it starts at index 18 with a limit of 494.
        lstrcpynA(strMsg + lstrlenA(strMsg), kFatalSuffix, (int)sizeof(strMsg) - lstrlenA(strMsg));
        MessageBoxA(NULL, strMsg, pszTitle, MB_ICONERROR);
        if (hMainWnd != NULL) SendMessageA(hMainWnd, WM_CLOSE, 0, 0);
    } else if (kind == FellBackToReference) {
        lstrcpynA(strMsg + lstrlenA(strMsg), kReferenceSuffix, (int)sizeof(strMsg) - lstrlenA(strMsg));
        MessageBoxA(NULL, strMsg, pszTitle, MB_ICONWARNING);
    } else {
        MessageBoxA(NULL, strMsg, pszTitle, MB_ICONWARNING);
    }
    return status;
}
