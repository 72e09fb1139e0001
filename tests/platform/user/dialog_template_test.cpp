// Dialog templates: both compiled layouts read back as the same controls,
// a cut-short template is refused, and a created dialog places its controls
// in pixels from dialog units measured on the template's font.
#include "dialog_fixture.h"

namespace platform::user::testing {
namespace {

using DialogTemplateTest = DialogTest;

// Covers what differs between items: predefined classes and one given by name, an empty text, an
// id of -1 and several styles. The position is set apart from the size, and the font is left to
// the builder.
TemplateBuilder sampleTemplate() {
    TemplateBuilder builder(DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION, 200, 120, "Settings");
    builder.at(7, 9)
        .control(kStatic, "&Name:", -1, kChild | SS_CENTERIMAGE, 5, 6, 60, 10)
        .control(kCombo, "", 1001, kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 70, 5, 120, 80)
        .control(kButton, "&Windowed", 1002, kChild | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 5, 30, 80, 12)
        .control(kButton, "OK", IDOK, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 90, 100, 50, 14)
        .control(0, "Custom", 77, kChild, 1, 2, 3, 4, "MyClass");
    return builder;
}

TEST_F(DialogTemplateTest, BothLayoutsReadAsTheSameControls) {
    struct Expected {
        std::string className;
        std::string text;
        int id;
        DWORD style;
        short x, y, cx, cy;
    };
    // Predefined classes are stored in a template as numbers, so they must come back under their
    // class names, while "MyClass" comes back as written. The id -1 must survive the older layout
    // too, where an id has only 16 bits and 0xFFFF has to be read as a signed value.
    const Expected expected[] = {
        {"Static", "&Name:", -1, kChild | SS_CENTERIMAGE, 5, 6, 60, 10},
        {"ComboBox", "", 1001, kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 70, 5, 120, 80},
        {"Button", "&Windowed", 1002, kChild | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 5, 30, 80, 12},
        {"Button", "OK", IDOK, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 90, 100, 50, 14},
        {"MyClass", "Custom", 77, kChild, 1, 2, 3, 4},
    };
    // Both layouts are built from the same sample and held against the same table, so any
    // difference between the two readers shows up.
    for (bool extended : {true, false}) {
        SCOPED_TRACE(extended ? "DLGTEMPLATEEX" : "DLGTEMPLATE");
        const std::optional<DialogTemplate> parsed = parseDialogTemplate(sampleTemplate().build(extended));
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->style, static_cast<DWORD>(DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION));
        EXPECT_EQ(parsed->caption, "Settings");
        EXPECT_EQ(parsed->x, 7);
        EXPECT_EQ(parsed->y, 9);
        EXPECT_EQ(parsed->cx, 200);
        EXPECT_EQ(parsed->cy, 120);
        // DS_SETFONT in the style says that font data follows the caption. A reader that ignored
        // it would take the font for the start of the first item.
        EXPECT_TRUE(parsed->hasFont);
        EXPECT_EQ(parsed->pointSize, 8);
        EXPECT_EQ(parsed->face, "MS Shell Dlg");
        // Stops the test on a wrong count, since the loop indexes the items by the length of the
        // expected table.
        ASSERT_EQ(parsed->items.size(), std::size(expected));
        for (std::size_t i = 0; i < std::size(expected); ++i) {
            const DialogItemTemplate& item = parsed->items[i];
            SCOPED_TRACE(expected[i].text);
            EXPECT_EQ(item.className, expected[i].className);
            EXPECT_EQ(item.text, expected[i].text);
            EXPECT_EQ(item.id, expected[i].id);
            EXPECT_EQ(item.style, expected[i].style);
            EXPECT_EQ(item.x, expected[i].x);
            EXPECT_EQ(item.y, expected[i].y);
            EXPECT_EQ(item.cx, expected[i].cx);
            EXPECT_EQ(item.cy, expected[i].cy);
        }
    }
}

TEST_F(DialogTemplateTest, CutShortTemplatesAreRefused) {
    const std::vector<std::byte> whole = sampleTemplate().build();
    // The whole template must be accepted first. Otherwise the refusals below could come from a
    // bad sample and not from the cut.
    ASSERT_TRUE(parseDialogTemplate(whole).has_value());
    // The lengths run from nothing at all to a single missing byte, so the reader has to check its
    // bounds up to the very end of the last item.
    for (std::size_t length : {std::size_t{0}, std::size_t{3}, std::size_t{20}, whole.size() / 2, whole.size() - 1}) {
        std::vector<std::byte> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(parseDialogTemplate(cut).has_value()) << length << " bytes";
    }
}

TEST_F(DialogTemplateTest, ControlsArePlacedInPixelsFromTheFontsDialogUnits) {
    TemplateBuilder builder(DS_SETFONT | WS_POPUP | WS_CAPTION, 200, 120);
    builder.control(kStatic, "Label", 10, kChild, 5, 6, 60, 10)
        .control(kButton, "OK", IDOK, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 90, 100, 50, 14)
        .control(kCombo, "", 11, kChild | CBS_DROPDOWNLIST | WS_TABSTOP, 70, 5, 120, 80);
    HWND dlg = createFrom(builder);
    ASSERT_NE(dlg, nullptr);

    // The base units measured independently: the font's alphabet width and line height.
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(dlg, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    HDC dc = GetDC(dlg);
    // The measurements apply to the font selected into the device context, so the dialog's font
    // must be selected before them.
    SelectObject(dc, font);
    SIZE alphabet{};
    GetTextExtentPoint32A(dc, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &alphabet);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    ReleaseDC(dlg, dc);
    // The average width of the 52 letters, rounded to the nearest pixel: a width of 312 gives 312
    // / 26 = 12, and (12 + 1) / 2 = 6.
    const int baseX = (alphabet.cx / 26 + 1) / 2;
    const int baseY = metrics.tmHeight;
    // An 8-point sans face at 96 dpi is about 6 by 13 pixels a unit.
    EXPECT_GE(baseX, 5);
    EXPECT_LE(baseX, 8);
    EXPECT_GE(baseY, 11);
    EXPECT_LE(baseY, 16);

    RECT client{};
    GetClientRect(dlg, &client);
    // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
    // height. With a base of 6 by 13, 200 by 120 units give 300 by 195 pixels. The size is that of
    // the client area, so the caption comes on top of it.
    EXPECT_EQ(client.right, MulDiv(200, baseX, 4));
    EXPECT_EQ(client.bottom, MulDiv(120, baseY, 8));

    struct Case {
        int id;
        int x, y, cx, cy;
    };
    const Case cases[] = {{10, 5, 6, 60, 10}, {IDOK, 90, 100, 50, 14}};
    // Window rectangles are in screen coordinates, so the controls are measured from the client
    // area's corner, which lies below the caption.
    const POINT origin = [&] {
        POINT p{0, 0};
        ClientToScreen(dlg, &p);
        return p;
    }();
    for (const Case& c : cases) {
        RECT r{};
        ASSERT_TRUE(GetWindowRect(GetDlgItem(dlg, c.id), &r));
        // MulDiv rounds to the nearest value where a plain division would cut off: with a base
        // width of 6, x = 5 gives 7.5 and so 8 pixels.
        EXPECT_EQ(r.left - origin.x, MulDiv(c.x, baseX, 4)) << c.id;
        EXPECT_EQ(r.top - origin.y, MulDiv(c.y, baseY, 8)) << c.id;
        EXPECT_EQ(r.right - r.left, MulDiv(c.cx, baseX, 4)) << c.id;
        EXPECT_EQ(r.bottom - r.top, MulDiv(c.cy, baseY, 8)) << c.id;
    }
    // A drop-down list's window is its selection field; the template's height is for the list.
    RECT combo{};
    GetWindowRect(GetDlgItem(dlg, 11), &combo);
    EXPECT_EQ(combo.right - combo.left, MulDiv(120, baseX, 4));
    // With a base height of 13 the template's 80 units are 130 pixels. The field must stay under
    // half of that, 65, yet be taller than one line of text.
    EXPECT_LT(combo.bottom - combo.top, MulDiv(80, baseY, 8) / 2);
    EXPECT_GT(combo.bottom - combo.top, baseY);
}

TEST_F(DialogTemplateTest, CentredDialogsSitOverTheirOwnerOrTheDesktop) {
    HWND owner = createWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 400, nullptr, nullptr, 100, 50);
    struct Case {
        HWND owner;
        RECT area;
    };
    // The owner is 600 by 400 at (100, 50), so its centre is (400, 250). Without an owner the area
    // is the whole 1024 by 768 desktop, with its centre at (512, 384).
    const Case cases[] = {{owner, RECT{100, 50, 700, 450}}, {nullptr, RECT{0, 0, 1024, 768}}};
    for (const Case& c : cases) {
        HWND dlg = createFrom(TemplateBuilder(DS_SETFONT | DS_CENTER | WS_POPUP, 100, 60), c.owner);
        ASSERT_NE(dlg, nullptr);
        RECT r{};
        GetWindowRect(dlg, &r);
        // One pixel of tolerance allows for the halves lost when a size or a sum of edges is odd.
        EXPECT_NEAR((r.left + r.right) / 2, (c.area.left + c.area.right) / 2, 1);
        EXPECT_NEAR((r.top + r.bottom) / 2, (c.area.top + c.area.bottom) / 2, 1);
        // For a popup window GetParent returns the owner, and null when there is none, so one
        // comparison serves both cases.
        EXPECT_EQ(GetParent(dlg), c.owner);
        DestroyWindow(dlg);
    }
}

}  // namespace
}  // namespace platform::user::testing
