// The menu bar: items from the menu template, drawn in the plain look of the
// controls into a band the display shows above the client area, and the
// modal loop of an open popup.
#include "platform/user/internal/menu_bar.h"

#include <algorithm>
#include <cctype>

#include "platform/display/display.h"
#include "platform/user/internal/client_pixels.h"
#include "platform/user/internal/control_drawing.h"
#include "platform/user/internal/paint.h"
#include "platform/user/internal/thread_state.h"
#include "platform/user/internal/user_objects.h"
#include "platform/user/internal/window_geometry.h"

namespace platform::user {
namespace {

// Bits of the option word that starts an item in the template; TemplateReader::level tests them.
constexpr WORD kPopupFlag = 0x0010;
constexpr WORD kEndFlag = 0x0080;
constexpr WORD kGrayedFlag = 0x0001;
constexpr WORD kSeparatorFlag = 0x0800;
// Pixel sizes shared by layout, drawing and hit testing. Padding is added on both sides of a bar
// label.
constexpr int kBarItemPadding = 7;
constexpr int kPopupItemHeight = 22;
constexpr int kPopupSeparatorHeight = 9;
constexpr int kPopupTextLeft = 24;
constexpr int kPopupShortcutGap = 28;
constexpr int kPopupRightMargin = 16;

// A forward-only cursor over the template bytes. Each read reports failure instead of running past
// the end, and the position is shared by nested levels, so a popup's items are consumed before its
// next sibling is read. It keeps a reference, so the data must outlive the reader.
class TemplateReader {
public:
    explicit TemplateReader(const std::vector<std::byte>& data) : data_(data) {}

    bool word(WORD& value) {
        if (at_ + 2 > data_.size()) return false;
        // The low byte comes first: the bytes 34 12 (hex) read as 0x1234, whatever the host's byte
        // order.
        value =
            static_cast<WORD>(std::to_integer<unsigned>(data_[at_]) | (std::to_integer<unsigned>(data_[at_ + 1]) << 8));
        at_ += 2;
        return true;
    }
    // UTF-16 text; characters beyond the single-byte range read as '?'.
    bool text(std::string& value) {
        value.clear();
        // Stops at the terminating zero, which is consumed but not stored. Running out of data
        // before it counts as failure.
        for (WORD ch = 0; word(ch);) {
            if (ch == 0) return true;
            value.push_back(ch < 256 ? static_cast<char>(ch) : '?');
        }
        return false;
    }

    // One level's items, up to and including the one marked last.
    bool level(std::vector<MenuEntry>& items, int depth) {
        // Bounds the recursion on nested popups. The bar is depth 0, so items down to depth 8 are
        // read and a ninth nested level fails.
        if (depth > 8) return false;
        for (;;) {
            WORD options = 0;
            if (!word(options)) return false;
            MenuEntry entry;
            entry.popup = (options & kPopupFlag) != 0;
            entry.grayed = (options & kGrayedFlag) != 0;
            // A popup has no id word in the template, so its text follows the options directly.
            // Reading an id here would swallow its first character.
            if (!entry.popup) {
                WORD id = 0;
                if (!word(id)) return false;
                entry.id = id;
            }
            if (!text(entry.text)) return false;
            // An item with id 0 and no text counts as a separator even without the flag; a popup
            // never does.
            entry.separator = !entry.popup && ((options & kSeparatorFlag) || (entry.id == 0 && entry.text.empty()));
            // A popup whose own items fail to parse is dropped whole, and the failure ends the
            // outer levels as well. Siblings pushed earlier stay in their lists.
            if (entry.popup && !level(entry.items, depth + 1)) return false;
            items.push_back(std::move(entry));
            if (options & kEndFlag) return true;
        }
    }

private:
    const std::vector<std::byte>& data_;
    std::size_t at_ = 4;  // past the header
};

// Owns the GDI font and deletes it once, which is why copying is disabled.
class MenuFont {
public:
    MenuFont()
        : font_(CreateFontA(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Arial")) {}
    ~MenuFont() {
        if (font_) DeleteObject(font_);
    }
    MenuFont(const MenuFont&) = delete;
    MenuFont& operator=(const MenuFont&) = delete;
    HFONT get() const { return font_; }

private:
    HFONT font_;
};

// Created on first use and kept from then on. Measuring and drawing both take this font, so the
// rectangles fit the text put into them.
HFONT menuFont() {
    static MenuFont font;
    return font.get();
}

// Parses the template afresh on each call, so the result is an independent copy that stays valid
// after the menu is destroyed. A window without a valid menu gives an empty list.
std::vector<MenuEntry> itemsOf(const Window& window) {
    const std::vector<std::byte>* data = menuTemplateOf(window.menu);
    return data ? parseMenuTemplate(*data) : std::vector<MenuEntry>{};
}

// Without a tab, find returns npos and substr keeps the whole text.
std::string labelOf(const MenuEntry& entry) { return entry.text.substr(0, entry.text.find('\t')); }
std::string shortcutOf(const MenuEntry& entry) {
    const std::size_t tab = entry.text.find('\t');
    return tab == std::string::npos ? std::string() : entry.text.substr(tab + 1);
}

// Returns the lower-cased character after the first single '&', or 0 if there is none. "&File"
// gives 'f'; in "A && &B" the doubled ampersand is skipped as a pair and the result is 'b'. A
// trailing '&' has nothing after it and is ignored.
char mnemonicOf(const std::string& text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
    }
    return 0;
}

// Bar items' horizontal extents in client coordinates.
std::vector<RECT> barLayout(const std::vector<MenuEntry>& items) {
    std::vector<RECT> rects;
    int x = 0;
    for (const MenuEntry& entry : items) {
        const SIZE size = look::textSize(menuFont(), labelOf(entry));
        // A label 30 pixels wide makes an item of 30 + 2 * 7 = 44, and the next item starts at x =
        // 44. The extents touch without overlapping, so a point falls in at most one of them.
        const int width = size.cx + 2 * kBarItemPadding;
        rects.push_back(RECT{x, 0, x + width, kMenuBarHeight});
        x += width;
    }
    return rects;
}

struct PopupLayout {
    int width = 0;
    int height = 0;
    std::vector<RECT> rows;  // one per item, in popup coordinates
};

// Measures first, because a row's right edge depends on the widest label and shortcut in the
// popup. rows keeps one entry per item, separators included, so a row index is also an item index.
PopupLayout popupLayout(const MenuEntry& popup) {
    PopupLayout layout;
    int labelWidth = 0;
    int shortcutWidth = 0;
    for (const MenuEntry& entry : popup.items) {
        if (entry.separator) continue;
        labelWidth = std::max<int>(labelWidth, look::textSize(menuFont(), labelOf(entry)).cx);
        shortcutWidth = std::max<int>(shortcutWidth, look::textSize(menuFont(), shortcutOf(entry)).cx);
    }
    // With labels up to 80 pixels and shortcuts up to 40, the width is 24 + 80 + 28 + 40 + 16 =
    // 188. If no item has a shortcut the gap goes too, leaving 24 + 80 + 16 = 120.
    layout.width =
        kPopupTextLeft + labelWidth + (shortcutWidth ? kPopupShortcutGap + shortcutWidth : 0) + kPopupRightMargin;
    // Two pixels are left free at the top and bottom for the frame. An item, a separator and an
    // item take rows 2 to 24, 24 to 33 and 33 to 55, giving a height of 57.
    int y = 2;
    for (const MenuEntry& entry : popup.items) {
        const int height = entry.separator ? kPopupSeparatorHeight : kPopupItemHeight;
        layout.rows.push_back(RECT{2, y, layout.width - 2, y + height});
        y += height;
    }
    layout.height = y + 2;
    return layout;
}

// Expects the layout computed from the same popup, as rows are looked up by item index. A selected
// value of -1 matches no row.
ClientSurface drawPopup(const MenuEntry& popup, const PopupLayout& layout, int selected) {
    ClientSurface surface;
    surface.width = layout.width;
    surface.height = layout.height;
    surface.pixels.assign(static_cast<std::size_t>(surface.width) * static_cast<std::size_t>(surface.height),
                          look::kFace);
    look::frame(surface, RECT{0, 0, surface.width, surface.height}, look::kDarkBorder);
    for (std::size_t i = 0; i < popup.items.size(); ++i) {
        const MenuEntry& entry = popup.items[i];
        const RECT& row = layout.rows[i];
        if (entry.separator) {
            const int mid = (row.top + row.bottom) / 2;
            look::fill(surface, RECT{row.left + 4, mid, row.right - 4, mid + 1}, look::kGroupLine);
            continue;
        }
        const bool lit = static_cast<int>(i) == selected;
        if (lit) look::fill(surface, row, look::kHighlight);
        // Gray wins over the highlight colour, so a disabled row that is selected gets the
        // highlight bar but keeps gray text.
        const std::uint32_t ink = entry.grayed ? look::kGrayText : lit ? look::kHighlightText : look::kText;
        look::text(surface, menuFont(), labelOf(entry), RECT{row.left + kPopupTextLeft, row.top, row.right, row.bottom},
                   DT_LEFT | DT_VCENTER | DT_SINGLELINE, ink);
        // DT_NOPREFIX draws an '&' in the shortcut text literally, whereas in the label it marks
        // the mnemonic.
        look::text(surface, menuFont(), shortcutOf(entry),
                   RECT{row.left, row.top, row.right - kPopupRightMargin, row.bottom},
                   DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, ink);
    }
    return surface;
}

// The view borrows the surface's pixels and owns nothing, so the surface has to stay alive and
// unresized while the view is in use.
display::ImageView viewOf(const ClientSurface& surface) {
    return display::ImageView{surface.pixels.data(), surface.width, surface.height, surface.width};
}

}  // namespace

std::vector<MenuEntry> parseMenuTemplate(const std::vector<std::byte>& data) {
    std::vector<MenuEntry> items;
    // Fewer than four bytes cannot hold the header that the reader skips.
    if (data.size() < 4) return items;
    TemplateReader reader(data);
    // The result is ignored on purpose: after a failure, items still holds the top-level entries
    // completed before it.
    reader.level(items, 0);
    return items;
}

int menuBarHeight(const Window& window) {
    // The handle is checked against the menu table as well, so a window whose menu has been
    // destroyed counts as having no bar.
    return (!window.isChild() && window.menu && isMenu(window.menu)) ? kMenuBarHeight : 0;
}

// Hands over the band without refreshing the window; menuBarChanged, MenuLoop::show and
// runMenuLoop follow it with refreshWindow. Windows without a display id, such as children, are
// left alone.
void updateMenuBar(HWND hWnd, int highlighted) {
    const Window* window = findWindow(hWnd);
    if (!window || !window->backendId) return;
    if (menuBarHeight(*window) == 0) {
        // An empty view takes the band away.
        display::setWindowBand(window->backendId, display::ImageView{});
        return;
    }
    ClientSurface band;
    // At least one column is kept, so a client area of zero width still yields a non-empty image.
    band.width = std::max(window->width, 1);
    band.height = kMenuBarHeight;
    band.pixels.assign(static_cast<std::size_t>(band.width) * kMenuBarHeight, look::kFace);
    const std::vector<MenuEntry> items = itemsOf(*window);
    const std::vector<RECT> rects = barLayout(items);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const bool lit = static_cast<int>(i) == highlighted;
        if (lit) look::fill(band, rects[i], look::kHighlight);
        look::text(band, menuFont(), labelOf(items[i]), rects[i], DT_CENTER | DT_VCENTER | DT_SINGLELINE,
                   items[i].grayed ? look::kGrayText
                   : lit           ? look::kHighlightText
                                   : look::kText);
    }
    // Drawn after the items so that the dividing line in the band's last row also crosses a
    // highlighted item.
    look::fill(band, RECT{0, kMenuBarHeight - 1, band.width, kMenuBarHeight}, look::kGroupLine);
    display::setWindowBand(window->backendId, viewOf(band));
}

// Expects window.menu to hold the new menu already and oldHeight to have been measured before the
// change, as SetMenu does.
void menuBarChanged(HWND hWnd, int oldHeight) {
    Window* window = findWindow(hWnd);
    if (!window) return;
    const int newHeight = menuBarHeight(*window);
    updateMenuBar(hWnd);
    if (newHeight == oldHeight) {
        // Swapping one menu for another leaves the client area where it is, so the new band just
        // needs showing.
        if (window->backendId) display::refreshWindow(window->backendId);
        return;
    }
    const int delta = newHeight - oldHeight;
    // Top and height move in opposite directions, which keeps the bottom edge fixed. Adding a bar
    // to a client area at y = 100 with height 300 gives y = 120 and height 280, the bottom staying
    // at 400. The height is held at 0 when the area is shorter than the bar.
    const GeometryChange change =
        placeClient(*window, window->x, window->y + delta, window->width, std::max(window->height - delta, 0));
    if (change.sized) {
        invalidateClient(*window, nullptr, true);
        // Sent last, because the procedure may destroy the window and leave the pointer dangling.
        sendSizeMessage(hWnd);
    }
}

int menuBarItemAt(HWND hWnd, int x, int y) {
    const Window* window = findWindow(hWnd);
    // The bar lies directly above the client area, so its 20 rows are y = -20 to -1.
    if (!window || menuBarHeight(*window) == 0 || y >= 0 || y < -kMenuBarHeight) return -1;
    const std::vector<RECT> rects = barLayout(itemsOf(*window));
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (x >= rects[i].left && x < rects[i].right) return static_cast<int>(i);
    return -1;
}

namespace {

// The state of one open menu and its drawing.
class MenuLoop {
public:
    // Takes its own copy of the items, so the indices in top and selected stay valid even if a
    // procedure changes or destroys the menu while the loop runs.
    MenuLoop(HWND hWnd, std::vector<MenuEntry> items) : hWnd_(hWnd), items_(std::move(items)) {}

    int top = -1;       // highlighted bar item
    bool open = false;  // its popup is shown
    int selected = -1;  // highlighted popup row
    UINT chosen = 0;    // the command to post when the loop ends
    bool done = false;

    const std::vector<MenuEntry>& items() const { return items_; }
    // Null when nothing is highlighted, the index is out of range or the bar item has no popup.
    // Callers rely on this check before they index with top.
    const MenuEntry* popup() const {
        return top >= 0 && top < static_cast<int>(items_.size()) && items_[top].popup ? &items_[top] : nullptr;
    }

    // Redraws everything from the current state, so the key and mouse handlers just change fields
    // and the loop calls this before waiting for the next message.
    void show() {
        const Window* window = findWindow(hWnd_);
        if (!window || !window->backendId) return;
        updateMenuBar(hWnd_, top);
        const MenuEntry* shown = open ? popup() : nullptr;
        if (shown && !shown->items.empty()) {
            const PopupLayout layout = popupLayout(*shown);
            const ClientSurface surface = drawPopup(*shown, layout, selected);
            const std::vector<RECT> rects = barLayout(items_);
            // Places the popup at the left edge of its bar item and just below the bar. rowAt and
            // insidePopup assume the same place, with the popup's top at client y = 0, so the
            // three must change together.
            display::setWindowOverlay(window->backendId, viewOf(surface), rects[top].left, kMenuBarHeight);
        } else {
            // An empty view removes a popup left from the previous pass.
            display::setWindowOverlay(window->backendId, display::ImageView{}, 0, 0);
        }
        display::refreshWindow(window->backendId);
    }

    // top must be set first, since popup() and step() both read it. An item without a popup is
    // just highlighted, with open false.
    void openPopup(int item, bool selectFirst) {
        top = item;
        open = popup() != nullptr;
        selected = -1;
        if (open && selectFirst) step(+1);
    }

    // Moves the popup selection to the next usable row in `direction`.
    void step(int direction) {
        const MenuEntry* shown = popup();
        if (!shown || shown->items.empty()) return;
        const int count = static_cast<int>(shown->items.size());
        int at = selected;
        for (int tries = 0; tries < count; ++tries) {
            // Starting with no selection, going down gives -1 + 1 = 0 and going up starts from
            // count, so with three rows it lands on 2. The second modulo brings negative values
            // back into range: from row 0 upwards, -1 becomes (-1 + 3) % 3 = 2.
            at = ((at < 0 && direction < 0) ? count : at) + direction;
            at = ((at % count) + count) % count;
            // Grayed rows can be selected; separators are passed over. If all rows are separators,
            // the tries run out and the selection stays as it was.
            if (!shown->items[at].separator) {
                selected = at;
                return;
            }
        }
    }

    // Accepts any row number, including the -1 that rowAt and an empty selection produce. Refused
    // rows leave the menu open; an accepted one records its id and ends the loop, and runMenuLoop
    // posts the command afterwards.
    void choose(int row) {
        const MenuEntry* shown = popup();
        if (!shown || row < 0 || row >= static_cast<int>(shown->items.size())) return;
        const MenuEntry& entry = shown->items[row];
        if (entry.separator || entry.grayed || entry.popup) return;
        chosen = entry.id;
        done = true;
    }

    // The popup row under a point in client coordinates, or -1.
    int rowAt(int x, int y) const {
        const MenuEntry* shown = open ? popup() : nullptr;
        if (!shown) return -1;
        const std::vector<RECT> rects = barLayout(items_);
        const PopupLayout layout = popupLayout(*shown);
        // Bar positions are in client coordinates and rows in popup coordinates, so x is shifted
        // by the popup's left edge; y needs no shift.
        const int px = x - rects[top].left;
        for (std::size_t i = 0; i < layout.rows.size(); ++i) {
            const RECT& row = layout.rows[i];
            if (px >= row.left && px < row.right && y >= row.top && y < row.bottom) return static_cast<int>(i);
        }
        return -1;
    }
    // Covers the frame and separators as well, so a press there does not count as a click outside
    // the menu.
    bool insidePopup(int x, int y) const {
        const MenuEntry* shown = open ? popup() : nullptr;
        if (!shown) return false;
        const std::vector<RECT> rects = barLayout(items_);
        const PopupLayout layout = popupLayout(*shown);
        return x >= rects[top].left && x < rects[top].left + layout.width && y >= 0 && y < layout.height;
    }

    void key(WPARAM vk) {
        const int count = static_cast<int>(items_.size());
        switch (vk) {
        case VK_ESCAPE:
            // Escape works in two steps: the first closes the popup and keeps the bar item
            // highlighted, the next ends the loop.
            if (open)
                open = false, selected = -1;
            else
                done = true;
            return;
        case VK_MENU:
        case VK_F10: done = true; return;
        case VK_LEFT:
        case VK_RIGHT:
            // Wraps around the bar: with three items, Left from item 0 gives (0 + 2) % 3 = 2.
            // Passing open along means a neighbour's popup opens only if one was already showing.
            if (count > 0) openPopup(((top < 0 ? 0 : top) + (vk == VK_LEFT ? count - 1 : 1)) % count, open);
            return;
        case VK_DOWN:
        case VK_UP:
            if (!open)
                openPopup(top < 0 ? 0 : top, true);
            else
                step(vk == VK_DOWN ? +1 : -1);
            return;
        case VK_RETURN:
            if (!open)
                openPopup(top < 0 ? 0 : top, true);
            else
                choose(selected);
            return;
        default: break;
        }
        // The virtual-key codes of digits and letters equal their upper-case ASCII codes, so
        // lower-casing makes them comparable with what mnemonicOf returns.
        if (vk >= '0' && vk <= 'Z') letter(static_cast<char>(std::tolower(static_cast<int>(vk))));
    }

    // Expects ch in lower case. With a popup open it searches that popup, otherwise the bar. The
    // first match ends the search even when choose refuses it, for example because the item is
    // grayed.
    void letter(char ch) {
        if (open) {
            const MenuEntry* shown = popup();
            for (std::size_t i = 0; shown && i < shown->items.size(); ++i)
                if (mnemonicOf(shown->items[i].text) == ch) {
                    choose(static_cast<int>(i));
                    return;
                }
            return;
        }
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (mnemonicOf(items_[i].text) == ch) {
                openPopup(static_cast<int>(i), true);
                return;
            }
    }

private:
    HWND hWnd_;
    std::vector<MenuEntry> items_;
};

}  // namespace

void runMenuLoop(HWND hWnd, int item, bool keyboard, char mnemonic) {
    Window* window = findWindow(hWnd);
    if (!window || menuBarHeight(*window) == 0) return;
    MenuLoop loop(hWnd, itemsOf(*window));
    if (loop.items().empty()) return;
    // Read before the first SendMessageA, since window may dangle once a procedure has run. From
    // here on the window is looked up again by handle.
    const HMENU menu = window->menu;

    SendMessageA(hWnd, WM_ENTERMENULOOP, FALSE, 0);
    if (!findWindow(hWnd)) return;
    SendMessageA(hWnd, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
    if (!findWindow(hWnd)) return;

    if (keyboard) {
        // Keyboard entry highlights the first bar item with its popup closed; Down, Up or Return
        // then opens it.
        loop.top = 0;
        if (mnemonic) {
            loop.letter(static_cast<char>(std::tolower(static_cast<unsigned char>(mnemonic))));
            // A letter no item answers to leaves the menu closed, as on the platform.
            if (!loop.open) loop.done = true;
        }
    } else {
        loop.openPopup(item, false);
    }
    bool quit = false;
    int quitCode = 0;
    while (!loop.done) {
        loop.show();
        MSG msg{};
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        // WM_QUIT has now been taken from the queue. Its code is kept so that it can be posted
        // again after the menu is cleaned up.
        if (got == 0) {
            quit = true;
            quitCode = static_cast<int>(msg.wParam);
            break;
        }
        if (got < 0 || !findWindow(hWnd)) break;
        switch (msg.message) {
        case WM_KEYDOWN:
        // Keys go to the menu and are not dispatched, so the focused window does not act on them
        // as well.
        case WM_SYSKEYDOWN: loop.key(msg.wParam); continue;
        case WM_KEYUP:
        case WM_SYSKEYUP:
        case WM_CHAR:
        case WM_SYSCHAR: continue;
        case WM_NCLBUTTONDOWN: {
            POINT point{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
            // Non-client mouse messages carry screen coordinates, while menuBarItemAt wants client
            // ones, where the bar has negative y.
            ScreenToClient(hWnd, &point);
            const int hit = menuBarItemAt(hWnd, point.x, point.y);
            if (hit < 0)
                loop.done = true;
            else if (hit == loop.top && loop.open)
                loop.done = true;
            else
                loop.openPopup(hit, false);
            continue;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            // insidePopup is false while no popup is open, so a press in the client area then ends
            // the loop too. A press inside does nothing yet; the choice is made when the left
            // button is released.
            if (msg.hwnd != hWnd || !loop.insidePopup(GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)))
                loop.done = true;
            continue;
        case WM_LBUTTONUP:
            if (msg.hwnd == hWnd) loop.choose(loop.rowAt(GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)));
            continue;
        case WM_MOUSEMOVE:
            if (msg.hwnd == hWnd) {
                const int row = loop.rowAt(GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam));
                // Moving off the rows keeps the last selection, so the keyboard can carry on from
                // it.
                if (row >= 0) loop.selected = row;
            }
            continue;
        case WM_RBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_NCMOUSEMOVE: continue;
        default: break;
        }
        // Paint, timer and other messages still reach their windows while the menu is open. Their
        // procedures may destroy this window, hence the check that follows.
        DispatchMessageA(&msg);
        if (!findWindow(hWnd)) return;
    }
    // The Alt that closed the menu must not open it again when it is let go.
    threadState().altAlone = false;
    // Removes the popup and redraws the bar without a highlight before the procedure hears that
    // the loop has ended.
    if (Window* still = findWindow(hWnd); still && still->backendId) {
        display::setWindowOverlay(still->backendId, display::ImageView{}, 0, 0);
        updateMenuBar(hWnd);
        display::refreshWindow(still->backendId);
    }
    if (findWindow(hWnd)) SendMessageA(hWnd, WM_EXITMENULOOP, FALSE, 0);
    // Posted rather than sent, so the command is handled after this function has returned to the
    // message loop. The window is checked again because WM_EXITMENULOOP may have destroyed it.
    if (loop.chosen && findWindow(hWnd)) PostMessageA(hWnd, WM_COMMAND, MAKEWPARAM(loop.chosen, 0), 0);
    // Puts the quit request back so that the program's own message loop sees it and ends with the
    // same code.
    if (quit) PostQuitMessage(quitCode);
}

}  // namespace platform::user

// Succeeds for any window the calling thread owns; for one without a display id updateMenuBar
// draws nothing and the result is still TRUE.
BOOL WINAPI DrawMenuBar(HWND hWnd) {
    if (!platform::user::requireWindow(hWnd, "DrawMenuBar")) return FALSE;
    platform::user::updateMenuBar(hWnd);
    return TRUE;
}
