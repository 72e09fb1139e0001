// Handles of the module's other objects: menus, accelerator tables, icons
// and cursors, each table with its own check and cleanup.
#pragma once

#include <cstddef>
#include <vector>

#include <windows.h>

namespace platform::user {

HMENU createMenu(std::vector<std::byte> menuTemplate);
// The module's menu resource as a new menu; null, without a report, when missing.
HMENU loadMenuResource(LPCSTR name);
bool isMenu(HMENU menu);
// The template a menu was made from; null when `menu` is not a menu.
const std::vector<std::byte>* menuTemplateOf(HMENU menu);
void destroyMenuObject(HMENU menu);
void clearMenus();

HACCEL createAcceleratorTable(std::vector<ACCEL> entries);
void clearAcceleratorTables();

// Icons and cursors are interchangeable as images; stock ones are never freed.
bool isImage(HICON image);
void clearLoadedImages();
void resetCursorState();

void resetMessageBoxState();

}  // namespace platform::user
