// What a dialog looks like on the virtual display: it is a window of its
// own, its labels' text lies inside their rectangles (greyed when disabled),
// the face colour fills the rest, an open list is drawn over it, and input
// the display addresses to no window in particular reaches the dialog.
#include "dialog_fixture.h"

#include "platform/display/virtual_backend.h"
#include "platform/user/internal/control_drawing.h"
#include "platform/user/window_backend.h"

namespace platform::user::testing {
namespace {

// Runs the dialog tests on a virtual display, so that they can read the drawn pixels and inject
// input as the display would.
class DialogRenderTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        auto backend = std::make_unique<display::VirtualBackend>();
        // The plain pointer must be taken before the move, which leaves backend empty. The
        // installed display is owned elsewhere, and this pointer is good only as long as it stays
        // installed. Installing after the base set-up makes this the display in use.
        virtualDisplay = backend.get();
        display::installBackend(std::move(backend));
    }

    // Gives the last image the window presented, so a test has to call UpdateWindow after a change
    // or it reads the old picture.
    display::VirtualBackend::Image shown(HWND dlg) const { return virtualDisplay->lastImage(backendWindow(dlg)); }

    // The label's rectangle in the dialog's client coordinates.
    static RECT placeOf(HWND dlg, HWND control) {
        RECT r{};
        GetWindowRect(control, &r);
        POINT topLeft{r.left, r.top};
        POINT bottomRight{r.right, r.bottom};
        // GetWindowRect answers in screen coordinates. Both corners are converted, so the result
        // can be used directly as pixel positions in the dialog's image.
        ScreenToClient(dlg, &topLeft);
        ScreenToClient(dlg, &bottomRight);
        return RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    }

    display::VirtualBackend* virtualDisplay = nullptr;
};

// The counts overlap. A black pixel on a lighter face adds to dark and to other, and a colour that
// is neither dark nor grey adds to other alone.
struct Ink {
    int dark = 0;   // pixels no brighter than 0x50 in every channel
    int grey = 0;   // mid-grey pixels, as disabled text is drawn
    int other = 0;  // anything but the face colour
};

Ink inkIn(const display::VirtualBackend::Image& image, const RECT& r) {
    Ink ink;
    // The rectangle is clipped to the image, so no pixel outside it is read. An empty rectangle,
    // or one wholly outside, gives zero for all counts and would meet an expectation of no ink, so
    // callers must pass an area that really exists.
    for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, image.height); ++y)
        for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, image.width); ++x) {
            // Pixels are stored row by row, so the index is y * width + x. The mask drops the top
            // byte, which would otherwise upset the comparison with the face colour.
            const std::uint32_t p = image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                                 static_cast<std::size_t>(x)] &
                                    0xFFFFFF;
            const int r8 = (p >> 16) & 0xFF, g8 = (p >> 8) & 0xFF, b8 = p & 0xFF;
            // The brightest channel decides, so a pure red is not dark although two of its
            // channels are zero.
            const int high = std::max({r8, g8, b8});
            if (high <= 0x50) ++ink.dark;
            if (p != look::kFace) ++ink.other;
            // Equal channels strictly between 0x60 and 0xC0 count as grey: 0x808080 does, 0x505050
            // is dark instead, and 0x585858 is neither.
            if (high > 0x60 && high < 0xC0 && r8 == g8 && g8 == b8) ++ink.grey;
        }
    return ink;
}

TEST_F(DialogRenderTest, LabelTextLiesInsideTheLabelRectangles) {
    TemplateBuilder builder(DS_SETFONT | WS_POPUP | WS_CAPTION, 220, 90, "Render");
    builder.control(kStatic, "&Adapter:", 10, kChild | SS_CENTERIMAGE, 8, 8, 80, 12)
        .control(kStatic, "Right aligned", 11, kChild | SS_RIGHT, 100, 8, 110, 10)
        .control(kStatic, "Disabled label", 12, kChild | WS_DISABLED, 8, 40, 80, 10)
        .control(kButton, "OK", IDOK, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 150, 70, 50, 14);
    HWND dlg = createFrom(builder);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    UpdateWindow(dlg);
    // Taken only after showing and updating, so that the controls have been painted.
    const display::VirtualBackend::Image image = shown(dlg);
    RECT client{};
    GetClientRect(dlg, &client);
    // The image covers exactly the client area, without the caption. The client coordinates from
    // placeOf are pixel positions only because of this.
    ASSERT_EQ(image.width, client.right);
    ASSERT_EQ(image.height, client.bottom);

    struct Case {
        int id;
        bool enabled;
    };
    // The limits are low counts and not exact ones, so they show that text is present without
    // depending on the shapes of the glyphs. A disabled label must have no dark pixel at all, so
    // drawing it in the normal colour fails.
    for (const Case& c : {Case{10, true}, Case{11, true}, Case{12, false}}) {
        const RECT r = placeOf(dlg, GetDlgItem(dlg, c.id));
        const Ink ink = inkIn(image, r);
        if (c.enabled) {
            EXPECT_GT(ink.dark, 10) << c.id;
        } else {
            EXPECT_EQ(ink.dark, 0) << c.id;
            EXPECT_GT(ink.grey, 5) << c.id;
        }
    }
    // A vertically centred single line leaves rows free above and below it.
    const RECT centred = placeOf(dlg, GetDlgItem(dlg, 10));
    // A strip one pixel high along the top edge of the label, where text drawn from the top or too
    // tall for its rectangle could show.
    EXPECT_EQ(inkIn(image, RECT{centred.left, centred.top, centred.right, centred.top + 1}).other, 0);
    // Right-aligned text leaves the left part of its rectangle empty.
    const RECT right = placeOf(dlg, GetDlgItem(dlg, 11));
    EXPECT_EQ(inkIn(image, RECT{right.left, right.top, right.left + 10, right.bottom}).other, 0);
    // The last 20 pixels must hold text. Without this, a label that drew nothing would pass the
    // check for an empty left part.
    EXPECT_GT(inkIn(image, RECT{right.right - 20, right.top, right.right, right.bottom}).dark, 0);
    // Between the controls there is only the face colour.
    EXPECT_EQ(inkIn(image, RECT{0, centred.bottom + 2, client.right, placeOf(dlg, GetDlgItem(dlg, 12)).top - 1}).other,
              0);
    // The default button is framed in the highlight colour.
    const RECT ok = placeOf(dlg, GetDlgItem(dlg, IDOK));
    // Reads the pixel one step in from the top left corner of the button, which belongs to its
    // frame and not to its text.
    EXPECT_EQ(image.pixels[static_cast<std::size_t>(ok.top + 1) * static_cast<std::size_t>(image.width) +
                           static_cast<std::size_t>(ok.left + 1)] &
                  0xFFFFFF,
              look::kHighlight);
}

TEST_F(DialogRenderTest, TheDialogIsItsOwnWindowAndShowsItsOpenList) {
    HWND owner = CreateWindowExA(0, kClassName, "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                 nullptr, nullptr, nullptr);
    TemplateBuilder builder(DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION, 200, 150, "Lists");
    builder.control(kCombo, "", 20, kChild | CBS_DROPDOWNLIST | WS_TABSTOP, 10, 10, 120, 80);
    HWND dlg = createFrom(builder, owner);
    ASSERT_NE(dlg, nullptr);
    HWND combo = GetDlgItem(dlg, 20);
    for (const char* item : {"First", "Second", "Third"})
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    ShowWindow(dlg, SW_SHOW);
    UpdateWindow(dlg);
    // The dialog must not be painted into its owner's image, so the two need different display
    // windows.
    EXPECT_NE(backendWindow(dlg), backendWindow(owner));
    EXPECT_TRUE(virtualDisplay->windowState(backendWindow(dlg)).visible);
    EXPECT_EQ(virtualDisplay->windowState(backendWindow(dlg)).title, "Lists");

    RECT listArea = comboListRect(combo);
    const RECT field = placeOf(dlg, combo);
    // The list's rectangle is relative to the combo box, so the position of the combo box in the
    // dialog is added to all four edges.
    listArea = RECT{listArea.left + field.left, listArea.top + field.top, listArea.right + field.left,
                    listArea.bottom + field.top};
    // Finding the area empty first proves that the ink counted after opening comes from the list
    // and not from a control underneath.
    EXPECT_EQ(inkIn(shown(dlg), listArea).other, 0);  // closed: nothing there yet

    SendMessageA(combo, CB_SHOWDROPDOWN, TRUE, 0);
    UpdateWindow(dlg);
    const Ink open = inkIn(shown(dlg), listArea);
    EXPECT_GT(open.dark, 10);
    // More than half of the area must differ from the face colour. Text alone would cover far
    // less, so this shows that the list paints its own background.
    EXPECT_GT(open.other, (listArea.right - listArea.left) * (listArea.bottom - listArea.top) / 2);
}

TEST_F(DialogRenderTest, InputForTheNewestWindowDrivesTheDialog) {
    HWND owner = CreateWindowExA(0, kClassName, "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                 nullptr, nullptr, nullptr);
    TemplateBuilder builder(DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION, 200, 120, "Input");
    builder.control(kCombo, "", 20, kChild | CBS_DROPDOWNLIST | WS_TABSTOP, 10, 10, 120, 80)
        .control(kButton, "OK", IDOK, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 140, 100, 50, 14);
    // runModal finds the template by this number, so it has to be registered before the run.
    registerTemplate(600, builder.build());
    // Positions are client coordinates of the dialog. That fits because the dialog is the newest
    // visible window while it runs, and so the one that receives events with no window set.
    auto send = [this](display::EventKind kind, int x, int y, int vk) {
        display::Event event;
        event.kind = kind;  // window 0: the display picks the newest visible window
        event.x = x;
        event.y = y;
        event.vk = vk;
        virtualDisplay->inject(event);
    };
    std::vector<LRESULT> chosen;
    dialogHandler = [&](HWND hDlg, UINT message, WPARAM wParam, LPARAM) -> std::optional<INT_PTR> {
        HWND combo = GetDlgItem(hDlg, 20);
        if (message == WM_INITDIALOG) {
            for (const char* item : {"One", "Two", "Three"})
                SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
            PostMessageA(hDlg, WM_USER, 0, 0);  // handled once the dialog is shown
            return TRUE;
        }
        // First step: a click in the selection field opens the list, and the resulting
        // CBN_DROPDOWN starts the next step. Going by notifications means the list is known to be
        // open before a row is clicked.
        if (message == WM_USER) {
            const RECT field = placeOf(hDlg, combo);
            send(display::EventKind::MouseButtonDown, field.left + 5, field.top + 5, 0);
            send(display::EventKind::MouseButtonUp, field.left + 5, field.top + 5, 0);
            return TRUE;
        }
        if (message == WM_COMMAND && LOWORD(wParam) == 20 && HIWORD(wParam) == CBN_DROPDOWN) {
            // Open: click the third row, then press Enter for the default button.
            const RECT field = placeOf(hDlg, combo);
            const RECT list = comboListRect(combo);
            // The 2 is a border of one pixel above and below the three rows. With a list 41 high a
            // row is 13, and the click lands 1 + 26 + 6 = 33 below its top, in the middle of the
            // third row, which covers 27 to 39.
            const int row = (list.bottom - list.top - 2) / 3;
            const int y = field.top + list.top + 1 + 2 * row + row / 2;
            send(display::EventKind::MouseButtonDown, field.left + 5, y, 0);
            send(display::EventKind::MouseButtonUp, field.left + 5, y, 0);
            // Enter comes after the click that picks a row and closes the list, so it is meant for
            // the dialog's default button and not for the list.
            send(display::EventKind::KeyDown, 0, 0, VK_RETURN);
            send(display::EventKind::KeyUp, 0, 0, VK_RETURN);
            return TRUE;
        }
        // The index is read when the change is announced, so chosen records both how often the
        // selection changed and to what.
        if (message == WM_COMMAND && LOWORD(wParam) == 20 && HIWORD(wParam) == CBN_SELCHANGE)
            chosen.push_back(SendMessageA(combo, CB_GETCURSEL, 0, 0));
        if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
            EndDialog(hDlg, IDOK);
            return TRUE;
        }
        return std::nullopt;
    };
    // Only the OK command calls EndDialog, so this result shows that the Enter key got through to
    // the default button.
    EXPECT_EQ(runModal(600, owner), IDOK);
    // One change, to index 2: indexes start at 0, so the third row, "Three", was picked.
    EXPECT_EQ(chosen, (std::vector<LRESULT>{2}));
}

}  // namespace
}  // namespace platform::user::testing
