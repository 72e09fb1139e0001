// The menu bar of a top-level window with a menu: its items read from the
// menu's template, its height (the non-client band above the client area),
// its look, and the modal menu loop that opens its popups.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/user/internal/window.h"

namespace platform::user {

inline constexpr int kMenuBarHeight = 20;

struct MenuEntry {
    std::string text;  // with its '&' mnemonic and a '\t' before the shortcut text
    UINT id = 0;
    bool popup = false;
    bool separator = false;
    bool grayed = false;
    std::vector<MenuEntry> items;  // a popup's
};

// The items of a menu template; a malformed template yields what could be read.
std::vector<MenuEntry> parseMenuTemplate(const std::vector<std::byte>& data);

// The height of the window's menu bar: 0 for a child or a window without a menu.
int menuBarHeight(const Window& window);

// Redraws the bar (with item `highlighted` marked, -1 for none) and hands it
// to the display; removes it when the window has no menu.
void updateMenuBar(HWND hWnd, int highlighted = -1);

// After SetMenu: the outer rectangle stays, the client area gives up or
// takes the bar's rows.
void menuBarChanged(HWND hWnd, int oldHeight);

// The bar item under a point in client coordinates (y negative, within the
// bar), or -1.
int menuBarItemAt(HWND hWnd, int x, int y);

// The modal loop of an open menu: opened from the keyboard (Alt, F10 or
// Alt+letter: `mnemonic` names the popup to open, 0 for none) or by a click
// on bar item `item`. Sends WM_ENTERMENULOOP / WM_EXITMENULOOP around it and
// posts WM_COMMAND for the item chosen.
void runMenuLoop(HWND hWnd, int item, bool keyboard, char mnemonic);

}  // namespace platform::user
