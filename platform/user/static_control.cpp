// The "Static" class: text labels aligned as their style says (SS_CENTERIMAGE
// centres a single line vertically), greyed when disabled. Clicks pass
// through a label to what lies beneath.
#include <map>

#include "platform/user/internal/control_drawing.h"
#include "platform/user/internal/dialog.h"
#include "platform/user/internal/window.h"

namespace platform::user {
namespace {

// Implements the label control in two halves that share a font table: staticProc answers messages
// and asks for a redraw when text, font or enabled state changes, and paintStatic draws the
// current state onto a surface it is given. A font entry appears with WM_SETFONT and goes with
// WM_NCDESTROY. The table holds handles only and never deletes a font.
constexpr LRESULT kHitTransparent = -1;
constexpr DWORD kStaticTypeMask = 0x1F;

std::map<HWND, HFONT>& fonts() {
    // Each thread's own: a control belongs to the thread of its window.
    static thread_local std::map<HWND, HFONT> table;
    return table;
}

UINT textFormat(DWORD style) {
    UINT format = 0;
    switch (style & kStaticTypeMask) {
    case SS_CENTER: format = DT_CENTER | DT_WORDBREAK; break;
    case SS_RIGHT: format = DT_RIGHT | DT_WORDBREAK; break;
    case SS_SIMPLE:
    case SS_LEFTNOWORDWRAP: format = DT_SINGLELINE; break;
    default: format = DT_WORDBREAK; break;
    }
    // Vertical centring works only on single-line text, so word breaking has to go. SS_CENTER with
    // SS_CENTERIMAGE ends as DT_CENTER, DT_SINGLELINE and DT_VCENTER.
    if (style & SS_CENTERIMAGE) format = (format & ~static_cast<UINT>(DT_WORDBREAK)) | DT_SINGLELINE | DT_VCENTER;
    if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
    return format;
}

}  // namespace

void paintStatic(HWND hWnd, ClientSurface& surface) {
    const Window* window = findWindow(hWnd);
    if (!window) return;
    look::fill(surface, RECT{0, 0, surface.width, surface.height}, look::kFace);
    // Uses find rather than the index operator, so painting a label without a font adds no entry.
    auto font = fonts().find(hWnd);
    const std::uint32_t ink = (window->style & WS_DISABLED) ? look::kGrayText : look::kText;
    look::text(surface, font == fonts().end() ? nullptr : font->second, window->text,
               RECT{0, 0, surface.width, surface.height}, textFormat(window->style), ink);
}

LRESULT CALLBACK staticProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Drops the entry so that no font stays listed under a dead handle, then goes on to the
    // default handling.
    case WM_NCDESTROY: fonts().erase(hWnd); break;
    case WM_SETFONT:
        fonts()[hWnd] = reinterpret_cast<HFONT>(wParam);
        if (lParam) requestRedraw(hWnd);
        return 0;
    case WM_GETFONT: {
        auto font = fonts().find(hWnd);
        return font == fonts().end() ? 0 : reinterpret_cast<LRESULT>(font->second);
    }
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_NCHITTEST: return kHitTransparent;
    case WM_SETTEXT: {
        // The default procedure stores the new text, so it has to run before the redraw is
        // requested.
        const LRESULT result = DefWindowProcA(hWnd, message, wParam, lParam);
        requestRedraw(hWnd);
        return result;
    }
    case WM_ENABLE: requestRedraw(hWnd); return 0;
    case WM_PAINT:
        // Without this the update area would stay pending and WM_PAINT would be reported
        // endlessly.
        ValidateRect(hWnd, nullptr);
        requestRedraw(hWnd);
        return 0;
    // Nonzero tells the caller the background is dealt with; paintStatic fills the whole surface
    // itself.
    case WM_ERASEBKGND: return 1;
    default: break;
    }
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

void clearStaticState() { fonts().clear(); }

}  // namespace platform::user
