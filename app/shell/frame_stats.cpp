// The frame statistics line: the frame rate, measured over a little more than
// a second, the back-buffer size and the formats and multisampling in force.
// It is rebuilt at most once a second and keeps its text in between.
#include "shell/app_shell.h"
#include "shell/frame_stats.h"

#include <stdio.h>

#include "devices/enumeration_names.h"

float fLastStatsTime = 0.0f;
DWORD dwStatsFrames = 0;

namespace {

// Indexed by multisample type; types outside the table add nothing.
const char* const kMultisampleSuffixes[] = {
    "",
    " (Nonmaskable Multisample)",
    " (2x Multisample)",
    " (3x Multisample)",
    " (4x Multisample)",
    " (5x Multisample)",
    " (6x Multisample)",
    " (7x Multisample)",
    " (8x Multisample)",
    " (9x Multisample)",
    " (10x Multisample)",
    " (11x Multisample)",
    " (12x Multisample)",
    " (13x Multisample)",
    " (14x Multisample)",
    " (15x Multisample)",
    " (16x Multisample)",
};

const char* MultisampleSuffix(D3DMULTISAMPLE_TYPE msType) {
    DWORD dwIndex = (DWORD)msType;
    if (dwIndex >= sizeof(kMultisampleSuffixes) / sizeof(kMultisampleSuffixes[0])) return "";
    return kMultisampleSuffixes[dwIndex];
}

}  // namespace

void CAppShell::UpdateFrameStats() {
    float t = AppTimer(ReadAbsolute);
    ++dwStatsFrames;

    // The first frame of the process measures against time 0, that is over the
    // whole uptime of the system: its line shows a rate near 0 for a second.
    if (t - fLastStatsTime <= 1.0f) return;

    fFrameRate = (float)dwStatsFrames / (t - fLastStatsTime);
    fLastStatsTime = t;
    dwStatsFrames = 0;

    D3DDISPLAYMODE mode;
    devSettings.CurrentDisplayMode(&mode);

    char strFmt[100];
    if (mode.Format == backBufferDesc.Format) {
        lstrcpynA(strFmt, FormatName(mode.Format, FALSE), (int)sizeof(strFmt));
    } else {
        snprintf(strFmt, sizeof(strFmt), "backbuf %s, adapter %s", FormatName(backBufferDesc.Format, FALSE),
                 FormatName(mode.Format, FALSE));
    }
    strFmt[sizeof(strFmt) - 1] = '\0';

    char strDepthFmt[100];
    if (devEnum.needsDepthBuffer) {
        snprintf(strDepthFmt, sizeof(strDepthFmt), " (%s)", FormatName(devSettings.CurrentDepthStencilFormat(), FALSE));
        strDepthFmt[sizeof(strDepthFmt) - 1] = '\0';
    } else {
        strDepthFmt[0] = '\0';
    }

    // A long description is cut: the line holds at most 89 characters (and is
    // left empty should the formatting itself fail).
    int cchLine =
        snprintf(szStatsLine, sizeof(szStatsLine), "%.02f fps (%dx%d), %s%s%s", fFrameRate, (int)backBufferDesc.Width,
                 (int)backBufferDesc.Height, strFmt, strDepthFmt, MultisampleSuffix(devSettings.CurrentMSType()));
    if (cchLine < 0) szStatsLine[0] = '\0';
    szStatsLine[sizeof(szStatsLine) - 1] = '\0';
}
