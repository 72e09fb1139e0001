// Adapter identifiers and monitor handles. Nothing here depends on the
// display backend: every adapter is the same software engine.
#include "platform/d3d9/adapter_identity.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/d3d9/engine_profile.h"

namespace platform::d3d9 {
namespace {

// One engine, one identity: programs that remember the device by this GUID
// find it again on every run and every adapter.
constexpr GUID kEngineGuid = {0x3f1c5a20, 0x6b1e, 0x4d2a, {0x9a, 0x55, 'w', 'i', 'n', 'l', 'a', 'y'}};

// Driver version 1.0.0.0 in the platform's packing: product and version in
// the high part, sub-version and build in the low part.
constexpr LONG kDriverVersionHigh = 0x00010000;
constexpr DWORD kDriverVersionLow = 0x00000000;

// Monitor handles are never dereferenced; they only need to be distinct per
// adapter, stable and far from any real address.
constexpr std::uintptr_t kMonitorHandleBase = 0x4d4f0000;

template <std::size_t N>
void copyText(char (&destination)[N], const std::string& text) {
    std::snprintf(destination, N, "%s", text.c_str());
}

}  // namespace

std::string adapterDescription() {
    const EngineProfile fast = engineProfile(D3DDEVTYPE_HAL);
    std::string description = "Software rasterizer (" + std::to_string(fast.threadCount);
    description += fast.threadCount == 1 ? " thread, " : " threads, ";
    description += vectorExtensionName();
    description += ")";
    return description;
}

D3DADAPTER_IDENTIFIER9 adapterIdentifier(UINT adapter) {
    D3DADAPTER_IDENTIFIER9 identifier;
    std::memset(&identifier, 0, sizeof identifier);
    copyText(identifier.Driver, kDriverName);
    copyText(identifier.Description, adapterDescription());
    copyText(identifier.DeviceName, "\\\\.\\DISPLAY" + std::to_string(adapter + 1));
    identifier.DriverVersion.u.HighPart = kDriverVersionHigh;
    identifier.DriverVersion.u.LowPart = kDriverVersionLow;
    identifier.DeviceIdentifier = kEngineGuid;
    return identifier;
}

HMONITOR adapterMonitor(UINT adapter) { return reinterpret_cast<HMONITOR>(kMonitorHandleBase + adapter); }

}  // namespace platform::d3d9
