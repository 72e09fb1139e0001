// The launcher's input script parser on arbitrary text: a located error, or
// events in time order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/input_script.h"

using namespace platform::display;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<TimedEvent> events;
    std::string error;
    if (!parseScript(text, "fuzz.script", events, error)) {
        if (error.empty()) std::abort();  // a failure must say why
        return 0;
    }
    for (std::size_t i = 1; i < events.size(); ++i)
        if (events[i].seconds < events[i - 1].seconds) std::abort();
    keyFromName(text.substr(0, text.find_first_of(" \n")));
    return 0;
}
