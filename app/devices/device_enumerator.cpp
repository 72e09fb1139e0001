// The device enumerator: asks Direct3D once for every adapter, display mode,
// device type and device combination the program could run with, and keeps the
// answers as a tree of records in growable arrays, owned here until destruction.
#include "devices/device_enumerator.h"

#include <stdlib.h>

#include <new>

#include "devices/grow_array.h"

// Builds a tree from the top down: EnumerateAll makes the adapter records and hands each to
// ListDevices, which hands each device record to ListDeviceCombos, which fills six value lists per
// combination through the smaller List methods. A record is linked into its parent's list only
// once it is complete, and one with nothing usable beneath it is deleted, so readers meet no empty
// branches. Until it is linked, a record belongs to the function that made it, which must delete
// it on each early exit. pD3D, the minimum values, the flags and the callback are read during the
// walk, so they must be set before EnumerateAll runs.
static_assert(sizeof(D3DDISPLAYMODE) == 16, "display modes are listed as 16-byte values");
static_assert(sizeof(DSMSConflict) == 8, "conflicts are listed as 8-byte values");
static_assert(sizeof(VertexProcessingType) == 4, "vertex processing types are listed as 4-byte values");

namespace {

// The order matters: modes are queried in this order, and the list of formats found on an adapter,
// and with it the order of combinations, follows it.
const D3DFORMAT allowedAdapterFormatArray[] = {
    D3DFMT_X8R8G8B8,
    D3DFMT_X1R5G5B5,
    D3DFMT_R5G6B5,
    D3DFMT_A2R10G10B10,
};

// A device list keeps this order, so the hardware device comes first wherever its capabilities can
// be read.
const D3DDEVTYPE devTypeArray[] = {D3DDEVTYPE_HAL, D3DDEVTYPE_SW, D3DDEVTYPE_REF};

const D3DFORMAT backBufferFormatArray[] = {
    D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5,
};

// Fullscreen is tried before windowed, so of two combinations that differ in nothing else the
// fullscreen one is listed first.
const bool isWindowedArray[] = {false, true};

// Each format here needs a row in depthBitsTable: one without a row would count as 0 bits and fail
// the default minimum of 15.
const D3DFORMAT depthStencilFormatArray[] = {
    D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32,
};

// D3DMULTISAMPLE_NONE stands first, so element 0 of a combination's type list is no multisampling
// whenever the device reports it.
const D3DMULTISAMPLE_TYPE msTypeArray[] = {
    D3DMULTISAMPLE_NONE,       D3DMULTISAMPLE_NONMASKABLE, D3DMULTISAMPLE_2_SAMPLES,  D3DMULTISAMPLE_3_SAMPLES,
    D3DMULTISAMPLE_4_SAMPLES,  D3DMULTISAMPLE_5_SAMPLES,   D3DMULTISAMPLE_6_SAMPLES,  D3DMULTISAMPLE_7_SAMPLES,
    D3DMULTISAMPLE_8_SAMPLES,  D3DMULTISAMPLE_9_SAMPLES,   D3DMULTISAMPLE_10_SAMPLES, D3DMULTISAMPLE_11_SAMPLES,
    D3DMULTISAMPLE_12_SAMPLES, D3DMULTISAMPLE_13_SAMPLES,  D3DMULTISAMPLE_14_SAMPLES, D3DMULTISAMPLE_15_SAMPLES,
    D3DMULTISAMPLE_16_SAMPLES,
};

// IMMEDIATE comes before DEFAULT, so a device that can present without waiting has that as element
// 0, and one that can't has DEFAULT there.
const UINT piArray[] = {
    D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_DEFAULT, D3DPRESENT_INTERVAL_ONE,
    D3DPRESENT_INTERVAL_TWO,       D3DPRESENT_INTERVAL_THREE,   D3DPRESENT_INTERVAL_FOUR,
};

// One row of a lookup table. What the bits count depends on the table: one channel for colour, the
// whole component for alpha, depth and stencil.
struct FormatBits {
    D3DFORMAT format;
    UINT bits;
};

// Bits of the narrowest colour channel, not of the whole pixel: A8R8G8B8 counts as 8, R5G6B5 as 5
// although green has 6, and R3G3B2 as 2.
const FormatBits colorBitsTable[] = {
    {D3DFMT_R8G8B8, 8},   {D3DFMT_A8R8G8B8, 8}, {D3DFMT_X8R8G8B8, 8},     {D3DFMT_R5G6B5, 5},
    {D3DFMT_X1R5G5B5, 5}, {D3DFMT_A1R5G5B5, 5}, {D3DFMT_A4R4G4B4, 4},     {D3DFMT_X4R4G4B4, 4},
    {D3DFMT_R3G3B2, 2},   {D3DFMT_A8R3G3B2, 2}, {D3DFMT_A2B10G10R10, 10}, {D3DFMT_A2R10G10B10, 10},
};

// Formats without alpha, such as X8R8G8B8, have no row and so count as 0 bits. They pass while
// minAlphaBits is 0 and fail from 1 upwards.
const FormatBits alphaBitsTable[] = {
    {D3DFMT_A8R8G8B8, 8}, {D3DFMT_A1R5G5B5, 1},    {D3DFMT_A4R4G4B4, 4},
    {D3DFMT_A8R3G3B2, 8}, {D3DFMT_A2B10G10R10, 2}, {D3DFMT_A2R10G10B10, 2},
};

const FormatBits depthBitsTable[] = {
    {D3DFMT_D32, 32},   {D3DFMT_D15S1, 15},   {D3DFMT_D24S8, 24},
    {D3DFMT_D24X8, 24}, {D3DFMT_D24X4S4, 24}, {D3DFMT_D16, 16},
};

// D16, D24X8 and D32 are left out because they carry no stencil; the lookup gives 0 for them,
// which is enough only while minStencilBits is 0.
const FormatBits stencilBitsTable[] = {
    {D3DFMT_D15S1, 1},
    {D3DFMT_D24S8, 8},
    {D3DFMT_D24X4S4, 4},
};

// Linear search over a table whose length N is deduced from the array, so rows can be added
// without keeping a count.
template <size_t N>
UINT BitsOfFormat(const FormatBits (&table)[N], D3DFORMAT fmt) {
    for (size_t i = 0; i < N; i++) {
        if (table[i].format == fmt) return table[i].bits;
    }
    // A format without a row counts as 0 bits, so it fails a minimum above zero and passes a
    // minimum of zero.
    return 0;
}

UINT ColorBitsOfFormat(D3DFORMAT fmt) { return BitsOfFormat(colorBitsTable, fmt); }
UINT AlphaBitsOfFormat(D3DFORMAT fmt) { return BitsOfFormat(alphaBitsTable, fmt); }
UINT DepthBitsOfFormat(D3DFORMAT fmt) { return BitsOfFormat(depthBitsTable, fmt); }
UINT StencilBitsOfFormat(D3DFORMAT fmt) { return BitsOfFormat(stencilBitsTable, fmt); }

// Compares instead of subtracting because the values are unsigned: 640 - 1024 would wrap to a huge
// positive number and turn the order round.
template <typename T>
int CompareValues(T a, T b) {
    return (a < b) ? -1 : (a > b) ? 1 : 0;
}

// Total over all four fields, so qsort, unstable as it is, gives one order.
int CompareDisplayModes(const void* pArg1, const void* pArg2) {
    // Sorts by width, then height, then format number, then refresh rate: 800 by 600 comes before
    // 1024 by 768, and within one size and format 60 Hz comes before 75 Hz. The settings dialog
    // relies on this to list sizes smallest first.
    const D3DDISPLAYMODE* pMode1 = (const D3DDISPLAYMODE*)pArg1;
    const D3DDISPLAYMODE* pMode2 = (const D3DDISPLAYMODE*)pArg2;
    int result = CompareValues(pMode1->Width, pMode2->Width);
    if (result == 0) result = CompareValues(pMode1->Height, pMode2->Height);
    if (result == 0) result = CompareValues((UINT)pMode1->Format, (UINT)pMode2->Format);
    if (result == 0) result = CompareValues(pMode1->RefreshRate, pMode2->RefreshRate);
    return result;
}

// Lists of records are made with TRUE and 0, lists of plain values with FALSE and the size of one
// value. The result is null when memory runs out, so each caller tests it.
CGrowArray* NewList(BOOL bStorePointers, UINT elementSize) {
    return new (std::nothrow) CGrowArray(bStorePointers, elementSize);
}

// The six value lists of a combination, made and deleted by walking this table.
struct ComboList {
    // A pointer to member: it names which list field of a combination a row stands for, and
    // applying it to a record gives that field itself.
    CGrowArray* DeviceComboEntry::*pList;
    UINT elementSize;
};

// A list field added to DeviceComboEntry needs a row here, or it is neither created nor deleted.
// The size in a row must match the type that the List methods append, since elements are read back
// through a cast to that type.
const ComboList comboListTable[] = {
    {&DeviceComboEntry::depthStencilFormatList, sizeof(D3DFORMAT)},
    {&DeviceComboEntry::msTypeList, sizeof(D3DMULTISAMPLE_TYPE)},
    {&DeviceComboEntry::msQualityList, sizeof(DWORD)},
    {&DeviceComboEntry::DSMSConflictList, sizeof(DSMSConflict)},
    {&DeviceComboEntry::vptList, sizeof(VertexProcessingType)},
    {&DeviceComboEntry::presentIntervalList, sizeof(UINT)},
};

// Records are deleted with what they own, children first, then the list that
// held them; a record abandoned half-built has null lists, which are skipped.
void DeleteDeviceComboEntry(DeviceComboEntry* pDeviceCombo) {
    for (const ComboList& list : comboListTable) {
        // Bound by reference so that setting it to NULL changes the field in the record and not a
        // local copy.
        CGrowArray*& pList = pDeviceCombo->*list.pList;
        if (pList != NULL) {
            delete pList;
            pList = NULL;
        }
    }
    delete pDeviceCombo;
}

// Serves both the release of the whole tree and the rejection of a single entry in ListDevices,
// which may happen before any combination has been added.
void DeleteDeviceEntry(DeviceEntry* pDeviceEntry) {
    if (pDeviceEntry->deviceComboList != NULL) {
        // In a list of records ElementAt gives the record pointer itself, so it is cast directly.
        // In a list of values it gives the address of the stored value, which readers dereference.
        for (UINT i = 0; i < pDeviceEntry->deviceComboList->Size(); i++)
            DeleteDeviceComboEntry((DeviceComboEntry*)pDeviceEntry->deviceComboList->ElementAt(i));
        delete pDeviceEntry->deviceComboList;
        pDeviceEntry->deviceComboList = NULL;
    }
    delete pDeviceEntry;
}

// Display modes are stored by value, so their list goes in one step; devices are separate records
// and have to be deleted one by one first.
void DeleteAdapterEntry(AdapterEntry* pAdapterEntry) {
    if (pAdapterEntry->displayModeList != NULL) {
        delete pAdapterEntry->displayModeList;
        pAdapterEntry->displayModeList = NULL;
    }
    if (pAdapterEntry->deviceList != NULL) {
        for (UINT i = 0; i < pAdapterEntry->deviceList->Size(); i++)
            DeleteDeviceEntry((DeviceEntry*)pAdapterEntry->deviceList->ElementAt(i));
        delete pAdapterEntry->deviceList;
        pAdapterEntry->deviceList = NULL;
    }
    delete pAdapterEntry;
}

}  // namespace

// The defaults accept modes from 640 by 480 with at least 5 bits per colour channel and ask for
// neither alpha nor a depth buffer. pD3D starts null and has to be set before EnumerateAll, which
// otherwise returns E_FAIL.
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

// Frees the records and lists only; pD3D is not released here.
CDeviceEnumerator::~CDeviceEnumerator() { ReleaseTree(); }

// Pointers to records held elsewhere, such as those in CDeviceSettings, dangle after this call.
// Both fields are reset to NULL, so calling it again does nothing.
void CDeviceEnumerator::ReleaseTree() {
    if (adapterList != NULL) {
        for (UINT i = 0; i < adapterList->Size(); i++) DeleteAdapterEntry((AdapterEntry*)adapterList->ElementAt(i));
        delete adapterList;
        adapterList = NULL;
    }
    if (allowedAdapterFormatList != NULL) {
        delete allowedAdapterFormatList;
        allowedAdapterFormatList = NULL;
    }
}

HRESULT CDeviceEnumerator::EnumerateAll() {
    HRESULT hr;
    // The formats that have at least one qualifying mode on the adapter at
    // hand, in order of first appearance; refilled for every adapter.
    CGrowArray adapterFormatList(FALSE, sizeof(D3DFORMAT));

    // Tested before the old tree is released, so a call without pD3D leaves an earlier result
    // intact.
    if (pD3D == NULL) return E_FAIL;

    ReleaseTree();
    adapterList = NewList(TRUE, 0);
    if (adapterList == NULL) return E_OUTOFMEMORY;
    allowedAdapterFormatList = NewList(FALSE, sizeof(D3DFORMAT));
    if (allowedAdapterFormatList == NULL) return E_OUTOFMEMORY;

    for (D3DFORMAT fmt : allowedAdapterFormatArray) {
        hr = allowedAdapterFormatList->Append(&fmt);
        if (FAILED(hr)) return hr;
    }

    UINT numAdapters = pD3D->GetAdapterCount();
    for (UINT adapterOrdinal = 0; adapterOrdinal < numAdapters; adapterOrdinal++) {
        // Value-initialised, so a failed identifier query leaves zeros and a
        // half-built entry has null lists.
        AdapterEntry* pAdapterEntry = new (std::nothrow) AdapterEntry();
        if (pAdapterEntry == NULL) return E_OUTOFMEMORY;
        pAdapterEntry->displayModeList = NewList(FALSE, sizeof(D3DDISPLAYMODE));
        // The second list is tried only if the first was made, so the single test of deviceList
        // below catches the failure of either one.
        if (pAdapterEntry->displayModeList != NULL) pAdapterEntry->deviceList = NewList(TRUE, 0);
        if (pAdapterEntry->deviceList == NULL) {
            DeleteAdapterEntry(pAdapterEntry);
            return E_OUTOFMEMORY;
        }

        // Has to be set before ListDevices, which copies it into each device record; from there it
        // reaches the combinations and the Direct3D queries.
        pAdapterEntry->adapterOrdinal = adapterOrdinal;
        pD3D->GetAdapterIdentifier(adapterOrdinal, 0, &pAdapterEntry->identifier);

        adapterFormatList.MakeEmpty();
        for (UINT iFormat = 0; iFormat < allowedAdapterFormatList->Size(); iFormat++) {
            D3DFORMAT allowedAdapterFormat = *(D3DFORMAT*)allowedAdapterFormatList->ElementAt(iFormat);
            UINT numAdapterModes = pD3D->GetAdapterModeCount(adapterOrdinal, allowedAdapterFormat);
            for (UINT mode = 0; mode < numAdapterModes; mode++) {
                // Cleared for every read: a failed read gives an empty mode,
                // which the size test drops, never the previous mode again.
                D3DDISPLAYMODE displayMode = {};
                pD3D->EnumAdapterModes(adapterOrdinal, allowedAdapterFormat, mode, &displayMode);
                // With the defaults a 640 by 480 mode in X8R8G8B8 passes, while 640 by 400 is
                // dropped because 400 is below 480. The colour test uses the format that the mode
                // itself reports.
                if (displayMode.Width < minModeWidth || displayMode.Height < minModeHeight ||
                    ColorBitsOfFormat(displayMode.Format) < minColorBits)
                    continue;
                // A format is offered only together with a listed mode of it.
                if (FAILED(pAdapterEntry->displayModeList->Append(&displayMode))) continue;
                if (!adapterFormatList.HasElement(&displayMode.Format)) adapterFormatList.Append(&displayMode.Format);
            }
        }

        CGrowArray* pModes = pAdapterEntry->displayModeList;
        // Sorts the stored values in place. The size test also keeps ElementAt(0) from being asked
        // of an empty list.
        if (pModes->Size() > 1)
            qsort(pModes->ElementAt(0), pModes->Size(), sizeof(D3DDISPLAYMODE), CompareDisplayModes);

        hr = ListDevices(pAdapterEntry, &adapterFormatList);
        if (FAILED(hr)) {
            DeleteAdapterEntry(pAdapterEntry);
            return hr;
        }

        // An adapter without a qualifying mode ends here too: its format list is empty, so no
        // combination can be formed, each device is dropped and the device list stays empty.
        if (pAdapterEntry->deviceList->Size() == 0) {
            DeleteAdapterEntry(pAdapterEntry);
            continue;
        }
        // An entry that cannot be linked would be lost to the destructor.
        hr = adapterList->Append(pAdapterEntry);
        if (FAILED(hr)) {
            DeleteAdapterEntry(pAdapterEntry);
            return hr;
        }
    }
    return S_OK;
}

// Adds to the adapter one entry for each device type that can be queried and has at least one
// usable combination. An unavailable type is skipped; only a lack of memory or a failed append
// ends the whole enumeration.
HRESULT CDeviceEnumerator::ListDevices(AdapterEntry* pAdapterEntry, CGrowArray* pAdapterFormatList) {
    HRESULT hr;
    for (D3DDEVTYPE devType : devTypeArray) {
        DeviceEntry* pDeviceEntry = new (std::nothrow) DeviceEntry();
        if (pDeviceEntry == NULL) return E_OUTOFMEMORY;
        pDeviceEntry->deviceComboList = NewList(TRUE, 0);
        if (pDeviceEntry->deviceComboList == NULL) {
            DeleteDeviceEntry(pDeviceEntry);
            return E_OUTOFMEMORY;
        }

        pDeviceEntry->adapterOrdinal = pAdapterEntry->adapterOrdinal;
        pDeviceEntry->devType = devType;
        // Failure here means the adapter doesn't offer this device type, which is an ordinary
        // answer and not an error, so the loop goes on with the next type.
        if (FAILED(pD3D->GetDeviceCaps(pAdapterEntry->adapterOrdinal, devType, &pDeviceEntry->caps))) {
            DeleteDeviceEntry(pDeviceEntry);
            continue;
        }

        hr = ListDeviceCombos(pDeviceEntry, pAdapterFormatList);
        if (FAILED(hr)) {
            DeleteDeviceEntry(pDeviceEntry);
            return hr;
        }

        if (pDeviceEntry->deviceComboList->Size() == 0) {
            DeleteDeviceEntry(pDeviceEntry);
            continue;
        }
        // Linking comes last and passes ownership to the adapter entry; from then on deleting the
        // adapter deletes this device as well.
        hr = pAdapterEntry->deviceList->Append(pDeviceEntry);
        if (FAILED(hr)) {
            DeleteDeviceEntry(pDeviceEntry);
            return hr;
        }
    }
    return S_OK;
}

// Tries each adapter format with each back buffer format, fullscreen and windowed, and keeps what
// the device and the minimums allow. Adapter formats are listed once each, so within a device no
// two combinations share all three values.
HRESULT CDeviceEnumerator::ListDeviceCombos(DeviceEntry* pDeviceEntry, CGrowArray* pAdapterFormatList) {
    HRESULT hr;
    for (UINT iaf = 0; iaf < pAdapterFormatList->Size(); iaf++) {
        D3DFORMAT adapterFormat = *(D3DFORMAT*)pAdapterFormatList->ElementAt(iaf);
        for (D3DFORMAT backBufferFormat : backBufferFormatArray) {
            // With minAlphaBits at 1, X8R8G8B8 is skipped here while A1R5G5B5 and A2R10G10B10 stay
            // in.
            if (AlphaBitsOfFormat(backBufferFormat) < minAlphaBits) continue;
            for (bool isWindowed : isWindowedArray) {
                // The two flags exclude opposite halves; with both set no combination is left, and
                // so no device and no adapter.
                if (!isWindowed && windowedOnly) continue;
                if (isWindowed && fullscreenOnly) continue;
                if (FAILED(pD3D->CheckDeviceType(pDeviceEntry->adapterOrdinal, pDeviceEntry->devType, adapterFormat,
                                                 backBufferFormat, isWindowed)))
                    continue;

                DeviceComboEntry* pDeviceCombo = new (std::nothrow) DeviceComboEntry();
                if (pDeviceCombo == NULL) return E_OUTOFMEMORY;
                // The record starts with null lists, so if the third allocation fails, the two
                // lists already made are freed and the rest are skipped.
                for (const ComboList& list : comboListTable) {
                    CGrowArray*& pList = pDeviceCombo->*list.pList;
                    pList = NewList(FALSE, list.elementSize);
                    if (pList == NULL) {
                        DeleteDeviceComboEntry(pDeviceCombo);
                        return E_OUTOFMEMORY;
                    }
                }

                // These fields must be filled before the List calls below, which take their query
                // arguments from the record.
                pDeviceCombo->adapterOrdinal = pDeviceEntry->adapterOrdinal;
                pDeviceCombo->devType = pDeviceEntry->devType;
                pDeviceCombo->adapterFormat = adapterFormat;
                pDeviceCombo->backBufferFormat = backBufferFormat;
                pDeviceCombo->isWindowed = isWindowed;

                // Without the need for a depth buffer the format list simply stays empty, and an
                // empty list rejects the combination only when a depth buffer is required.
                if (needsDepthBuffer) {
                    ListDepthStencilFormats(pDeviceCombo);
                    if (pDeviceCombo->depthStencilFormatList->Size() == 0) {
                        DeleteDeviceComboEntry(pDeviceCombo);
                        continue;
                    }
                }
                ListMultisampleTypes(pDeviceCombo);
                if (pDeviceCombo->msTypeList->Size() == 0) {
                    DeleteDeviceComboEntry(pDeviceCombo);
                    continue;
                }
                // Runs after both the depth formats and the multisample types are known, because
                // it tests each pair of the two.
                ListDSMSConflicts(pDeviceCombo);
                ListVertexProcessingTypes(pDeviceEntry, pDeviceCombo);
                if (pDeviceCombo->vptList->Size() == 0) {
                    DeleteDeviceComboEntry(pDeviceCombo);
                    continue;
                }
                ListPresentIntervals(pDeviceEntry, pDeviceCombo);
                // Always holds the default interval unless its append failed;
                // readers take element 0, so such a combination is not kept.
                if (pDeviceCombo->presentIntervalList->Size() == 0) {
                    DeleteDeviceComboEntry(pDeviceCombo);
                    continue;
                }

                hr = pDeviceEntry->deviceComboList->Append(pDeviceCombo);
                if (FAILED(hr)) {
                    DeleteDeviceComboEntry(pDeviceCombo);
                    return hr;
                }
            }
        }
    }
    return S_OK;
}

// A format has to pass two questions: whether the device can use it as a depth surface under this
// adapter format, and whether it can be paired with this back buffer format.
void CDeviceEnumerator::ListDepthStencilFormats(DeviceComboEntry* pDeviceCombo) {
    for (D3DFORMAT depthStencilFmt : depthStencilFormatArray) {
        // The minimum itself is accepted: with the default of 15, D15S1 passes with exactly 15
        // bits. A minStencilBits of 8 would leave only D24S8.
        if (DepthBitsOfFormat(depthStencilFmt) < minDepthBits) continue;
        if (StencilBitsOfFormat(depthStencilFmt) < minStencilBits) continue;
        if (FAILED(pD3D->CheckDeviceFormat(pDeviceCombo->adapterOrdinal, pDeviceCombo->devType,
                                           pDeviceCombo->adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                           depthStencilFmt)))
            continue;
        if (FAILED(pD3D->CheckDepthStencilMatch(pDeviceCombo->adapterOrdinal, pDeviceCombo->devType,
                                                pDeviceCombo->adapterFormat, pDeviceCombo->backBufferFormat,
                                                depthStencilFmt)))
            continue;
        pDeviceCombo->depthStencilFormatList->Append(&depthStencilFmt);
    }
}

void CDeviceEnumerator::ListMultisampleTypes(DeviceComboEntry* pDeviceCombo) {
    for (D3DMULTISAMPLE_TYPE msType : msTypeArray) {
        // Receives the number of quality levels, not a level: a count of 4 means that levels 0 to
        // 3 may be chosen.
        DWORD msQuality = 0;
        if (FAILED(pD3D->CheckDeviceMultiSampleType(pDeviceCombo->adapterOrdinal, pDeviceCombo->devType,
                                                    pDeviceCombo->backBufferFormat, pDeviceCombo->isWindowed, msType,
                                                    &msQuality)))
            continue;
        // The two lists are read by one index: a type whose count cannot be
        // stored is taken back out.
        if (FAILED(pDeviceCombo->msTypeList->Append(&msType))) continue;
        if (FAILED(pDeviceCombo->msQualityList->Append(&msQuality))) pDeviceCombo->msTypeList->RemoveLast();
    }
}

// Records only the pairs that fail, so a pair missing from the list is usable. Three depth formats
// and two multisample types mean six checks. An empty depth format list gives no conflicts.
void CDeviceEnumerator::ListDSMSConflicts(DeviceComboEntry* pDeviceCombo) {
    for (UINT ids = 0; ids < pDeviceCombo->depthStencilFormatList->Size(); ids++) {
        D3DFORMAT dsFmt = *(D3DFORMAT*)pDeviceCombo->depthStencilFormatList->ElementAt(ids);
        for (UINT ims = 0; ims < pDeviceCombo->msTypeList->Size(); ims++) {
            D3DMULTISAMPLE_TYPE msType = *(D3DMULTISAMPLE_TYPE*)pDeviceCombo->msTypeList->ElementAt(ims);
            if (FAILED(pD3D->CheckDeviceMultiSampleType(pDeviceCombo->adapterOrdinal, pDeviceCombo->devType, dsFmt,
                                                        pDeviceCombo->isWindowed, msType, NULL))) {
                DSMSConflict conflict;
                conflict.dsFormat = dsFmt;
                conflict.msType = msType;
                pDeviceCombo->DSMSConflictList->Append(&conflict);
            }
        }
    }
}

// Without a callback each type is accepted. With one, the application decides from the device's
// capabilities, the processing type and the back buffer format.
bool CDeviceEnumerator::AcceptsVertexProcessing(DeviceEntry* pDeviceEntry, VertexProcessingType vpt,
                                                D3DFORMAT backBufferFormat) {
    return pfnAcceptDevice == NULL || pfnAcceptDevice(&pDeviceEntry->caps, vpt, backBufferFormat);
}

// For a device with hardware transform and pure device support, no callback and offersMixedVP off,
// the list becomes pure hardware, hardware, software.
void CDeviceEnumerator::ListVertexProcessingTypes(DeviceEntry* pDeviceEntry, DeviceComboEntry* pDeviceCombo) {
    VertexProcessingType vpt;
    DWORD devCaps = pDeviceEntry->caps.DevCaps;
    D3DFORMAT backBufferFormat = pDeviceCombo->backBufferFormat;

    // Most hardware-bound first, so element 0 is the preferred type.
    if (devCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
        if ((devCaps & D3DDEVCAPS_PUREDEVICE) &&
            AcceptsVertexProcessing(pDeviceEntry, PURE_HARDWARE_VP, backBufferFormat)) {
            vpt = PURE_HARDWARE_VP;
            pDeviceCombo->vptList->Append(&vpt);
        }
        if (AcceptsVertexProcessing(pDeviceEntry, HARDWARE_VP, backBufferFormat)) {
            vpt = HARDWARE_VP;
            pDeviceCombo->vptList->Append(&vpt);
        }
        if (offersMixedVP && AcceptsVertexProcessing(pDeviceEntry, MIXED_VP, backBufferFormat)) {
            vpt = MIXED_VP;
            pDeviceCombo->vptList->Append(&vpt);
        }
    }
    // Software processing needs no capability bit, so the list can end up empty only if the
    // callback refuses or an append fails.
    if (AcceptsVertexProcessing(pDeviceEntry, SOFTWARE_VP, backBufferFormat)) {
        vpt = SOFTWARE_VP;
        pDeviceCombo->vptList->Append(&vpt);
    }
}

// A device that reports IMMEDIATE, ONE and TWO gets IMMEDIATE, DEFAULT, ONE when windowed, and TWO
// as well when fullscreen.
void CDeviceEnumerator::ListPresentIntervals(DeviceEntry* pDeviceEntry, DeviceComboEntry* pDeviceCombo) {
    for (UINT pi : piArray) {
        // Windowed presentation can wait for one vertical blank at most.
        if (pDeviceCombo->isWindowed &&
            (pi == D3DPRESENT_INTERVAL_TWO || pi == D3DPRESENT_INTERVAL_THREE || pi == D3DPRESENT_INTERVAL_FOUR))
            continue;
        // DEFAULT has no capability bit of its own: every device offers it.
        if (pi == D3DPRESENT_INTERVAL_DEFAULT || (pDeviceEntry->caps.PresentationIntervals & pi))
            pDeviceCombo->presentIntervalList->Append(&pi);
    }
}
