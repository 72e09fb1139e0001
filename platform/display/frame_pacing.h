// When the next frame may be shown on a display that refreshes `periodNs`
// apart: at the first refresh after the last one shown, or at once when
// the program has fallen a whole period or more behind (no catching up).
#pragma once

#include <cstdint>

namespace platform::display {

inline std::int64_t nextRefresh(std::int64_t lastShownNs, std::int64_t nowNs, std::int64_t periodNs) {
    if (periodNs <= 0 || lastShownNs <= 0) return nowNs;
    const std::int64_t due = lastShownNs + periodNs;
    return nowNs >= due ? nowNs : due;
}

}  // namespace platform::display
