// The settings dialog: its combo-box operations, the fill rule and the
// handlers of the cascade. Every programmatic selection posts the same
// WM_COMMAND a user's selection sends, so the cascade runs in posting order.
#include "devices/device_settings_dialog.h"

#include <stdio.h>

#include "devices/enumeration_names.h"
#include "devices/grow_array.h"
#include "resource.h"
#include "support/media_search.h"

// Lets the user edit a private copy of the device settings through combo boxes in which each
// choice decides what the next box offers. A handler stores the selection in the windowed or
// fullscreen group, refills the dependent boxes and reselects the earlier value where it is still
// on offer. The chain runs from adapter to device to window mode, then to adapter format, which
// leads on one side to resolution and refresh rate and on the other to back buffer format, depth
// format, multisample type and quality. Because selections are posted, a handler finishes before
// the ones it triggers start.
CDeviceSettingsDialog* CDeviceSettingsDialog::s_pActiveDialog = NULL;

namespace {

// Bounded print of at most 50 characters; the 50th is always the terminator.
void FormatSize(char* str, UINT width, UINT height) {
    // The buffer must hold at least 50 bytes, because the last byte is written whatever the length
    // of the text. The result, such as "1280 by 720", also serves as the key by which repeated
    // sizes are recognised.
    snprintf(str, 50, "%d by %d", (int)width, (int)height);
    str[49] = '\0';
}

void FormatRefreshRate(char* str, UINT refreshRate) {
    // A rate of 0 in a display mode stands for the adapter's default, so it gets words instead of
    // "0 Hz".
    if (refreshRate == 0)
        snprintf(str, 50, "Default Rate");
    else
        snprintf(str, 50, "%d Hz", (int)refreshRate);
    str[49] = '\0';
}

}  // namespace

// Copies the settings but keeps only a pointer to the enumerator, whose records must therefore
// outlive this object. The object also becomes the one to which the static dialog procedure
// forwards messages.
CDeviceSettingsDialog::CDeviceSettingsDialog(CDeviceEnumerator* pEnumerator, const CDeviceSettings* pSettings)
    : hDlg(NULL), pEnumerator(pEnumerator), settings(*pSettings) {
    s_pActiveDialog = this;
}

CDeviceSettingsDialog::~CDeviceSettingsDialog() {
    // Cleared only if it still points here, so destroying an older object doesn't cut off one
    // constructed later.
    if (s_pActiveDialog == this) s_pActiveDialog = NULL;
}

// Blocks until the dialog closes and returns the IDOK or IDCANCEL given to EndDialog, or the 0 or
// -1 with which DialogBoxParamA reports failure. The last argument can be 0 because the procedure
// finds its object through s_pActiveDialog.
int CDeviceSettingsDialog::ShowModal(HWND hwndParent) {
    return (int)DialogBoxParamA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(IDD_DEVICE_SETTINGS), hwndParent,
                                SettingsDialogProc, 0);
}

// The copy holds the user's changes however the dialog was closed, so a caller has to look at the
// result of ShowModal before using it.
void CDeviceSettingsDialog::GetChosenSettings(CDeviceSettings* pSettings) const { *pSettings = settings; }

// Windows calls a plain function without an object, so the message is passed on to the active
// dialog; FALSE leaves it to the default handling.
INT_PTR CALLBACK CDeviceSettingsDialog::SettingsDialogProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (s_pActiveDialog == NULL) return FALSE;
    return s_pActiveDialog->OnDialogMessage(hDlg, msg, wParam, lParam);
}

INT_PTR CDeviceSettingsDialog::OnDialogMessage(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    if (msg == WM_INITDIALOG) {
        // Must come first: the helpers below reach their controls through this member, and until
        // now it was NULL.
        this->hDlg = hDlg;
        char strDescription[512];
        CGrowArray* pAdapterList = pEnumerator->adapterList;
        // A null list counts as no adapters. The box then stays empty, nothing is posted and the
        // chain never starts.
        UINT adapterCount = pAdapterList != NULL ? pAdapterList->Size() : 0;
        for (UINT i = 0; i < adapterCount; i++) {
            AdapterEntry* pAdapter = (AdapterEntry*)pAdapterList->ElementAt(i);
            CopyString(strDescription, pAdapter->identifier.Description, 512);
            AddComboItem(IDC_ADAPTER_COMBO, (ULONG_PTR)pAdapter, strDescription);
            if (pAdapter->adapterOrdinal == settings.CurrentAdapterOrdinal())
                SelectComboItemByData(IDC_ADAPTER_COMBO, (ULONG_PTR)pAdapter);
        }
        // Takes effect only if no adapter matched the current ordinal. Either way one selection
        // has been posted, and that message fills the rest of the dialog after initialisation.
        ApplyFillRule(IDC_ADAPTER_COMBO);
        return TRUE;
    }
    if (msg != WM_COMMAND) return FALSE;

    const int id = LOWORD(wParam);
    // Combo boxes also send WM_COMMAND when they open, close or gain focus; without this test each
    // of those would refill the dependent boxes.
    const bool bSelChange = HIWORD(wParam) == CBN_SELCHANGE;
    switch (id) {
    case IDOK: EndDialog(hDlg, IDOK); break;
    case IDCANCEL: EndDialog(hDlg, IDCANCEL); break;
    // A click on either button leads to the same handler, which reads the state of the buttons to
    // learn which mode was chosen.
    case IDC_WINDOWED_RADIO:
    case IDC_FULLSCREEN_RADIO: OnWindowModeSelected(); break;
    case IDC_ADAPTER_COMBO:
        if (bSelChange) OnAdapterSelected();
        break;
    case IDC_DEVICE_COMBO:
        if (bSelChange) OnDeviceSelected();
        break;
    case IDC_ADAPTER_FORMAT_COMBO:
        if (bSelChange) OnAdapterFormatSelected();
        break;
    case IDC_RESOLUTION_COMBO:
        if (bSelChange) OnResolutionSelected();
        break;
    case IDC_REFRESH_RATE_COMBO:
        if (bSelChange) OnRefreshRateSelected();
        break;
    case IDC_BACK_BUFFER_FORMAT_COMBO:
        if (bSelChange) OnBackBufferFormatSelected();
        break;
    case IDC_DEPTH_STENCIL_FORMAT_COMBO:
        if (bSelChange) OnDepthStencilFormatSelected();
        break;
    case IDC_MULTISAMPLE_TYPE_COMBO:
        if (bSelChange) OnMultisampleTypeSelected();
        break;
    case IDC_MULTISAMPLE_QUALITY_COMBO:
        if (bSelChange) OnMultisampleQualitySelected();
        break;
    case IDC_VERTEX_PROCESSING_COMBO:
        if (bSelChange) OnVertexProcessingSelected();
        break;
    case IDC_PRESENT_INTERVAL_COMBO:
        if (bSelChange) OnPresentIntervalSelected();
        break;
    default: break;
    }
    return TRUE;
}

// Combo-box operations, all addressed by control id.

LRESULT CDeviceSettingsDialog::SendToControl(int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND hCtrl = GetDlgItem(hDlg, id);
    // CB_ERR is negative, so the callers' tests for a negative result cover a missing control as
    // well as a failed message.
    if (hCtrl == NULL) return CB_ERR;
    return SendMessageA(hCtrl, msg, wParam, lParam);
}

void CDeviceSettingsDialog::EnableControl(int id, BOOL bEnable) {
    HWND hCtrl = GetDlgItem(hDlg, id);
    if (hCtrl != NULL) EnableWindow(hCtrl, bEnable);
}

void CDeviceSettingsDialog::AddComboItem(int id, ULONG_PTR data, const char* pszText) {
    LRESULT index = SendToControl(id, CB_ADDSTRING, 0, (LPARAM)pszText);
    // A box that refused the string has no index to attach data to.
    if (index < 0) return;
    // Uses the index returned by the box, which is right even where a sorting box inserts the text
    // somewhere other than at the end.
    SendToControl(id, CB_SETITEMDATA, (WPARAM)index, (LPARAM)data);
}

// Selects the first item whose data matches, and the selection posts a change message. If nothing
// matches, neither the selection nor the message queue is touched, which leaves the choice to
// ApplyFillRule.
void CDeviceSettingsDialog::SelectComboItemByData(int id, ULONG_PTR data) {
    int count = GetComboItemCount(id);
    for (int i = 0; i < count; i++) {
        if ((ULONG_PTR)SendToControl(id, CB_GETITEMDATA, (WPARAM)i, 0) == data) {
            SelectComboItemByIndex(id, i);
            return;
        }
    }
}

// The change message is posted whether or not the index was valid, so callers add the item first.
// It carries the control's handle, as a real notification does.
void CDeviceSettingsDialog::SelectComboItemByIndex(int id, int index) {
    SendToControl(id, CB_SETCURSEL, (WPARAM)index, 0);
    // A programmatic selection does not notify; posting keeps the cascade in order.
    PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), (LPARAM)GetDlgItem(hDlg, id));
}

ULONG_PTR CDeviceSettingsDialog::GetSelectedComboData(int id) {
    LRESULT index = SendToControl(id, CB_GETCURSEL, 0, 0);
    // Gives 0 when nothing is selected, but 0 is also real data, for instance for quality level 0
    // or the default refresh rate. Callers that must tell the two apart ask HasComboSelection
    // first.
    if (index < 0) return 0;
    return (ULONG_PTR)SendToControl(id, CB_GETITEMDATA, (WPARAM)index, 0);
}

bool CDeviceSettingsDialog::HasComboSelection(int id) { return SendToControl(id, CB_GETCURSEL, 0, 0) >= 0; }

int CDeviceSettingsDialog::GetComboItemCount(int id) {
    LRESULT count = SendToControl(id, CB_GETCOUNT, 0, 0);
    return count < 0 ? 0 : (int)count;
}

void CDeviceSettingsDialog::ClearCombo(int id) { SendToControl(id, CB_RESETCONTENT, 0, 0); }

// Keeps repeated entries out of a box by comparing the visible text and not the attached data, so
// two values with the same name appear as one item.
bool CDeviceSettingsDialog::ComboHasText(int id, const char* pszText) {
    char strItem[200];
    int count = GetComboItemCount(id);
    for (int i = 0; i < count; i++) {
        LRESULT length = SendToControl(id, CB_GETLBTEXTLEN, (WPARAM)i, 0);
        // The length excludes the terminator, so 199 characters are the most that fit into the
        // 200-byte buffer. Longer items are passed over and never count as a match.
        if (length < 0 || length >= 200) continue;
        SendToControl(id, CB_GETLBTEXT, (WPARAM)i, (LPARAM)strItem);
        if (lstrcmpA(strItem, pszText) == 0) return true;
    }
    return false;
}

// Falls back to the first item when the earlier choice is no longer on offer. An empty box posts
// nothing, so the chain stops there and the boxes that depend on it keep what they had.
void CDeviceSettingsDialog::ApplyFillRule(int id) {
    if (!HasComboSelection(id) && GetComboItemCount(id) > 0) SelectComboItemByIndex(id, 0);
}

// Handlers. The group is the settings copy's windowed group while isWindowed
// is TRUE and its fullscreen group otherwise.

void CDeviceSettingsDialog::OnAdapterSelected() {
    if (!HasComboSelection(IDC_ADAPTER_COMBO)) return;
    AdapterEntry* pAdapter = (AdapterEntry*)GetSelectedComboData(IDC_ADAPTER_COMBO);
    if (pAdapter == NULL) return;
    // Only the group in force changes; the other keeps its adapter until the window mode is
    // switched.
    if (settings.isWindowed)
        settings.windowedAdapter = pAdapter;
    else
        settings.fullscreenAdapter = pAdapter;

    ClearCombo(IDC_DEVICE_COMBO);
    for (UINT i = 0; i < pAdapter->deviceList->Size(); i++) {
        DeviceEntry* pDevice = (DeviceEntry*)pAdapter->deviceList->ElementAt(i);
        AddComboItem(IDC_DEVICE_COMBO, (ULONG_PTR)pDevice, DevTypeName(pDevice->devType));
        // The device type comes from the combination still stored from before, so changing the
        // adapter keeps the type if the new adapter has it. A group without a combination gives
        // type 0, which matches no entry, and the first device is taken.
        if (pDevice->devType == settings.CurrentDevType()) SelectComboItemByData(IDC_DEVICE_COMBO, (ULONG_PTR)pDevice);
    }
    ApplyFillRule(IDC_DEVICE_COMBO);
}

void CDeviceSettingsDialog::OnDeviceSelected() {
    if (!HasComboSelection(IDC_DEVICE_COMBO)) return;
    DeviceEntry* pDevice = (DeviceEntry*)GetSelectedComboData(IDC_DEVICE_COMBO);
    if (pDevice == NULL) return;
    if (settings.isWindowed)
        settings.windowedDevice = pDevice;
    else
        settings.fullscreenDevice = pDevice;

    // A device may have combinations for only one of the two modes; the radio button of a mode
    // without any is disabled.
    bool bHasWindowed = false;
    bool bHasFullscreen = false;
    for (UINT i = 0; i < pDevice->deviceComboList->Size(); i++) {
        DeviceComboEntry* pCombo = (DeviceComboEntry*)pDevice->deviceComboList->ElementAt(i);
        if (pCombo->isWindowed)
            bHasWindowed = true;
        else
            bHasFullscreen = true;
    }
    EnableControl(IDC_WINDOWED_RADIO, bHasWindowed);
    EnableControl(IDC_FULLSCREEN_RADIO, bHasFullscreen);

    // A device without fullscreen combinations stays windowed even when
    // fullscreen was chosen, so a disabled radio is never the one set.
    bool bWindowed = bHasWindowed && (settings.isWindowed || !bHasFullscreen);
    // If fullscreen was chosen and the device has only windowed combinations, the windowed button
    // is set. If it has only fullscreen ones, the fullscreen button is set even though windowed
    // was chosen.
    CheckRadioButton(hDlg, IDC_WINDOWED_RADIO, IDC_FULLSCREEN_RADIO,
                     bWindowed ? IDC_WINDOWED_RADIO : IDC_FULLSCREEN_RADIO);
    // Called directly because setting a radio button from code sends no WM_COMMAND, so nothing
    // else would continue the chain.
    OnWindowModeSelected();
}

// Reached from the radio buttons and from OnDeviceSelected. It switches the group in force, so the
// adapter and device are stored again: the group now in force may still hold those of an earlier
// choice.
void CDeviceSettingsDialog::OnWindowModeSelected() {
    if (!HasComboSelection(IDC_ADAPTER_COMBO) || !HasComboSelection(IDC_DEVICE_COMBO)) return;
    AdapterEntry* pAdapter = (AdapterEntry*)GetSelectedComboData(IDC_ADAPTER_COMBO);
    DeviceEntry* pDevice = (DeviceEntry*)GetSelectedComboData(IDC_DEVICE_COMBO);
    if (pAdapter == NULL || pDevice == NULL) return;

    if (IsDlgButtonChecked(hDlg, IDC_WINDOWED_RADIO) == BST_CHECKED) {
        settings.isWindowed = TRUE;
        settings.windowedAdapter = pAdapter;
        settings.windowedDevice = pDevice;

        // Windowed operation runs in the desktop's mode: one fixed item each.
        const D3DDISPLAYMODE& mode = settings.windowedDisplayMode;
        char strText[50];
        ClearCombo(IDC_ADAPTER_FORMAT_COMBO);
        // Shows the stored windowed mode, which none of the handlers here changes. Selecting the
        // only item still posts a message, and that is what makes OnAdapterFormatSelected fill the
        // back buffer formats although the box is disabled.
        AddComboItem(IDC_ADAPTER_FORMAT_COMBO, (ULONG_PTR)mode.Format, FormatName(mode.Format, TRUE));
        SelectComboItemByIndex(IDC_ADAPTER_FORMAT_COMBO, 0);
        EnableControl(IDC_ADAPTER_FORMAT_COMBO, FALSE);

        ClearCombo(IDC_RESOLUTION_COMBO);
        FormatSize(strText, mode.Width, mode.Height);
        // Width goes into the low and height into the high 16 bits: 1024 by 768 becomes 768 *
        // 65536 + 1024 = 50332672. The cast to DWORD keeps a set top bit from being extended into
        // the upper half of a 64-bit value.
        AddComboItem(IDC_RESOLUTION_COMBO, (ULONG_PTR)(DWORD)MAKELONG(mode.Width, mode.Height), strText);
        SelectComboItemByIndex(IDC_RESOLUTION_COMBO, 0);
        EnableControl(IDC_RESOLUTION_COMBO, FALSE);

        ClearCombo(IDC_REFRESH_RATE_COMBO);
        FormatRefreshRate(strText, mode.RefreshRate);
        AddComboItem(IDC_REFRESH_RATE_COMBO, (ULONG_PTR)mode.RefreshRate, strText);
        SelectComboItemByIndex(IDC_REFRESH_RATE_COMBO, 0);
        EnableControl(IDC_REFRESH_RATE_COMBO, FALSE);
        return;
    }

    settings.isWindowed = FALSE;
    settings.fullscreenAdapter = pAdapter;
    settings.fullscreenDevice = pDevice;

    ClearCombo(IDC_ADAPTER_FORMAT_COMBO);
    for (UINT i = 0; i < pDevice->deviceComboList->Size(); i++) {
        DeviceComboEntry* pCombo = (DeviceComboEntry*)pDevice->deviceComboList->ElementAt(i);
        const char* pszName = FormatName(pCombo->adapterFormat, TRUE);
        // The same adapter format occurs in several combinations, one for each back buffer format
        // it works with, and should be offered once.
        if (ComboHasText(IDC_ADAPTER_FORMAT_COMBO, pszName)) continue;
        AddComboItem(IDC_ADAPTER_FORMAT_COMBO, (ULONG_PTR)pCombo->adapterFormat, pszName);
        if (pCombo->adapterFormat == settings.fullscreenDisplayMode.Format)
            SelectComboItemByData(IDC_ADAPTER_FORMAT_COMBO, (ULONG_PTR)pCombo->adapterFormat);
    }
    ApplyFillRule(IDC_ADAPTER_FORMAT_COMBO);
    // Undoes the disabling from the windowed branch, so that the three boxes can be used again
    // after a switch to fullscreen.
    EnableControl(IDC_ADAPTER_FORMAT_COMBO, TRUE);
    EnableControl(IDC_RESOLUTION_COMBO, TRUE);
    EnableControl(IDC_REFRESH_RATE_COMBO, TRUE);
}

// Refills resolutions only in fullscreen, since a windowed mode has its single fixed item, but
// refills back buffer formats in both modes.
void CDeviceSettingsDialog::OnAdapterFormatSelected() {
    if (!HasComboSelection(IDC_ADAPTER_COMBO) || !HasComboSelection(IDC_DEVICE_COMBO)) return;
    AdapterEntry* pAdapter = (AdapterEntry*)GetSelectedComboData(IDC_ADAPTER_COMBO);
    DeviceEntry* pDevice = (DeviceEntry*)GetSelectedComboData(IDC_DEVICE_COMBO);
    if (pAdapter == NULL || pDevice == NULL) return;
    D3DFORMAT adapterFormat = (D3DFORMAT)GetSelectedComboData(IDC_ADAPTER_FORMAT_COMBO);

    if (IsDlgButtonChecked(hDlg, IDC_WINDOWED_RADIO) != BST_CHECKED) {
        settings.fullscreenDisplayMode.Format = adapterFormat;
        ClearCombo(IDC_RESOLUTION_COMBO);
        char strText[50];
        for (UINT i = 0; i < pAdapter->displayModeList->Size(); i++) {
            const D3DDISPLAYMODE* pMode = (const D3DDISPLAYMODE*)pAdapter->displayModeList->ElementAt(i);
            // The adapter's list mixes the modes of all its formats; only those of the selected
            // format belong in this box.
            if (pMode->Format != adapterFormat) continue;
            // Modes are sorted, so sizes listed once each come out smallest first.
            FormatSize(strText, pMode->Width, pMode->Height);
            // A size is listed once for each refresh rate in the mode list: 1024 by 768 at 60 and
            // at 75 Hz gives one item here, and the two rates appear later in their own box.
            if (ComboHasText(IDC_RESOLUTION_COMBO, strText)) continue;
            ULONG_PTR packedSize = (ULONG_PTR)(DWORD)MAKELONG(pMode->Width, pMode->Height);
            AddComboItem(IDC_RESOLUTION_COMBO, packedSize, strText);
            // The width and height are still those of the earlier choice, so a change of format
            // keeps the resolution if the new format has it.
            if (pMode->Width == settings.fullscreenDisplayMode.Width &&
                pMode->Height == settings.fullscreenDisplayMode.Height)
                SelectComboItemByData(IDC_RESOLUTION_COMBO, packedSize);
        }
        ApplyFillRule(IDC_RESOLUTION_COMBO);
    }

    // Read after the fullscreen format was stored above, so in both modes it holds the format by
    // which the combinations are filtered.
    D3DDISPLAYMODE currentMode;
    settings.CurrentDisplayMode(&currentMode);
    ClearCombo(IDC_BACK_BUFFER_FORMAT_COMBO);
    for (UINT i = 0; i < pDevice->deviceComboList->Size(); i++) {
        DeviceComboEntry* pCombo = (DeviceComboEntry*)pDevice->deviceComboList->ElementAt(i);
        // A combination counts only if it was listed for the same window mode; a back buffer
        // format may work in a window and not in fullscreen, or the other way round.
        if (pCombo->isWindowed != settings.isWindowed || pCombo->adapterFormat != currentMode.Format) continue;
        const char* pszName = FormatName(pCombo->backBufferFormat, TRUE);
        if (ComboHasText(IDC_BACK_BUFFER_FORMAT_COMBO, pszName)) continue;
        AddComboItem(IDC_BACK_BUFFER_FORMAT_COMBO, (ULONG_PTR)pCombo->backBufferFormat, pszName);
        // Compares with the combination chosen before, which stays stored until
        // OnBackBufferFormatSelected replaces it.
        if (pCombo->backBufferFormat == settings.CurrentBackBufferFormat())
            SelectComboItemByData(IDC_BACK_BUFFER_FORMAT_COMBO, (ULONG_PTR)pCombo->backBufferFormat);
    }
    ApplyFillRule(IDC_BACK_BUFFER_FORMAT_COMBO);
}

void CDeviceSettingsDialog::OnResolutionSelected() {
    // The windowed branch posts a selection for its fixed item too; returning here keeps that from
    // overwriting the fullscreen mode.
    if (settings.isWindowed) return;
    if (!HasComboSelection(IDC_ADAPTER_COMBO)) return;
    AdapterEntry* pAdapter = (AdapterEntry*)GetSelectedComboData(IDC_ADAPTER_COMBO);
    if (pAdapter == NULL) return;

    // Unpacks what was attached to the item: 50332672 gives 50332672 mod 65536 = 1024 as the width
    // and 50332672 / 65536 = 768 as the height.
    ULONG_PTR packedSize = GetSelectedComboData(IDC_RESOLUTION_COMBO);
    UINT width = LOWORD(packedSize);
    UINT height = HIWORD(packedSize);
    settings.fullscreenDisplayMode.Width = width;
    settings.fullscreenDisplayMode.Height = height;

    D3DFORMAT adapterFormat = (D3DFORMAT)GetSelectedComboData(IDC_ADAPTER_FORMAT_COMBO);
    ClearCombo(IDC_REFRESH_RATE_COMBO);
    char strText[50];
    for (UINT i = 0; i < pAdapter->displayModeList->Size(); i++) {
        const D3DDISPLAYMODE* pMode = (const D3DDISPLAYMODE*)pAdapter->displayModeList->ElementAt(i);
        // Format and size are fixed by now, so the modes that remain differ only in refresh rate.
        if (pMode->Format != adapterFormat || pMode->Width != width || pMode->Height != height) continue;
        FormatRefreshRate(strText, pMode->RefreshRate);
        if (ComboHasText(IDC_REFRESH_RATE_COMBO, strText)) continue;
        AddComboItem(IDC_REFRESH_RATE_COMBO, (ULONG_PTR)pMode->RefreshRate, strText);
        // Keeps the earlier rate if the new size supports it; otherwise the fill rule takes the
        // first one listed.
        if (pMode->RefreshRate == settings.fullscreenDisplayMode.RefreshRate)
            SelectComboItemByData(IDC_REFRESH_RATE_COMBO, (ULONG_PTR)pMode->RefreshRate);
    }
    ApplyFillRule(IDC_REFRESH_RATE_COMBO);
}

void CDeviceSettingsDialog::OnRefreshRateSelected() {
    // The fixed windowed rate is for display only, and the fullscreen rate must not take it over.
    if (settings.isWindowed) return;
    settings.fullscreenDisplayMode.RefreshRate = (UINT)GetSelectedComboData(IDC_REFRESH_RATE_COMBO);
}

// Turns three separate choices, window mode, adapter format and back buffer format, into one
// combination record, then refills the boxes whose contents come from that record.
void CDeviceSettingsDialog::OnBackBufferFormatSelected() {
    if (!HasComboSelection(IDC_DEVICE_COMBO)) return;
    DeviceEntry* pDevice = (DeviceEntry*)GetSelectedComboData(IDC_DEVICE_COMBO);
    if (pDevice == NULL) return;
    D3DFORMAT adapterFormat = (D3DFORMAT)GetSelectedComboData(IDC_ADAPTER_FORMAT_COMBO);
    D3DFORMAT backBufferFormat = (D3DFORMAT)GetSelectedComboData(IDC_BACK_BUFFER_FORMAT_COMBO);

    DeviceComboEntry* pCombo = NULL;
    for (UINT i = 0; i < pDevice->deviceComboList->Size(); i++) {
        DeviceComboEntry* pCandidate = (DeviceComboEntry*)pDevice->deviceComboList->ElementAt(i);
        // The enumerator lists each such triple at most once per device, so the first match is the
        // only one.
        if (pCandidate->isWindowed == settings.isWindowed && pCandidate->adapterFormat == adapterFormat &&
            pCandidate->backBufferFormat == backBufferFormat) {
            pCombo = pCandidate;
            break;
        }
    }
    // Without a match the stored combination and the dependent boxes stay as they were.
    if (pCombo == NULL) return;
    if (settings.isWindowed)
        settings.windowedDeviceCombo = pCombo;
    else
        settings.fullscreenDeviceCombo = pCombo;

    ClearCombo(IDC_DEPTH_STENCIL_FORMAT_COMBO);
    // The order of these refills sets the order in which the posted messages arrive: depth format
    // first, then vertex processing, then presentation interval.
    if (pEnumerator->needsDepthBuffer) {
        for (UINT i = 0; i < pCombo->depthStencilFormatList->Size(); i++) {
            D3DFORMAT format = *(const D3DFORMAT*)pCombo->depthStencilFormatList->ElementAt(i);
            AddComboItem(IDC_DEPTH_STENCIL_FORMAT_COMBO, (ULONG_PTR)format, FormatName(format, TRUE));
            if (format == settings.CurrentDepthStencilFormat())
                SelectComboItemByData(IDC_DEPTH_STENCIL_FORMAT_COMBO, (ULONG_PTR)format);
        }
        ApplyFillRule(IDC_DEPTH_STENCIL_FORMAT_COMBO);
    } else {
        EnableControl(IDC_DEPTH_STENCIL_FORMAT_COMBO, FALSE);
        // The placeholder is selected like a real item because its message is what fills the
        // multisample types. Its data of 0 matches no conflict, and the enumerator records none
        // when no depth formats were listed.
        AddComboItem(IDC_DEPTH_STENCIL_FORMAT_COMBO, 0, "(not used)");
        SelectComboItemByIndex(IDC_DEPTH_STENCIL_FORMAT_COMBO, 0);
    }

    ClearCombo(IDC_VERTEX_PROCESSING_COMBO);
    for (UINT i = 0; i < pCombo->vptList->Size(); i++) {
        VertexProcessingType vpt = *(const VertexProcessingType*)pCombo->vptList->ElementAt(i);
        AddComboItem(IDC_VERTEX_PROCESSING_COMBO, (ULONG_PTR)vpt, VertexProcessingTypeName(vpt));
        // Reselects the earlier type if this combination has it; otherwise the first one is taken,
        // and the enumerator puts the most hardware-bound type first.
        if (vpt == settings.CurrentVPT()) SelectComboItemByData(IDC_VERTEX_PROCESSING_COMBO, (ULONG_PTR)vpt);
    }
    ApplyFillRule(IDC_VERTEX_PROCESSING_COMBO);

    ClearCombo(IDC_PRESENT_INTERVAL_COMBO);
    for (UINT i = 0; i < pCombo->presentIntervalList->Size(); i++) {
        UINT pi = *(const UINT*)pCombo->presentIntervalList->ElementAt(i);
        AddComboItem(IDC_PRESENT_INTERVAL_COMBO, (ULONG_PTR)pi, PresentIntervalName(pi));
        if (pi == settings.CurrentPresentInterval()) SelectComboItemByData(IDC_PRESENT_INTERVAL_COMBO, (ULONG_PTR)pi);
    }
    ApplyFillRule(IDC_PRESENT_INTERVAL_COMBO);
}

void CDeviceSettingsDialog::OnDepthStencilFormatSelected() {
    D3DFORMAT format = (D3DFORMAT)GetSelectedComboData(IDC_DEPTH_STENCIL_FORMAT_COMBO);
    // The data of the placeholder is no real choice, so the stored format is left alone when no
    // depth buffer is needed.
    if (pEnumerator->needsDepthBuffer) settings.SetCurrentDepthStencilFormat(format);

    // A group without a combination has no multisample types to offer.
    DeviceComboEntry* pCombo = settings.CurrentDeviceCombo();
    if (pCombo == NULL) return;
    ClearCombo(IDC_MULTISAMPLE_TYPE_COMBO);
    for (UINT i = 0; i < pCombo->msTypeList->Size(); i++) {
        D3DMULTISAMPLE_TYPE msType = *(const D3DMULTISAMPLE_TYPE*)pCombo->msTypeList->ElementAt(i);
        bool bConflict = false;
        // Leaves out a multisample type only if it conflicts with the depth format just chosen;
        // the same type may come back when another depth format is selected.
        for (UINT j = 0; j < pCombo->DSMSConflictList->Size(); j++) {
            const DSMSConflict* pConflict = (const DSMSConflict*)pCombo->DSMSConflictList->ElementAt(j);
            if (pConflict->dsFormat == format && pConflict->msType == msType) {
                bConflict = true;
                break;
            }
        }
        if (bConflict) continue;
        AddComboItem(IDC_MULTISAMPLE_TYPE_COMBO, (ULONG_PTR)msType, MultisampleTypeName(msType));
        if (msType == settings.CurrentMSType()) SelectComboItemByData(IDC_MULTISAMPLE_TYPE_COMBO, (ULONG_PTR)msType);
    }
    ApplyFillRule(IDC_MULTISAMPLE_TYPE_COMBO);
}

void CDeviceSettingsDialog::OnMultisampleTypeSelected() {
    D3DMULTISAMPLE_TYPE msType = (D3DMULTISAMPLE_TYPE)GetSelectedComboData(IDC_MULTISAMPLE_TYPE_COMBO);
    settings.SetCurrentMSType(msType);

    DeviceComboEntry* pCombo = settings.CurrentDeviceCombo();
    if (pCombo == NULL) return;
    DWORD levelCount = 0;
    for (UINT i = 0; i < pCombo->msTypeList->Size(); i++) {
        if (*(const D3DMULTISAMPLE_TYPE*)pCombo->msTypeList->ElementAt(i) == msType) {
            // Types and level counts are parallel lists, so the index at which the type was found
            // also finds its count.
            levelCount = *(const DWORD*)pCombo->msQualityList->ElementAt(i);
            break;
        }
    }

    ClearCombo(IDC_MULTISAMPLE_QUALITY_COMBO);
    char strQuality[100];
    // The count is one more than the highest level: a count of 4 offers 0, 1, 2 and 3. With a
    // count of 0 the box stays empty, no message follows and the stored quality is unchanged.
    for (DWORD level = 0; level < levelCount; level++) {
        snprintf(strQuality, 100, "%d", (int)level);
        AddComboItem(IDC_MULTISAMPLE_QUALITY_COMBO, (ULONG_PTR)level, strQuality);
        if (level == settings.CurrentMSQuality())
            SelectComboItemByData(IDC_MULTISAMPLE_QUALITY_COMBO, (ULONG_PTR)level);
    }
    ApplyFillRule(IDC_MULTISAMPLE_QUALITY_COMBO);
}

// The end of the multisample branch: the level is stored and no other box depends on it. The item
// data is the level itself, so its text needs no parsing.
void CDeviceSettingsDialog::OnMultisampleQualitySelected() {
    settings.SetCurrentMSQuality((DWORD)GetSelectedComboData(IDC_MULTISAMPLE_QUALITY_COMBO));
}

void CDeviceSettingsDialog::OnVertexProcessingSelected() {
    // Stored in the group in force, where the next refill of this box looks for it to restore the
    // selection.
    settings.SetCurrentVPT((VertexProcessingType)GetSelectedComboData(IDC_VERTEX_PROCESSING_COMBO));
}

void CDeviceSettingsDialog::OnPresentIntervalSelected() {
    // The data is the Direct3D interval flag itself, so it can be stored without translating the
    // displayed name back.
    settings.SetCurrentPresentInterval((UINT)GetSelectedComboData(IDC_PRESENT_INTERVAL_COMBO));
}
