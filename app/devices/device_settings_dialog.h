// CDeviceSettingsDialog: the modal "Direct3D Settings" dialog (template 144).
// It edits a private copy of the shell's CDeviceSettings through a cascade of
// combo boxes, each refill posting the change notification of the next box.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include "devices/device_enumerator.h"
#include "devices/device_settings.h"

class CDeviceSettingsDialog {
public:
    // Copies *pSettings and makes this object the active dialog.
    CDeviceSettingsDialog(CDeviceEnumerator* pEnumerator, const CDeviceSettings* pSettings);
    // Clears the active-dialog pointer, so the dialog procedure never reaches a
    // destroyed object.
    virtual ~CDeviceSettingsDialog();
    CDeviceSettingsDialog(const CDeviceSettingsDialog&) = delete;
    CDeviceSettingsDialog& operator=(const CDeviceSettingsDialog&) = delete;

    // IDOK or IDCANCEL, or what the dialog manager returns when it cannot
    // create the dialog.
    int ShowModal(HWND hwndParent);
    void GetChosenSettings(CDeviceSettings* pSettings) const;

    static INT_PTR CALLBACK SettingsDialogProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
    INT_PTR OnDialogMessage(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);

    // One handler per box; virtual so that a caller can observe the cascade.
    virtual void OnAdapterSelected();
    virtual void OnDeviceSelected();
    virtual void OnWindowModeSelected();
    virtual void OnAdapterFormatSelected();
    virtual void OnResolutionSelected();
    virtual void OnRefreshRateSelected();
    virtual void OnBackBufferFormatSelected();
    virtual void OnDepthStencilFormatSelected();
    virtual void OnMultisampleTypeSelected();
    virtual void OnMultisampleQualitySelected();
    virtual void OnVertexProcessingSelected();
    virtual void OnPresentIntervalSelected();

    HWND hDlg;
    CDeviceEnumerator* pEnumerator;
    CDeviceSettings settings;

    static CDeviceSettingsDialog* s_pActiveDialog;

private:
    void AddComboItem(int id, ULONG_PTR data, const char* pszText);
    void SelectComboItemByData(int id, ULONG_PTR data);
    void SelectComboItemByIndex(int id, int index);
    ULONG_PTR GetSelectedComboData(int id);
    bool HasComboSelection(int id);
    int GetComboItemCount(int id);
    void ClearCombo(int id);
    bool ComboHasText(int id, const char* pszText);
    // Selects index 0 when a refilled box has items but no selection.
    void ApplyFillRule(int id);
    LRESULT SendToControl(int id, UINT msg, WPARAM wParam, LPARAM lParam);
    void EnableControl(int id, BOOL bEnable);
};
