// Drawing a dialog in one pass: the face colour, each visible control drawn
// into its own surface and laid over the dialog's in creation order (later
// controls on top), an open combo list over everything, then one present.
#include <algorithm>

#include "platform/user/internal/control_drawing.h"
#include "platform/user/internal/dialog.h"
#include "platform/user/internal/window.h"

namespace platform::user {
namespace {

void compose(const ClientSurface& from, ClientSurface& to, int x, int y) {
    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    const int right = std::min(x + from.width, to.width);
    const int bottom = std::min(y + from.height, to.height);
    for (int row = top; row < bottom && right > left; ++row) {
        auto source = from.pixels.begin() + static_cast<std::ptrdiff_t>(row - y) * from.width + (left - x);
        std::copy(source, source + (right - left),
                  to.pixels.begin() + static_cast<std::ptrdiff_t>(row) * to.width + left);
    }
}

void paintChild(HWND child, ClientSurface& surface) {
    switch (controlKind(child)) {
    case ControlKind::Static: paintStatic(child, surface); break;
    case ControlKind::ComboBox: paintComboBox(child, surface); break;
    case ControlKind::Other: break;  // a window of the program's own class keeps what it drew
    default: paintButton(child, surface); break;
    }
}

}  // namespace

void paintDialog(HWND hDlg) {
    Window* dialog = findWindow(hDlg);
    if (!dialog) return;
    look::fill(dialog->surface, RECT{0, 0, dialog->surface.width, dialog->surface.height}, look::kFace);
    const std::vector<HWND> children = dialog->children;
    for (HWND child : children) {
        Window* window = findWindow(child);
        if (!window || !(window->style & WS_VISIBLE)) continue;
        paintChild(child, window->surface);
        if (!(window = findWindow(child)) || !(dialog = findWindow(hDlg))) return;
        compose(window->surface, dialog->surface, window->x, window->y);
        ValidateRect(child, nullptr);
    }
    if (HWND combo = droppedComboOf(hDlg)) {
        if (const Window* window = findWindow(combo))
            paintComboList(combo, dialog->surface, POINT{window->x, window->y});
    }
    ValidateRect(hDlg, nullptr);
    presentClientSurface(hDlg);
}

}  // namespace platform::user
