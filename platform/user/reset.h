// Puts the module back as a fresh process has it, for tests: every window
// and class goes (without messages to their procedures), with the queue, the
// quit request, key tables, focus, menus, accelerators, loaded images,
// resources and the message box observer. The brush colour hook stays.
// The display is not touched; tests reset it on their own.
#pragma once

namespace platform::user {

void resetForTests();

}  // namespace platform::user
