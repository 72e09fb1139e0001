// Turns display events into the platform's messages and window state.
#pragma once

#include "platform/display/display_backend.h"

namespace platform::user {

// Translates every event the display has ready, without waiting.
void pumpBackendEvents();
void translateEvent(const display::Event& event);

}  // namespace platform::user
