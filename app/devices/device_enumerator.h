// The enumeration of adapters, display modes, device types and device
// combinations the program could run with, built once at start and read-only
// afterwards; other modules keep pointers to its records.
#pragma once

#include <windows.h>
#include <d3d9.h>

class CGrowArray;

enum VertexProcessingType {
    SOFTWARE_VP = 0,
    MIXED_VP = 1,
    HARDWARE_VP = 2,
    PURE_HARDWARE_VP = 3,
};

struct DSMSConflict {
    D3DFORMAT dsFormat;
    D3DMULTISAMPLE_TYPE msType;
};

struct AdapterEntry {
    UINT adapterOrdinal;
    D3DADAPTER_IDENTIFIER9 identifier;
    CGrowArray* displayModeList;
    CGrowArray* deviceList;
};

struct DeviceEntry {
    UINT adapterOrdinal;
    D3DDEVTYPE devType;
    D3DCAPS9 caps;
    CGrowArray* deviceComboList;
};

struct DeviceComboEntry {
    UINT adapterOrdinal;
    D3DDEVTYPE devType;
    D3DFORMAT adapterFormat;
    D3DFORMAT backBufferFormat;
    bool isWindowed;
    CGrowArray* depthStencilFormatList;
    CGrowArray* msTypeList;
    CGrowArray* msQualityList;
    CGrowArray* DSMSConflictList;
    CGrowArray* vptList;
    CGrowArray* presentIntervalList;
};

// The application's test of a device combination.
typedef bool (*AcceptDeviceCallback)(const D3DCAPS9* pCaps, VertexProcessingType vertexProcessingType,
                                     D3DFORMAT backBufferFormat);

class CDeviceEnumerator {
public:
    CDeviceEnumerator();
    ~CDeviceEnumerator();
    CDeviceEnumerator(const CDeviceEnumerator&) = delete;
    CDeviceEnumerator& operator=(const CDeviceEnumerator&) = delete;

    // S_OK, also when no adapter survives (adapterList is then empty); E_FAIL
    // without pD3D; E_OUTOFMEMORY when a record or one of its lists cannot be
    // made, with the records linked so far left for the destructor. A second
    // call releases the first tree before building a new one.
    HRESULT EnumerateAll();

    IDirect3D9* pD3D;
    CGrowArray* adapterList;
    AcceptDeviceCallback pfnAcceptDevice;
    UINT minModeWidth;
    UINT minModeHeight;
    UINT minColorBits;
    UINT minAlphaBits;
    UINT minDepthBits;
    UINT minStencilBits;
    bool needsDepthBuffer;
    bool offersMixedVP;
    bool windowedOnly;
    bool fullscreenOnly;
    CGrowArray* allowedAdapterFormatList;

private:
    HRESULT ListDevices(AdapterEntry* pAdapterEntry, CGrowArray* pAdapterFormatList);
    HRESULT ListDeviceCombos(DeviceEntry* pDeviceEntry, CGrowArray* pAdapterFormatList);
    void ListDepthStencilFormats(DeviceComboEntry* pDeviceCombo);
    void ListMultisampleTypes(DeviceComboEntry* pDeviceCombo);
    void ListDSMSConflicts(DeviceComboEntry* pDeviceCombo);
    void ListVertexProcessingTypes(DeviceEntry* pDeviceEntry, DeviceComboEntry* pDeviceCombo);
    void ListPresentIntervals(DeviceEntry* pDeviceEntry, DeviceComboEntry* pDeviceCombo);
    bool AcceptsVertexProcessing(DeviceEntry* pDeviceEntry, VertexProcessingType vpt, D3DFORMAT backBufferFormat);
    void ReleaseTree();
};
