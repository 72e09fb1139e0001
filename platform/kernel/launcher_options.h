// The launcher's command-line options: what the process entry reads from argv
// before the program starts (display backend, run limits, captures, scripted
// input). The program itself never sees them; it gets what follows "--".
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/display/display.h"

namespace platform::kernel {

struct LauncherOptions {
    platform::display::LaunchSettings settings;
    bool showHelp = false;
    std::string commandLine;  // the arguments after a lone "--", quoted where needed
};

// Parses the arguments that follow the program name. Returns false with a
// message in `error` ("unknown option '--foo'; see --help") on bad input.
// --help stops parsing: whatever follows it is not looked at.
bool parseLauncherOptions(std::span<const std::string_view> args, LauncherOptions& options, std::string& error);

// The text --help prints.
std::string launcherUsage(std::string_view programName);

}  // namespace platform::kernel
