// Timed input for the virtual display, read from the launcher's --script file:
// one action per line ("1.5 key alt+Return", "2 resize 800 600"), turned into
// backend events addressed to the focused window (window 0).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/display_backend.h"

namespace platform::display {

struct TimedEvent {
    double seconds = 0;  // from the start of the display
    Event event;
};

// How long a "key" or "click" action holds its key or button down.
inline constexpr double kPressSeconds = 0.05;

// Parses a whole script. `fileName` locates errors as "file(line): message".
// Events come out sorted by time; equal times keep the script's order.
bool parseScript(std::string_view text, std::string_view fileName, std::vector<TimedEvent>& events, std::string& error);

// Reads and parses a script file.
bool loadScript(const std::string& path, std::vector<TimedEvent>& events, std::string& error);

// The virtual-key code for a key name of the script ("Esc", "F5", "Q"), any case.
std::optional<int> keyFromName(std::string_view name);

}  // namespace platform::display
