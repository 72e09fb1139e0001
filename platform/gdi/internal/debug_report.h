// The one line a wrong GDI call leaves on the platform's debug output.
#pragma once

namespace platform::gdi {

// Writes "<function>: <problem>" through OutputDebugStringA.
void reportBadCall(const char* function, const char* problem);

}  // namespace platform::gdi
