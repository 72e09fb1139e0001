// Dialogs from templates: the dialog window and its controls, WM_INITDIALOG
// and the first focus, DialogBoxParamA's modal loop over a disabled owner,
// EndDialog, and DefDlgProcA, the default handling behind every dialog
// procedure (close box and Esc become IDCANCEL, the dialog paints itself).
#include <algorithm>
#include <cctype>
#include <map>
#include <string>

#include "platform/display/display.h"
#include "platform/user/internal/activation.h"
#include "platform/user/internal/control_drawing.h"
#include "platform/user/internal/dialog.h"
#include "platform/user/internal/report.h"
#include "platform/user/internal/window.h"
#include "platform/user/resource_table.h"

namespace platform::user {
namespace {

// What the manager keeps for a dialog from createDialog until WM_NCDESTROY. Having an entry is
// what makes a window a dialog (isDialog). The entry owns the font, which is deleted along with
// it.
struct DialogState {
    DLGPROC procedure = nullptr;
    // Set by EndDialog; the window itself lives on until finishModal destroys it.
    bool ended = false;
    INT_PTR result = 0;
    HFONT font = nullptr;
    DialogUnits units;
    // May name a control that has since been destroyed, so focusRemembered checks it before use.
    HWND lastFocus = nullptr;
    // Stays IDOK unless createControls meets a default push button.
    int defaultId = IDOK;
};

std::map<HWND, DialogState>& dialogs() {
    // Each thread's own: a control belongs to the thread of its window.
    static thread_local std::map<HWND, DialogState> table;
    return table;
}

// Null for a window that is no dialog and for one made by another thread. Opening further dialogs
// leaves the pointer valid, but the dialog's own destruction does not, so it is fetched again
// after calls that can run program code.
DialogState* stateOf(HWND hDlg) {
    auto it = dialogs().find(hDlg);
    return it == dialogs().end() ? nullptr : &it->second;
}

constexpr int kDefaultPointSize = 8;
constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The platform's logical dialog faces name no installed font; they stand
// for its sans-serif user-interface face, whose metric twin fontconfig
// finds for "Arial".
struct FaceAlias {
    const char* logical;
    const char* actual;
};
constexpr FaceAlias kFaceAliases[] = {
    {"shell dlg", "Arial"},
    {"ms shell dlg", "Arial"},
    {"ms shell dlg 2", "Arial"},
    {"ms sans serif", "Arial"},
};

// Aliases are matched without regard to case, so "MS Shell Dlg" gives "Arial". Other names are
// passed on as written, and an empty one becomes "Arial".
std::string fontFace(const std::string& face) {
    std::string folded = face;
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const FaceAlias& alias : kFaceAliases)
        if (folded == alias.logical) return alias.actual;
    return face.empty() ? "Arial" : face;
}

HFONT createDialogFont(const DialogTemplate& tmpl) {
    const int points = tmpl.hasFont && tmpl.pointSize > 0 ? tmpl.pointSize : kDefaultPointSize;
    const std::string face = fontFace(tmpl.hasFont ? tmpl.face : std::string());
    // A negative height asks for the size of the characters rather than of the line. Points are
    // converted at 96 dots per inch: 8 points give 8 * 96 / 72 = 10.67, rounded to 11 and passed
    // as -11.
    return CreateFontA(-MulDiv(points, 96, 72), 0, 0, 0, tmpl.hasFont ? tmpl.weight : FW_NORMAL,
                       tmpl.italic ? TRUE : FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face.c_str());
}

// The average character width is taken over the alphabet and rounded, as
// the platform measures dialog base units.
DialogUnits measureUnits(HFONT font) {
    const SIZE extent = look::textSize(font, kAlphabet);
    DialogUnits units;
    // The alphabet has 52 letters, so dividing by 26 gives twice the average; adding 1 and halving
    // rounds it. A width of 338 gives 13, then 14 / 2 = 7. The lower bound of 1 keeps the units
    // usable when measuring fails and the width is 0.
    units.baseX = std::max(1, static_cast<int>((extent.cx / 26 + 1) / 2));
    units.baseY = std::max(1, look::lineHeight(font));
    return units;
}

POINT dialogPosition(const DialogTemplate& tmpl, const DialogUnits& units, HWND owner, int width, int height) {
    const display::DisplayMode desktop = display::backend().desktopMode();
    // Both styles centre over a visible owner, or over the desktop without one: a 200 by 100
    // dialog on an 800 by 600 desktop goes to (300, 250).
    if (tmpl.style & (DS_CENTER | DS_CENTERMOUSE)) {
        RECT area{0, 0, desktop.width, desktop.height};
        if (owner && IsWindowVisible(owner)) GetWindowRect(owner, &area);
        POINT at{area.left + (area.right - area.left - width) / 2, area.top + (area.bottom - area.top - height) / 2};
        // Centred over an owner near the edge, it still stays on the desktop.
        at.x = std::clamp<LONG>(at.x, 0, std::max(0, desktop.width - width));
        // The upper bound must not fall below 0, as clamp needs its limits in order: a dialog 700
        // high on a desktop of 600 gets the range 0 to 0 and starts at the top edge.
        at.y = std::clamp<LONG>(at.y, 0, std::max(0, desktop.height - height));
        return at;
    }
    // The template's position is in dialog units and counts from the owner's client area, or from
    // the desktop's corner when there is no owner.
    const RECT offset = units.toPixels(tmpl.x, tmpl.y, 0, 0);
    POINT at{offset.left, offset.top};
    if (owner) {
        const POINT origin = clientOriginOnScreen(owner);
        at.x += origin.x;
        at.y += origin.y;
    }
    return at;
}

// False means that the dialog is gone or must be given up; createDialog destroys whatever is left
// of it.
bool createControls(HWND hDlg, const DialogTemplate& tmpl) {
    DialogState* state = stateOf(hDlg);
    if (!state) return false;
    // Copied out of the state, because creating a control runs window procedures that could
    // destroy the dialog and erase its entry.
    const DialogUnits units = state->units;
    const HFONT font = state->font;
    bool defaultFound = false;
    for (const DialogItemTemplate& item : tmpl.items) {
        const RECT r = units.toPixels(item.x, item.y, item.cx, item.cy);
        // A control has to be a child of the dialog, whatever its template says. WS_POPUP
        // contradicts that and is removed.
        const DWORD style = (item.style | WS_CHILD) & ~static_cast<DWORD>(WS_POPUP);
        // For a child window the menu parameter carries the control's id.
        HWND control = CreateWindowExA(item.exStyle, item.className.c_str(), item.text.c_str(), style, r.left, r.top,
                                       r.right - r.left, r.bottom - r.top, hDlg,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)), nullptr, nullptr);
        // Asked before looking at the control: if the dialog is gone, there is no sense in
        // reporting a missing class or going on.
        if (!findWindow(hDlg)) return false;
        if (!control) {
            // With this style the dialog opens without the controls that could not be made.
            if (tmpl.style & DS_NOFAILCREATE) continue;
            reportFailure("DialogBoxParamA", ERROR_CANNOT_FIND_WND_CLASS,
                          "the dialog's control class '" + item.className + "' is not available");
            return false;
        }
        SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        // The first default button wins. The kind is checked as well because the same low style
        // bits mean other things in other classes; a centred static text has the same value there
        // as BS_DEFPUSHBUTTON.
        if (!defaultFound && controlKind(control) == ControlKind::PushButton &&
            (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
            defaultFound = true;
            if (DialogState* s = stateOf(hDlg)) s->defaultId = item.id;
        }
    }
    return true;
}

// Ends the modal run: the owner is enabled again before the dialog goes, so
// that activation returns to it.
INT_PTR finishModal(HWND hDlg, HWND owner, bool ownerDisabled) {
    const DialogState* state = stateOf(hDlg);
    // Read before DestroyWindow, since WM_NCDESTROY erases the state. A dialog destroyed without
    // EndDialog yields 0.
    const INT_PTR result = state ? state->result : 0;
    // An owner that was already disabled before this run, for instance by another dialog, stays
    // that way.
    if (ownerDisabled && findWindow(owner)) EnableWindow(owner, TRUE);
    if (findWindow(hDlg)) {
        ShowWindow(hDlg, SW_HIDE);
        if (owner && findWindow(owner) && IsWindowVisible(owner)) activateWindow(owner);
        DestroyWindow(hDlg);
    }
    return result;
}

// Returns -1 when the dialog could not be made, which includes one destroyed while handling
// WM_INITDIALOG.
INT_PTR runModal(const DialogTemplate& tmpl, HWND owner, DLGPROC procedure, LPARAM initParam) {
    HWND hDlg = createDialog(tmpl, owner, procedure, initParam);
    if (!hDlg) return -1;
    bool ownerDisabled = false;
    // The owner is disabled only after creation has succeeded, so a failed dialog leaves it
    // usable. If WM_INITDIALOG has already called EndDialog, the owner stays enabled, the dialog
    // is not shown, the loop is skipped and finishModal returns the result.
    if (owner && IsWindowEnabled(owner) && !dialogEnded(hDlg)) {
        EnableWindow(owner, FALSE);
        ownerDisabled = true;
    }
    if (!dialogEnded(hDlg)) {
        ShowWindow(hDlg, SW_SHOW);
        UpdateWindow(hDlg);
    }
    while (findWindow(hDlg) && !dialogEnded(hDlg)) {
        MSG msg{};
        // No window filter: the thread's other windows go on getting their messages, such as
        // paints, while the dialog is open.
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == -1) break;
        if (!got) {
            // The quit request belongs to the program's own loop: pass it on.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // Keys that drive the dialog, such as Tab and Esc, are used up here; dispatching them as
        // well would handle them twice.
        if (!IsDialogMessageA(hDlg, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    return finishModal(hDlg, owner, ownerDisabled);
}

// Runs when the dialog window itself gets the focus, and hands it to the control that had it last.
// If that control is gone, disabled or hidden, the first tab stop takes it; with no tab stop the
// dialog keeps it.
void focusRemembered(HWND hDlg) {
    const DialogState* state = stateOf(hDlg);
    HWND target = state ? state->lastFocus : nullptr;
    if (!target || !findWindow(target) || !IsWindowEnabled(target) || !IsWindowVisible(target))
        target = GetNextDlgTabItem(hDlg, nullptr, FALSE);
    if (target) SetFocus(target);
}

}  // namespace

// The order matters: the font gives the units, and the units give the size and position of the
// window and its controls. Program code can run at several steps, so the handle is checked again
// after them, and null is returned if the dialog has gone.
HWND createDialog(const DialogTemplate& tmpl, HWND owner, DLGPROC procedure, LPARAM initParam) {
    ensureDialogClasses();
    HFONT font = createDialogFont(tmpl);
    const DialogUnits units = measureUnits(font);
    const RECT client = units.toPixels(0, 0, tmpl.cx, tmpl.cy);
    const int width = client.right;
    const int height = client.bottom;
    const POINT at = dialogPosition(tmpl, units, owner, width, height);
    // A modal dialog is a top-level window of its own, whatever the template says.
    const DWORD style = (tmpl.style & ~static_cast<DWORD>(WS_VISIBLE | WS_CHILD | WS_DISABLED)) | WS_POPUP;
    HWND hDlg = CreateWindowExA(tmpl.exStyle, kDialogClass, tmpl.caption.c_str(), style, at.x, at.y, width, height,
                                owner, nullptr, nullptr, nullptr);
    if (!hDlg) {
        // No state owns the font yet, so it is deleted by hand. Once the state is stored,
        // destroying the window does this, and the later exits must not repeat it.
        DeleteObject(font);
        return nullptr;
    }
    DialogState state;
    state.procedure = procedure;
    state.font = font;
    state.units = units;
    // Messages sent during CreateWindowExA arrive before this entry exists and go to DefDlgProcA,
    // so the program's procedure does not see them.
    dialogs()[hDlg] = state;
    if (!createControls(hDlg, tmpl)) {
        // createControls also fails when the dialog has already been destroyed, hence the check.
        if (findWindow(hDlg)) DestroyWindow(hDlg);
        return nullptr;
    }
    SendMessageA(hDlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (!findWindow(hDlg)) return nullptr;
    HWND first = GetNextDlgTabItem(hDlg, nullptr, FALSE);
    const LRESULT takeFocus = SendMessageA(hDlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), initParam);
    // The procedure may have destroyed its dialog; one that was merely ended is still returned,
    // for runModal to finish.
    if (!findWindow(hDlg)) return nullptr;
    // FALSE from WM_INITDIALOG means the procedure has placed the focus itself.
    if (takeFocus && first && findWindow(first) && !dialogEnded(hDlg)) SetFocus(first);
    return hDlg;
}

INT_PTR runModalDialog(const DialogTemplate& tmpl, HWND owner, DLGPROC procedure, LPARAM initParam) {
    return runModal(tmpl, owner, procedure, initParam);
}

HFONT createTemplateFont(const DialogTemplate& tmpl) { return createDialogFont(tmpl); }

DialogUnits measureDialogUnits(HFONT font) { return measureUnits(font); }

bool isDialog(HWND hWnd) { return stateOf(hWnd) != nullptr; }

bool dialogEnded(HWND hDlg) {
    const DialogState* state = stateOf(hDlg);
    // A window without state counts as ended, so the modal loop also stops when the dialog is
    // destroyed some other way.
    return !state || state->ended;
}

std::optional<DialogUnits> dialogUnitsOf(HWND hDlg) {
    const DialogState* state = stateOf(hDlg);
    if (!state) return std::nullopt;
    return state->units;
}

HFONT dialogFont(HWND hDlg) {
    const DialogState* state = stateOf(hDlg);
    return state ? state->font : nullptr;
}

int defaultButtonId(HWND hDlg) {
    const DialogState* state = stateOf(hDlg);
    return state ? state->defaultId : IDOK;
}

// Finds the same control as GetDlgItem but reports no failure, since a dialog may well have no
// such button, as when WM_CLOSE looks for IDCANCEL.
HWND findDialogItem(HWND hDlg, int id) {
    const Window* dialog = findWindow(hDlg);
    if (!dialog) return nullptr;
    for (HWND child : dialog->children) {
        const Window* window = findWindow(child);
        if (window && static_cast<int>(window->id) == id) return child;
    }
    return nullptr;
}

void rememberFocus(HWND control) {
    // Does nothing when the control's top-level window is not a dialog of this thread.
    if (DialogState* state = stateOf(topLevelOf(control))) state->lastFocus = control;
}

// Deletes the fonts before the table, which holds their handles, is emptied. It covers the calling
// thread's dialogs and does not destroy their windows.
void clearDialogState() {
    for (auto& [hDlg, state] : dialogs())
        if (state.font) DeleteObject(state.font);
    dialogs().clear();
}

// Each message goes first to the program's procedure, and a nonzero answer ends the matter;
// otherwise DefDlgProcA takes it.
LRESULT CALLBACK dialogWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogState* state = stateOf(hWnd);
    if (state && state->procedure) {
        // Copied because the procedure may destroy the dialog, which erases the state during the
        // call.
        DLGPROC procedure = state->procedure;
        const INT_PTR answer = procedure(hWnd, message, wParam, lParam);
        // WM_INITDIALOG's answer is whether the dialog manager sets the focus.
        if (message == WM_INITDIALOG) return answer;
        // WM_NCDESTROY goes on even when the procedure claims it; otherwise the font and the table
        // entry would be left behind.
        if (answer && message != WM_NCDESTROY) return answer;
    }
    if (message == WM_NCDESTROY) {
        // Looked up again, since the procedure has run in between and the earlier pointer may be
        // stale.
        if ((state = stateOf(hWnd))) {
            if (state->font) DeleteObject(state->font);
            dialogs().erase(hWnd);
        }
        return DefWindowProcA(hWnd, message, wParam, lParam);
    }
    return DefDlgProcA(hWnd, message, wParam, lParam);
}

}  // namespace platform::user

using platform::user::reportFailure;

LRESULT WINAPI DefDlgProcA(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
    // The dialog procedure itself is not called again from here, so a
    // procedure may pass any message on without recursing into itself.
    if (!platform::user::requireWindow(hDlg, "DefDlgProcA")) return 0;
    switch (Msg) {
    case WM_INITDIALOG: return TRUE;
    case WM_CLOSE:
        // Nothing is closed here: the procedure gets the same command as from a click on Cancel,
        // and the dialog goes when it calls EndDialog. lParam is null if there is no such button.
        SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(platform::user::findDialogItem(hDlg, IDCANCEL)));
        return 0;
    case WM_PAINT: platform::user::paintDialog(hDlg); return 0;
    // Claims the background as erased, because paintDialog draws background and controls together.
    case WM_ERASEBKGND: return 1;
    case WM_SETFOCUS: platform::user::focusRemembered(hDlg); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(platform::user::dialogFont(hDlg));
    case WM_SETFONT: return 0;
    case WM_NEXTDLGCTL: {
        // With lParam set, wParam is the control to go to; otherwise wParam gives the direction,
        // nonzero for the previous tab stop and 0 for the next.
        HWND target =
            lParam ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(hDlg, GetFocus(), wParam ? TRUE : FALSE);
        // A handle from outside this dialog is ignored, so the focus cannot be sent to another
        // window this way.
        if (target && platform::user::isSelfOrDescendant(target, hDlg)) SetFocus(target);
        return 0;
    }
    case WM_GETDLGCODE: return 0;
    default: return DefWindowProcA(hDlg, Msg, wParam, lParam);
    }
}

INT_PTR WINAPI DialogBoxParamA(HINSTANCE /*hInstance*/, LPCSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                               LPARAM dwInitParam) {
    if (!lpTemplateName) {
        reportFailure("DialogBoxParamA", ERROR_INVALID_PARAMETER, "null template name");
        // Every failure before the dialog opens returns -1, the value runModal uses as well, so a
        // procedure should not pass -1 to EndDialog as an ordinary result.
        return -1;
    }
    // A null parent is allowed and gives a dialog without an owner; an invalid handle is refused.
    if (hWndParent && !platform::user::requireWindow(hWndParent, "DialogBoxParamA")) return -1;
    const std::vector<std::byte>* data =
        platform::user::findResource(platform::user::ResourceType::Dialog, lpTemplateName);
    if (!data) {
        reportFailure("DialogBoxParamA", ERROR_RESOURCE_NAME_NOT_FOUND, "the module has no such dialog template");
        return -1;
    }
    const std::optional<platform::user::DialogTemplate> tmpl = platform::user::parseDialogTemplate(*data);
    if (!tmpl) {
        reportFailure("DialogBoxParamA", ERROR_RESOURCE_DATA_NOT_FOUND, "the dialog template is malformed");
        return -1;
    }
    // The owner of a dialog is always a top-level window.
    HWND owner = hWndParent ? platform::user::topLevelOf(hWndParent) : nullptr;
    return platform::user::runModal(*tmpl, owner, lpDialogFunc, dwInitParam);
}

// Marks the dialog as ended and keeps the result for finishModal, which hides and destroys it. The
// caller can therefore go on using the window until its procedure returns. A second call replaces
// the first result.
BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult) {
    if (!platform::user::requireWindow(hDlg, "EndDialog")) return FALSE;
    platform::user::DialogState* state = platform::user::stateOf(hDlg);
    if (!state) {
        reportFailure("EndDialog", ERROR_WINDOW_NOT_DIALOG, "the window is not a dialog");
        return FALSE;
    }
    // The modal loop sees the flag once the current message is handled.
    state->ended = true;
    state->result = nResult;
    return TRUE;
}
