// Small machines for the enumeration tests and readers that turn the
// enumeration tree into plain values, so expectations read as short lists.
#pragma once

#include <string.h>

#include <string>
#include <vector>

#include "devices/device_enumerator.h"
#include "devices/grow_array.h"
#include "scripted_direct3d.h"

inline D3DDISPLAYMODE Mode(UINT width, UINT height, UINT refreshRate, D3DFORMAT format) {
    return D3DDISPLAYMODE{width, height, refreshRate, format};
}

inline D3DCAPS9 Caps(DWORD devCaps = 0, DWORD presentIntervals = D3DPRESENT_INTERVAL_ONE) {
    D3DCAPS9 caps{};
    caps.DevCaps = devCaps;
    caps.PresentationIntervals = presentIntervals;
    return caps;
}

// One HAL device that takes every format pairing, single-sampled only, with
// the given modes (a 1024 x 768 X8R8G8B8 mode when none are given).
inline ScriptedAdapter SimpleAdapter(std::vector<D3DDISPLAYMODE> modes = {Mode(1024, 768, 60, D3DFMT_X8R8G8B8)}) {
    ScriptedAdapter adapter;
    strcpy(adapter.identifier.Description, "Scripted adapter");
    adapter.desktopMode = Mode(1024, 768, 60, D3DFMT_X8R8G8B8);
    adapter.modes = modes;
    adapter.caps[D3DDEVTYPE_HAL] = Caps();
    adapter.deviceTypes = {DeviceTypeRule{}};
    adapter.multiSamples = {MultiSampleRule{}};
    return adapter;
}

// As SimpleAdapter, but the device accepts only X8R8G8B8 on X8R8G8B8, so it
// has exactly one fullscreen and one windowed combination.
inline ScriptedAdapter OnePairAdapter() {
    ScriptedAdapter adapter = SimpleAdapter();
    adapter.deviceTypes = {DeviceTypeRule{.adapterFormat = D3DFMT_X8R8G8B8, .backBufferFormat = D3DFMT_X8R8G8B8}};
    return adapter;
}

inline AdapterEntry* AdapterAt(const CDeviceEnumerator& enumerator, UINT index) {
    return (AdapterEntry*)enumerator.adapterList->ElementAt(index);
}
inline DeviceEntry* DeviceAt(const AdapterEntry* adapter, UINT index) {
    return (DeviceEntry*)adapter->deviceList->ElementAt(index);
}
inline DeviceComboEntry* ComboAt(const DeviceEntry* device, UINT index) {
    return (DeviceComboEntry*)device->deviceComboList->ElementAt(index);
}

template <typename T>
std::vector<T> ValuesOf(const CGrowArray* list) {
    std::vector<T> values;
    for (UINT i = 0; i < list->Size(); i++) values.push_back(*(const T*)list->ElementAt(i));
    return values;
}

inline std::vector<DeviceComboEntry*> AllCombos(const CDeviceEnumerator& enumerator) {
    std::vector<DeviceComboEntry*> combos;
    for (UINT a = 0; a < enumerator.adapterList->Size(); a++)
        for (UINT d = 0; d < AdapterAt(enumerator, a)->deviceList->Size(); d++)
            for (UINT c = 0; c < DeviceAt(AdapterAt(enumerator, a), d)->deviceComboList->Size(); c++)
                combos.push_back(ComboAt(DeviceAt(AdapterAt(enumerator, a), d), c));
    return combos;
}

inline const char* DevTypeName(D3DDEVTYPE devType) {
    switch (devType) {
    case D3DDEVTYPE_HAL: return "HAL";
    case D3DDEVTYPE_REF: return "REF";
    case D3DDEVTYPE_SW: return "SW";
    default: return "?";
    }
}

// "0:HAL=2,REF=2;1:HAL=2": adapter ordinals with their device types and the
// number of combinations of each.
inline std::string TreeShape(const CDeviceEnumerator& enumerator) {
    std::string shape;
    for (UINT a = 0; a < enumerator.adapterList->Size(); a++) {
        const AdapterEntry* adapter = AdapterAt(enumerator, a);
        if (a > 0) shape += ";";
        shape += std::to_string(adapter->adapterOrdinal) + ":";
        for (UINT d = 0; d < adapter->deviceList->Size(); d++) {
            const DeviceEntry* device = DeviceAt(adapter, d);
            if (d > 0) shape += ",";
            shape += std::string(DevTypeName(device->devType)) + "=" + std::to_string(device->deviceComboList->Size());
        }
    }
    return shape;
}

// "640x480@60/22": size, refresh rate and format value.
inline std::string ModeText(const D3DDISPLAYMODE& mode) {
    return std::to_string(mode.Width) + "x" + std::to_string(mode.Height) + "@" + std::to_string(mode.RefreshRate) +
           "/" + std::to_string(mode.Format);
}

inline std::vector<std::string> ModeTexts(const CGrowArray* modes) {
    std::vector<std::string> texts;
    for (const D3DDISPLAYMODE& mode : ValuesOf<D3DDISPLAYMODE>(modes)) texts.push_back(ModeText(mode));
    return texts;
}
