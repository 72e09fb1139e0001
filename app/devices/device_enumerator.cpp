// The device enumerator. Only construction is here so far: the walk over
// adapters, modes and device combinations is not written yet, so
// EnumerateAll reports that it cannot enumerate.
#include "devices/device_enumerator.h"

CDeviceEnumerator::CDeviceEnumerator()
    : pD3D(NULL),
      adapterList(NULL),
      pfnAcceptDevice(NULL),
      minModeWidth(640),
      minModeHeight(480),
      minColorBits(5),
      minAlphaBits(0),
      minDepthBits(15),
      minStencilBits(0),
      needsDepthBuffer(FALSE),
      offersMixedVP(FALSE),
      windowedOnly(FALSE),
      fullscreenOnly(FALSE),
      allowedAdapterFormatList(NULL) {}

CDeviceEnumerator::~CDeviceEnumerator() {}

HRESULT CDeviceEnumerator::EnumerateAll() {
    if (pD3D == NULL) return E_FAIL;
    OutputDebugStringA("CDeviceEnumerator::EnumerateAll: device enumeration is not available in this build");
    return E_NOTIMPL;
}
