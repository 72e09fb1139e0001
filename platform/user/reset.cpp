// resetForTests (see reset.h).
#include "platform/user/reset.h"

#include "platform/user/internal/dialog.h"
#include "platform/user/internal/thread_state.h"
#include "platform/user/internal/user_objects.h"
#include "platform/user/internal/window.h"
#include "platform/user/internal/window_class.h"
#include "platform/user/internal/window_lifecycle.h"
#include "platform/user/resource_table.h"

namespace platform::user {

// Clears controls and windows before the classes they came from, then the remaining state. Static
// control fonts are kept per thread, so only the calling thread's go, and pointers obtained from
// findResource must not be used afterwards.
void resetForTests() {
    clearDialogState();
    clearStaticState();
    clearButtonState();
    clearComboState();
    clearWindows();
    clearClasses();
    resetThreadState();
    resetLifecycleState();
    resetCursorState();
    clearMenus();
    clearAcceleratorTables();
    clearLoadedImages();
    clearResources();
    resetMessageBoxState();
}

}  // namespace platform::user
