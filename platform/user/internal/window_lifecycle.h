// State kept by window creation across calls: which window is the display's
// main window.
#pragma once

namespace platform::user {

void resetLifecycleState();

}  // namespace platform::user
