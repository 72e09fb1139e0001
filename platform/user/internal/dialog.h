// Dialogs inside the module: the parsed template, the dialog window's state
// (procedure, result, font and dialog units), the control classes and the
// hooks the controls and the dialog manager share.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/user/window_surface.h"

namespace platform::user {

struct DialogItemTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    int id = 0;
    std::string className;  // an ordinal class is given by its name ("Button", ...)
    std::string text;       // an ordinal text (an icon id) reads as empty
};

struct DialogTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::string caption;
    bool hasFont = false;
    int pointSize = 0;
    int weight = 400;
    bool italic = false;
    std::string face;
    std::vector<DialogItemTemplate> items;
};

// Either layout (DLGTEMPLATE or DLGTEMPLATEEX); nothing when the bytes are not a template.
std::optional<DialogTemplate> parseDialogTemplate(std::span<const std::byte> data);

// The font's average character width and height, in pixels.
struct DialogUnits {
    int baseX = 0;
    int baseY = 0;
    RECT toPixels(int x, int y, int cx, int cy) const;
};

// Creates the dialog (hidden, controls made, WM_INITDIALOG sent, focus set)
// without running a loop. Null, with the error reported, when it cannot.
HWND createDialog(const DialogTemplate& tmpl, HWND owner, DLGPROC procedure, LPARAM initParam);
// DialogBoxParamA's modal run over a template already in memory: the owner
// (a top-level window or null) is disabled meanwhile; -1 when it cannot run.
INT_PTR runModalDialog(const DialogTemplate& tmpl, HWND owner, DLGPROC procedure, LPARAM initParam);
// The font a dialog from this template gets (the caller deletes it), and
// the dialog units that font gives, so a template can be laid out in advance.
HFONT createTemplateFont(const DialogTemplate& tmpl);
DialogUnits measureDialogUnits(HFONT font);
bool isDialog(HWND hWnd);
bool dialogEnded(HWND hDlg);
std::optional<DialogUnits> dialogUnitsOf(HWND hDlg);
HFONT dialogFont(HWND hDlg);
// The id Enter presses when the focus is not on a push button.
int defaultButtonId(HWND hDlg);
// A control of the dialog by id, without a failure report; null when none.
HWND findDialogItem(HWND hDlg, int id);

// The control classes ("Button", "Static", "ComboBox") and the dialog class,
// registered on first need and again after a reset.
void ensureDialogClasses();
inline constexpr const char* kDialogClass = "#32770";

// The window procedures of the dialog class and the control classes.
LRESULT CALLBACK dialogWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK buttonProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK staticProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK comboBoxProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// Kinds of controls, read from the class and style.
enum class ControlKind { Other, Static, GroupBox, PushButton, CheckBox, RadioButton, ComboBox };
ControlKind controlKind(HWND hWnd);
bool isAutoRadio(HWND hWnd);

// The controls of a radio group: from the nearest WS_GROUP control at or
// before `control` up to the next one, in creation order.
std::vector<HWND> groupMembers(HWND control);

// Controls tell their dialog what changed.
void requestRedraw(HWND control);
void rememberFocus(HWND control);
void notifyParent(HWND control, WORD code);

// The control painters, each drawing into the control's own surface.
void paintStatic(HWND hWnd, ClientSurface& surface);
void paintButton(HWND hWnd, ClientSurface& surface);
void paintComboBox(HWND hWnd, ClientSurface& surface);
// The open list of a combo box, drawn over its dialog's surface.
void paintComboList(HWND hWnd, ClientSurface& dialogSurface, POINT comboOrigin);
// The combo box of the dialog whose list is open, or null.
HWND droppedComboOf(HWND hDlg);
// Closes the open list without choosing.
void closeComboList(HWND combo);
// The open list's rectangle in the combo box's client coordinates.
RECT comboListRect(HWND combo);

// Draws the whole dialog (background, controls, an open list) and shows it.
void paintDialog(HWND hDlg);

// Per-window state of the controls and dialogs, dropped on reset.
void clearDialogState();
void clearStaticState();
void clearButtonState();
void clearComboState();

}  // namespace platform::user
