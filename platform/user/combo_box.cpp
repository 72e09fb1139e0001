// The "ComboBox" class as a drop-down list (CBS_DROPDOWNLIST): its items and
// selection with the CB_* messages, the keyboard and the mouse, and the list
// that opens below it (or above, where there is more room) and scrolls when
// it holds more items than fit. A user's choice sends CBN_SELCHANGE to the
// parent at once; CB_SETCURSEL never does.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/user/internal/control_drawing.h"
#include "platform/user/internal/dialog.h"
#include "platform/user/internal/report.h"
#include "platform/user/internal/window.h"

namespace platform::user {
namespace {

// Keeps the state of the combo boxes in a table per thread, keyed by window handle, with an entry
// made at WM_NCCREATE and erased at WM_NCDESTROY. comboBoxProc finds the entry and passes list
// messages to comboMessage and input to keyDown, typed and mouseDown. User choices go through
// choose, which tells the parent, while comboMessage writes the selection directly. Hit testing,
// scrolling and painting all ask placeList for the geometry, so they agree on where the rows are.
// The parent's handlers run inside notifyParent, so a state pointer has to be looked up again
// after it.
constexpr int kArrowWidth = 17;
constexpr int kScrollWidth = 12;
constexpr int kWheelStep = 120;
constexpr int kWheelRows = 3;

struct Item {
    std::string text;
    ULONG_PTR data = 0;
};

// Both selection and hot use -1 for none. While the list is open, keys and the mouse move only
// hot; selection changes when the list is closed with commit.
struct ComboState {
    std::vector<Item> items;
    int selection = -1;
    bool dropped = false;
    int top = 0;   // first item the open list shows
    int hot = -1;  // the item the open list highlights
    HFONT font = nullptr;
    // Kept apart from the window's real height, because fitToField shrinks the window to the field
    // alone and placeList still needs the full height to work out the number of rows.
    int requestedHeight = 0;  // the template's height: the field and its list
};

std::map<HWND, ComboState>& combos() {
    // Each thread's own: a control belongs to the thread of its window.
    static thread_local std::map<HWND, ComboState> table;
    return table;
}

// Returns null before WM_NCCREATE and after WM_NCDESTROY. The pointer survives changes to other
// entries, since std::map doesn't move its nodes, but not the erasing of its own.
ComboState* find(HWND hWnd) {
    auto it = combos().find(hWnd);
    return it == combos().end() ? nullptr : &it->second;
}

int count(const ComboState& state) { return static_cast<int>(state.items.size()); }
// Guards the indexing of items; it also turns away the -1 that stands for no selection.
bool valid(const ComboState& state, int index) { return index >= 0 && index < count(state); }

int itemHeight(const ComboState& state) { return look::lineHeight(state.font) + 2; }
int fieldHeight(const ComboState& state) { return look::lineHeight(state.font) + 8; }

// The cast to unsigned char matters: std::tolower is undefined for negative values other than EOF,
// which a plain char above 127 can be.
bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
bool lessNoCase(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

// Rows the open list shows and where it lies, in the combo box's client coordinates.
struct ListPlacement {
    RECT rect{};
    int rows = 0;
};

// Works from the current font, item count and parent size on each call, so nothing has to be
// refreshed when those change. Without a window it returns an empty rectangle and 0 rows.
ListPlacement placeList(HWND hWnd, const ComboState& state) {
    ListPlacement placement;
    const Window* window = findWindow(hWnd);
    if (!window) return placement;
    const int item = itemHeight(state);
    const int field = fieldHeight(state);
    // With a line height of 13, an item takes 15 and the field 21. A requested height of 100 then
    // gives (100 - 21) / 15 = 5 rows.
    int rows = std::max(1, (state.requestedHeight - field) / std::max(item, 1));
    // A short list shrinks to its items, but an empty one still shows one blank row.
    rows = std::min(rows, std::max(count(state), 1));
    // The extra 2 pixels are the top and bottom border, so 5 rows of 15 make a list 77 high.
    int below = rows * item + 2;
    // The list stays inside the dialog: below the field when it fits, else
    // on the side with more room, cut to whole rows.
    const Window* parent = findWindow(window->parent);
    if (parent) {
        const int roomBelow = parent->height - (window->y + window->height);
        const int roomAbove = window->y;
        // Going above takes both conditions. In a parent 200 high, a 21-high field at y = 150 has
        // 29 below and 150 above, so a list of 77 opens upwards, with its top at -77 in the combo
        // box's coordinates.
        if (below > roomBelow && roomAbove > roomBelow) {
            rows = std::max(1, std::min(rows, (roomAbove - 2) / item));
            const int height = rows * item + 2;
            placement.rect = RECT{0, -height, window->width, 0};
            placement.rows = rows;
            return placement;
        }
        // With 69 pixels of room below and less above, 5 rows of 15 are cut to (69 - 2) / 15 = 4,
        // and the height is worked out again as 62.
        if (below > roomBelow) rows = std::max(1, std::min(rows, (roomBelow - 2) / item));
        below = rows * item + 2;
    }
    placement.rect = RECT{0, window->height, window->width, window->height + below};
    placement.rows = rows;
    return placement;
}

// Scrolls by the least amount that shows the index. With 5 rows and top 0, index 7 moves top to 3,
// so that item becomes the last row shown. The final clamp avoids blank rows at the end and gives
// 0 when everything fits.
void keepVisible(HWND hWnd, ComboState& state, int index) {
    const int rows = placeList(hWnd, state).rows;
    if (index < state.top) state.top = index;
    if (index >= state.top + rows) state.top = index - rows + 1;
    state.top = std::clamp(state.top, 0, std::max(0, count(state) - rows));
}

void fitToField(HWND hWnd, ComboState& state) {
    const Window* window = findWindow(hWnd);
    if (!window) return;
    const int field = fieldHeight(state);
    // The size is set only when it differs, so a window that already fits gets no needless resize
    // messages.
    if (window->height != field)
        SetWindowPos(hWnd, nullptr, 0, 0, window->width, field, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A choice the user made: the parent hears of it before this returns.
void choose(HWND hWnd, int index) {
    ComboState* state = find(hWnd);
    // Choosing the current item again is ignored, so CBN_SELCHANGE means a real change. The -1
    // that stepped returns for an empty list stops here too.
    if (!state || !valid(*state, index) || index == state->selection) return;
    state->selection = index;
    requestRedraw(hWnd);
    notifyParent(hWnd, CBN_SELCHANGE);
}

void openList(HWND hWnd) {
    ComboState* state = find(hWnd);
    if (!state || state->dropped) return;
    // Sent before the list is marked open and the highlight picked, so items the parent adds or
    // removes in its handler are already counted below.
    notifyParent(hWnd, CBN_DROPDOWN);
    // The parent's handler may have destroyed the combo box, which erases its entry.
    if (!(state = find(hWnd))) return;
    state->dropped = true;
    // Starts the highlight on the selection, else on the first item, or on none when the list is
    // empty.
    state->hot = state->selection >= 0 ? state->selection : (count(*state) > 0 ? 0 : -1);
    if (state->hot >= 0) keepVisible(hWnd, *state, state->hot);
    requestRedraw(hWnd);
}

void closeList(HWND hWnd, bool commit) {
    ComboState* state = find(hWnd);
    if (!state || !state->dropped) return;
    // Cleared before any notification goes out, so a nested call from the parent's handler, or
    // from a loss of focus there, returns at once and doesn't send CBN_CLOSEUP twice.
    state->dropped = false;
    // Copied out because choose notifies the parent, after which state may no longer exist.
    const int hot = state->hot;
    requestRedraw(hWnd);
    if (commit) choose(hWnd, hot);
    // Sent whether or not the choice was committed, and after any CBN_SELCHANGE.
    notifyParent(hWnd, CBN_CLOSEUP);
}

// The index a navigation key leads to from `from`, or `from` for other keys.
int stepped(const ComboState& state, int from, WPARAM key, int rows) {
    const int last = count(state) - 1;
    if (last < 0) return -1;
    switch (key) {
    case VK_UP:
    case VK_LEFT: return from < 0 ? 0 : std::max(from - 1, 0);
    case VK_DOWN:
    case VK_RIGHT: return from < 0 ? 0 : std::min(from + 1, last);
    // A page is one row less than the list shows, so one item stays in view as context, and at
    // least 1. With 5 rows, Page Up from item 9 leads to 5.
    case VK_PRIOR: return std::max(from - std::max(rows - 1, 1), 0);
    // Starting from no item counts as starting from 0, so with 5 rows Page Down leads to item 4,
    // or to the last item of a shorter list.
    case VK_NEXT: return std::min(std::max(from, 0) + std::max(rows - 1, 1), last);
    case VK_HOME: return 0;
    case VK_END: return last;
    default: return from;
    }
}

// With the list open, keys move the highlight and only Enter or F4 commits it. With the list
// closed, a navigation key changes the selection at once.
LRESULT keyDown(HWND hWnd, WPARAM key) {
    ComboState* state = find(hWnd);
    if (!state) return 0;
    if (key == VK_F4) {
        if (state->dropped)
            closeList(hWnd, true);
        else
            openList(hWnd);
        return 0;
    }
    if (state->dropped) {
        if (key == VK_RETURN) {
            closeList(hWnd, true);
        } else if (key == VK_ESCAPE) {
            closeList(hWnd, false);
        } else {
            state->hot = stepped(*state, state->hot, key, placeList(hWnd, *state).rows);
            if (state->hot >= 0) keepVisible(hWnd, *state, state->hot);
            requestRedraw(hWnd);
        }
        return 0;
    }
    // Keys that don't navigate give back the current selection, which choose ignores.
    choose(hWnd, stepped(*state, state->selection, key, placeList(hWnd, *state).rows));
    return 0;
}

// A typed character chooses the next item that starts with it.
void typed(HWND hWnd, char ch) {
    ComboState* state = find(hWnd);
    if (!state || count(*state) == 0) return;
    // An open list searches on from its highlight, a closed one from its selection, matching what
    // the user sees as current.
    const int start = state->dropped ? state->hot : state->selection;
    for (int step = 1; step <= count(*state); ++step) {
        // Begins after the current item and comes back to it last. With 4 items and start 2 it
        // tries 3, 0, 1, 2; with start -1 it begins at 0. Typing the same letter again therefore
        // cycles through the items that share it.
        const int index = (std::max(start, -1) + step) % count(*state);
        const std::string& text = state->items[static_cast<std::size_t>(index)].text;
        if (!text.empty() && equalNoCase(text.substr(0, 1), std::string(1, ch))) {
            if (state->dropped) {
                state->hot = index;
                keepVisible(hWnd, *state, index);
                requestRedraw(hWnd);
            } else {
                choose(hWnd, index);
            }
            return;
        }
    }
}

// The item under a point of the open list, -1 on its border, or -2 on its scroll bar.
int itemAt(HWND hWnd, const ComboState& state, POINT at) {
    const ListPlacement list = placeList(hWnd, state);
    // The bar exists only when items overflow the rows. Its left edge is the scroll width plus the
    // 1-pixel border in from the right, the same place where paintComboList ends the text.
    if (count(state) > list.rows && at.x >= list.rect.right - kScrollWidth - 1) return -2;
    const int row = (at.y - list.rect.top - 1) / std::max(itemHeight(state), 1);
    if (row < 0 || row >= list.rows) return -1;
    const int index = state.top + row;
    // The row is relative to the scroll position; a row past the last item gives -1.
    return valid(state, index) ? index : -1;
}

bool inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

void mouseDown(HWND hWnd, POINT at) {
    ComboState* state = find(hWnd);
    if (!state) return;
    if (!state->dropped) {
        // Focus is taken before opening, because WM_KILLFOCUS closes the list and keys go to the
        // focused window.
        if (GetFocus() != hWnd) SetFocus(hWnd);
        openList(hWnd);
        return;
    }
    const ListPlacement list = placeList(hWnd, *state);
    if (!inside(list.rect, at)) {
        // A click outside the list, the field included, closes it and keeps the old selection.
        closeList(hWnd, false);
        return;
    }
    const int index = itemAt(hWnd, *state, at);
    if (index == -2) {
        // A click on the bar pages towards it.
        const int thumbRow = state->top * list.rows / std::max(count(*state), 1);
        const int clickedRow = (at.y - list.rect.top) / std::max(itemHeight(*state), 1);
        state->top += clickedRow < thumbRow ? -list.rows : list.rows;
        state->top = std::clamp(state->top, 0, std::max(0, count(*state) - list.rows));
        requestRedraw(hWnd);
        return;
    }
    if (index >= 0) {
        // closeList commits whatever hot holds, so the clicked item has to be stored there first.
        state->hot = index;
        closeList(hWnd, true);
    }
}

// The capacity counts the terminator, the result doesn't. With capacity 5, "Orange" is cut to
// "Oran" and 4 is returned.
LRESULT copyText(const std::string& text, WPARAM capacity, LPSTR buffer) {
    if (!buffer || capacity == 0) return 0;
    const std::size_t n = std::min<std::size_t>(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<LRESULT>(n);
}

// Compares without regard to case, either the whole text or just the start of the item. An empty
// prefix matches the first item tried.
int findItem(const ComboState& state, WPARAM startParam, LPCSTR text, bool exact) {
    if (!text || count(state) == 0) return CB_ERR;
    const std::string_view wanted(text);
    const int start = static_cast<int>(static_cast<INT_PTR>(startParam));
    // The search begins after `start` and wraps round to it.
    const int first = (start < 0 || start >= count(state)) ? 0 : start + 1;
    for (int step = 0; step < count(state); ++step) {
        const int index = (first + step) % count(state);
        const std::string& item = state.items[static_cast<std::size_t>(index)].text;
        const bool match = exact ? equalNoCase(item, wanted)
                                 : item.size() >= wanted.size() && equalNoCase(item.substr(0, wanted.size()), wanted);
        if (match) return index;
    }
    return CB_ERR;
}

LRESULT insertItem(HWND hWnd, ComboState& state, int index, LPCSTR text, const char* call) {
    if (!text) {
        reportFailure(call, ERROR_INVALID_PARAMETER, "null string");
        return CB_ERR;
    }
    // A negative index appends, which is how CB_INSERTSTRING with -1 adds at the end; an index
    // equal to the count does the same.
    if (index < 0) index = count(state);
    if (index > count(state)) return CB_ERR;
    state.items.insert(state.items.begin() + index, Item{text, 0});
    // Keeps the same item selected when one goes in at or before it. With item 2 selected, an
    // insert at 2 moves the selection to 3; the value -1 is never touched, as index is at least 0
    // here.
    if (state.selection >= index) ++state.selection;
    requestRedraw(hWnd);
    return index;
}

LRESULT comboMessage(HWND hWnd, ComboState& state, UINT message, WPARAM wParam, LPARAM lParam) {
    // Goes through the signed pointer-sized type so that a wParam of -1 arrives as -1.
    const int index = static_cast<int>(static_cast<INT_PTR>(wParam));
    switch (message) {
    case CB_ADDSTRING: {
        const Window* window = findWindow(hWnd);
        auto text = reinterpret_cast<LPCSTR>(lParam);
        int at = count(state);
        if (text && window && (window->style & CBS_SORT)) {
            // upper_bound puts a new item after those equal to it, so duplicates stay in the order
            // they were added. It needs the items to be in lessNoCase order already.
            auto it = std::upper_bound(state.items.begin(), state.items.end(), std::string_view(text),
                                       [](std::string_view a, const Item& b) { return lessNoCase(a, b.text); });
            at = static_cast<int>(it - state.items.begin());
        }
        return insertItem(hWnd, state, at, text, "CB_ADDSTRING");
    }
    case CB_INSERTSTRING: return insertItem(hWnd, state, index, reinterpret_cast<LPCSTR>(lParam), "CB_INSERTSTRING");
    case CB_DELETESTRING:
        if (!valid(state, index)) return CB_ERR;
        state.items.erase(state.items.begin() + index);
        // Deleting the selected item leaves nothing selected; deleting an earlier one shifts the
        // selection down so it stays on the same item. No notification is sent for either.
        if (state.selection == index)
            state.selection = -1;
        else if (state.selection > index)
            --state.selection;
        state.top = std::clamp(state.top, 0, std::max(0, count(state) - 1));
        requestRedraw(hWnd);
        return count(state);
    case CB_RESETCONTENT:
        state.items.clear();
        state.selection = -1;
        state.top = 0;
        state.hot = -1;
        requestRedraw(hWnd);
        return CB_OKAY;
    case CB_GETCOUNT: return count(state);
    case CB_GETCURSEL: return state.selection;
    case CB_SETCURSEL:
        // An index outside the list (or -1) clears the selection and reports CB_ERR.
        state.selection = valid(state, index) ? index : -1;
        if (state.selection >= 0) keepVisible(hWnd, state, state.selection);
        requestRedraw(hWnd);
        return valid(state, index) ? index : CB_ERR;
    case CB_GETLBTEXT: {
        if (!valid(state, index) || !lParam) return CB_ERR;
        const std::string& text = state.items[static_cast<std::size_t>(index)].text;
        // Copies the terminator as well and has no length to check against, so the caller's buffer
        // must hold CB_GETLBTEXTLEN plus 1 bytes.
        std::memcpy(reinterpret_cast<char*>(lParam), text.c_str(), text.size() + 1);
        return static_cast<LRESULT>(text.size());
    }
    case CB_GETLBTEXTLEN:
        return valid(state, index) ? static_cast<LRESULT>(state.items[static_cast<std::size_t>(index)].text.size())
                                   : CB_ERR;
    case CB_GETITEMDATA:
        return valid(state, index) ? static_cast<LRESULT>(state.items[static_cast<std::size_t>(index)].data) : CB_ERR;
    case CB_SETITEMDATA:
        if (!valid(state, index)) return CB_ERR;
        state.items[static_cast<std::size_t>(index)].data = static_cast<ULONG_PTR>(lParam);
        return TRUE;
    case CB_FINDSTRINGEXACT: return findItem(state, wParam, reinterpret_cast<LPCSTR>(lParam), true);
    case CB_FINDSTRING: return findItem(state, wParam, reinterpret_cast<LPCSTR>(lParam), false);
    case CB_SELECTSTRING: {
        // Matches by prefix, and on failure leaves the selection as it was. Like CB_SETCURSEL, it
        // doesn't notify the parent.
        const int found = findItem(state, wParam, reinterpret_cast<LPCSTR>(lParam), false);
        if (found == CB_ERR) return CB_ERR;
        state.selection = found;
        requestRedraw(hWnd);
        return found;
    }
    case CB_SHOWDROPDOWN:
        if (wParam)
            openList(hWnd);
        else
            closeList(hWnd, false);
        return TRUE;
    case CB_GETDROPPEDSTATE: return state.dropped ? TRUE : FALSE;
    default: return 0;
    }
}

}  // namespace

RECT comboListRect(HWND combo) {
    ComboState* state = find(combo);
    return state ? placeList(combo, *state).rect : RECT{};
}

void closeComboList(HWND combo) { closeList(combo, false); }

HWND droppedComboOf(HWND hDlg) {
    // Searches only the calling thread's table, so it has to run on the thread that owns the
    // dialog.
    for (const auto& [hWnd, state] : combos())
        if (state.dropped && topLevelOf(hWnd) == hDlg) return hWnd;
    return nullptr;
}

// Draws the field alone, into the combo box's own surface. The open list lies outside that surface
// and is drawn by paintComboList into the dialog's.
void paintComboBox(HWND hWnd, ClientSurface& surface) {
    const Window* window = findWindow(hWnd);
    ComboState* state = find(hWnd);
    if (!window || !state) return;
    const bool enabled = !(window->style & WS_DISABLED);
    const RECT all{0, 0, surface.width, surface.height};
    look::fill(surface, all, enabled ? look::kWindow : look::kFace);
    look::frame(surface, all, enabled ? (state->dropped ? look::kHighlight : look::kDarkBorder) : look::kBorder);
    const RECT arrow{surface.width - kArrowWidth, 1, surface.width - 1, surface.height - 1};
    look::downArrow(surface, arrow, enabled ? look::kText : look::kGrayText);
    RECT textArea{3, 3, surface.width - kArrowWidth, surface.height - 3};
    std::uint32_t ink = enabled ? look::kText : look::kGrayText;
    // The focused box shows its selection highlighted, as a list does; with
    // nothing selected it shows a focus frame.
    if (enabled && GetFocus() == hWnd && !state->dropped) {
        if (valid(*state, state->selection)) {
            look::fill(surface, textArea, look::kHighlight);
            ink = look::kHighlightText;
        } else {
            look::dottedFrame(surface, textArea, look::kText);
        }
    }
    if (valid(*state, state->selection)) {
        textArea.left += 2;
        look::text(surface, state->font, state->items[static_cast<std::size_t>(state->selection)].text, textArea,
                   DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, ink);
    }
}

// Here origin is the combo box's client origin within the dialog surface; it shifts the rectangle
// from placeList into the dialog's coordinates.
void paintComboList(HWND hWnd, ClientSurface& dialogSurface, POINT origin) {
    ComboState* state = find(hWnd);
    if (!state || !state->dropped) return;
    const ListPlacement list = placeList(hWnd, *state);
    const RECT r{list.rect.left + origin.x, list.rect.top + origin.y, list.rect.right + origin.x,
                 list.rect.bottom + origin.y};
    look::fill(dialogSurface, r, look::kWindow);
    look::frame(dialogSurface, r, look::kDarkBorder);
    const bool scrolls = count(*state) > list.rows;
    const int textRight = r.right - 1 - (scrolls ? kScrollWidth : 0);
    const int item = itemHeight(*state);
    for (int row = 0; row < list.rows; ++row) {
        const int index = state->top + row;
        if (!valid(*state, index)) break;
        const RECT line{r.left + 1, r.top + 1 + row * item, textRight, r.top + 1 + (row + 1) * item};
        std::uint32_t ink = look::kText;
        if (index == state->hot) {
            look::fill(dialogSurface, line, look::kHighlight);
            ink = look::kHighlightText;
        }
        look::text(dialogSurface, state->font, state->items[static_cast<std::size_t>(index)].text,
                   RECT{line.left + 3, line.top, line.right - 2, line.bottom}, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX,
                   ink);
    }
    if (!scrolls) return;
    const RECT track{textRight, r.top + 1, r.right - 1, r.bottom - 1};
    look::fill(dialogSurface, track, look::kScrollTrack);
    const int trackHeight = track.bottom - track.top;
    // The thumb takes the share of the track that the visible rows take of all items, but at least
    // 8 pixels. With 10 of 30 items on a track of 150 it is 50 high.
    const int thumbHeight = std::max(8, trackHeight * list.rows / count(*state));
    const int maxTop = std::max(1, count(*state) - list.rows);
    // Spreads the scroll range over the free part of the track. In the same example top 10 of at
    // most 20 puts the thumb (150 - 50) * 10 / 20 = 50 below the track's top, and top 20 puts it
    // flush with the bottom.
    const int thumbTop = track.top + (trackHeight - thumbHeight) * state->top / maxTop;
    look::fill(dialogSurface, RECT{track.left + 2, thumbTop, track.right - 2, thumbTop + thumbHeight},
               look::kScrollThumb);
}

LRESULT CALLBACK comboBoxProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The entry must exist before the lookup below, or WM_CREATE would find no state. Assigning a
    // fresh one also clears anything left under a reused handle.
    if (message == WM_NCCREATE) combos()[hWnd] = ComboState{};
    ComboState* state = find(hWnd);
    if (!state) return DefWindowProcA(hWnd, message, wParam, lParam);
    if (message >= CB_GETEDITSEL && message <= CB_FINDSTRINGEXACT)
        return comboMessage(hWnd, *state, message, wParam, lParam);
    switch (message) {
    case WM_CREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        // Must be stored before fitToField, which shrinks the window to the field.
        state->requestedHeight = create ? create->cy : 0;
        fitToField(hWnd, *state);
        return 0;
    }
    // The state pointer is dangling after the erase, so the rest of the handling uses only the
    // message's own arguments.
    case WM_NCDESTROY: combos().erase(hWnd); return DefWindowProcA(hWnd, message, wParam, lParam);
    // Asks the dialog's keyboard handling to leave arrow keys and characters to this control, as
    // keyDown and typed depend on them.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
        state->font = reinterpret_cast<HFONT>(wParam);
        // The field height follows the font's line height, so a new font may need a new window
        // size.
        fitToField(hWnd, *state);
        if (lParam) requestRedraw(hWnd);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(state->font);
    case WM_GETTEXT:
        return valid(*state, state->selection) ? copyText(state->items[static_cast<std::size_t>(state->selection)].text,
                                                          wParam, reinterpret_cast<LPSTR>(lParam))
                                               : copyText("", wParam, reinterpret_cast<LPSTR>(lParam));
    case WM_GETTEXTLENGTH:
        return valid(*state, state->selection)
                   ? static_cast<LRESULT>(state->items[static_cast<std::size_t>(state->selection)].text.size())
                   : 0;
    case WM_KEYDOWN: return keyDown(hWnd, wParam);
    case WM_SYSKEYDOWN:
        if (wParam == VK_DOWN || wParam == VK_UP) {
            if (state->dropped)
                closeList(hWnd, true);
            else
                openList(hWnd);
            return 0;
        }
        break;
    case WM_CHAR:
        // Skips control characters and the space; Enter and Escape are dealt with as key presses
        // in keyDown.
        if (wParam > ' ' && wParam < 0x100) typed(hWnd, static_cast<char>(wParam));
        return 0;
    case WM_LBUTTONDOWN: mouseDown(hWnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
    case WM_MOUSEMOVE:
        if (state->dropped) {
            const int index = itemAt(hWnd, *state, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            // Border and scroll bar results are negative, so the highlight stays on the last item
            // the pointer touched.
            if (index >= 0 && index != state->hot) {
                state->hot = index;
                requestRedraw(hWnd);
            }
        }
        return 0;
    case WM_MOUSEWHEEL:
        if (state->dropped) {
            // The high word is signed, hence the cast to short. A delta of 120 is one notch and
            // scrolls 3 rows up; -240 scrolls 6 rows down. The highlight stays on its item, even
            // when that scrolls out of view.
            const int notches = static_cast<short>(HIWORD(wParam)) / kWheelStep;
            const int rows = placeList(hWnd, *state).rows;
            state->top = std::clamp(state->top - notches * kWheelRows, 0, std::max(0, count(*state) - rows));
            requestRedraw(hWnd);
        }
        return 0;
    case WM_SETFOCUS:
        rememberFocus(hWnd);
        requestRedraw(hWnd);
        notifyParent(hWnd, CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        // Losing focus cancels an open list, so CBN_CLOSEUP reaches the parent before
        // CBN_KILLFOCUS.
        closeList(hWnd, false);
        requestRedraw(hWnd);
        notifyParent(hWnd, CBN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        if (!wParam) closeList(hWnd, false);
        requestRedraw(hWnd);
        return 0;
    case WM_PAINT:
        // Validating ends the pending update, without which the system would keep sending
        // WM_PAINT. The drawing itself is left to the requested redraw.
        ValidateRect(hWnd, nullptr);
        requestRedraw(hWnd);
        return 0;
    // Reports the background as erased, since paintComboBox fills the whole surface itself.
    case WM_ERASEBKGND: return 1;
    default: break;
    }
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

// Empties the calling thread's table only. Combo boxes still alive on it then have no state, and
// their messages go to DefWindowProcA.
void clearComboState() { combos().clear(); }

}  // namespace platform::user
