// Memory DCs and DIB sections: the bitmap a memory DC starts with, selecting
// DIB sections (one DC at a time), row order, the life of the bits pointer,
// deletion rules, DC attributes, and the failure values of wrong calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "canvas.h"
#include "dib_canvas.h"

using gdi_test::DibCanvas;
using gdi_test::dibHeader;
using gdi_test::RowOrder;

namespace {

// Tests drawing into pixels that the program can read itself. The path is the same throughout:
// dibHeader describes the bitmap, CreateDIBSection returns it with a pointer to its pixels,
// SelectObject puts it into a memory DC, and what is drawn there is read back through the pointer.
// DibCanvas bundles these steps for tests that don't need them one by one. Order matters at the
// end: the bitmap must leave its DC, by selecting another or by DeleteDC, before DeleteObject
// accepts it.
constexpr std::uint32_t kRed = 0xFF0000;  // RGB(255, 0, 0) as a 0x00RRGGBB pixel

// Fills one row of the DC, as the caller sees it, with red.
void paintRow(HDC dc, int width, int y) {
    // An opaque rectangle is filled with the background colour, which stays set in the DC
    // afterwards. RGB keeps red in the lowest byte, so this 0x0000FF has to arrive in the pixel as
    // 0xFF0000.
    SetBkColor(dc, RGB(255, 0, 0));
    // The bottom edge is exclusive, so y + 1 covers one row.
    RECT row{0, y, width, y + 1};
    // With no text only the fill happens. A failed assertion leaves this function but not the test
    // that called it.
    ASSERT_TRUE(ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &row, "", 0, nullptr));
}

}  // namespace

TEST(DibSections, StartBlackWithTheRequestedSize) {
    // The negative height asks for rows stored from the top down. The bitmap is still 3 rows high.
    BITMAPINFO bmi = dibHeader(5, -3);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(bits, nullptr);
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    // 5 x 3 pixels of 32 bits lie one after the other with no padding, so 15 steps reach them all.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(pixels[i], 0u) << i;
    // Drawing reaches exactly the 5 x 3 pixels: a fill of a larger rectangle stops at the edges.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SetBkColor(dc, RGB(255, 0, 0));
    RECT all{-10, -10, 100, 100};
    EXPECT_TRUE(ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &all, "", 0, nullptr));
    for (int i = 0; i < 15; ++i) EXPECT_EQ(pixels[i], kRed) << i;
    // Puts the first bitmap back so that the section is free. DeleteObject refuses one that is
    // still selected.
    SelectObject(dc, old);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(bitmap));
}

TEST(DibSections, RowOrderFollowsTheSignOfTheHeight) {
    struct Case {
        RowOrder order;
        int screenRow;
        // For bottom-up bitmaps of 4 rows this is 3 - screenRow: screen row 0 is stored as row 3,
        // and 1 as row 2. Top-down rows keep their number.
        int storedRow;
    };
    const Case cases[] = {
        {RowOrder::TopDown, 0, 0},  {RowOrder::TopDown, 3, 3},  {RowOrder::BottomUp, 0, 3},
        {RowOrder::BottomUp, 3, 0}, {RowOrder::BottomUp, 1, 2},
    };
    for (const Case& c : cases) {
        DibCanvas canvas(2, 4, c.order);
        ASSERT_TRUE(canvas.ready());
        paintRow(canvas.dc(), 2, c.screenRow);
        // All four rows are read, so red in a second place fails as well as red in the wrong one.
        for (int row = 0; row < 4; ++row) {
            std::uint32_t expected = row == c.storedRow ? kRed : 0u;
            // The canvas is 2 pixels wide, so a stored row starts at row * 2.
            EXPECT_EQ(canvas.bits()[row * 2], expected) << "screen row " << c.screenRow << ", stored row " << row;
            EXPECT_EQ(canvas.bits()[row * 2 + 1], expected) << "screen row " << c.screenRow << ", stored row " << row;
        }
    }
}

TEST(DibSections, TheBitsOutliveTheDcUntilDeleteObject) {
    // A positive height, so rows are stored from the bottom up and screen row y begins at pixel (3
    // - y) * 4.
    BITMAPINFO bmi = dibHeader(4, 4);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bitmap);
    paintRow(dc, 4, 0);
    // Deleting the DC lets the bitmap go, and leaves its pixels where they were.
    EXPECT_TRUE(DeleteDC(dc));
    // The pointer belongs to the bitmap and not to the DC, so it may be used until DeleteObject at
    // the end of the test.
    auto* pixels = static_cast<std::uint32_t*>(bits);
    EXPECT_EQ(pixels[12], kRed);  // bottom-up: the top row is stored last
    EXPECT_EQ(pixels[0], 0u);
    // Written by hand into stored row 0, which is the bottom row on screen and is not painted
    // again.
    pixels[0] = 0x123456;
    // Selected again elsewhere, it draws on top of what the caller wrote.
    HDC other = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(other, bitmap);
    ASSERT_NE(old, nullptr);
    paintRow(other, 4, 1);
    EXPECT_EQ(pixels[0], 0x123456u);
    // Screen row 1 is stored row 2, which starts at pixel 2 * 4 = 8.
    EXPECT_EQ(pixels[8], kRed);
    SelectObject(other, old);
    EXPECT_TRUE(DeleteDC(other));
    EXPECT_TRUE(DeleteObject(bitmap));
}

TEST(DibSections, HeadersThatCannotBeHonouredFail) {
    struct Case {
        const char* name;
        // Spoils a header that is otherwise valid, so that each row fails for the reason it is
        // named after.
        std::function<void(BITMAPINFO&)> change;
        UINT usage;
        HANDLE section;
    };
    // Only its address is used: as a section handle that isn't null, and as a value in bits that
    // the failed call must overwrite.
    int mapping = 0;
    const Case cases[] = {
        {"biSize too small", [](BITMAPINFO& b) { b.bmiHeader.biSize = 12; }, DIB_RGB_COLORS, nullptr},
        {"zero width", [](BITMAPINFO& b) { b.bmiHeader.biWidth = 0; }, DIB_RGB_COLORS, nullptr},
        {"negative width", [](BITMAPINFO& b) { b.bmiHeader.biWidth = -4; }, DIB_RGB_COLORS, nullptr},
        {"zero height", [](BITMAPINFO& b) { b.bmiHeader.biHeight = 0; }, DIB_RGB_COLORS, nullptr},
        {"two planes", [](BITMAPINFO& b) { b.bmiHeader.biPlanes = 2; }, DIB_RGB_COLORS, nullptr},
        {"24 bits", [](BITMAPINFO& b) { b.bmiHeader.biBitCount = 24; }, DIB_RGB_COLORS, nullptr},
        {"bit fields", [](BITMAPINFO& b) { b.bmiHeader.biCompression = BI_BITFIELDS; }, DIB_RGB_COLORS, nullptr},
        {"palette colours", [](BITMAPINFO&) {}, DIB_PAL_COLORS, nullptr},
        {"file section", [](BITMAPINFO&) {}, DIB_RGB_COLORS, &mapping},
        {"too large",
         [](BITMAPINFO& b) {
             // 0x10000 by 0x10000 is 2^32 pixels, which becomes 0 in 32 bits. The size has to be
             // checked before or without such a product, or a tiny buffer would pass for a huge
             // bitmap.
             b.bmiHeader.biWidth = 0x10000;
             b.bmiHeader.biHeight = -0x10000;
         },
         DIB_RGB_COLORS, nullptr},
        {"most negative height", [](BITMAPINFO& b) { b.bmiHeader.biHeight = INT32_MIN; }, DIB_RGB_COLORS, nullptr},
    };
    for (const Case& c : cases) {
        BITMAPINFO bmi = dibHeader(4, -4);
        c.change(bmi);
        // Starts as something other than null, because the failed call must clear it. A caller
        // that tests only the pointer then sees the failure too.
        void* bits = &mapping;
        gdi_test::DebugCapture capture;
        EXPECT_EQ(CreateDIBSection(nullptr, &bmi, c.usage, &bits, c.section, 0), nullptr) << c.name;
        EXPECT_EQ(bits, nullptr) << c.name;
        ASSERT_EQ(capture.lines.size(), 1u) << c.name;
        EXPECT_EQ(capture.lines[0].rfind("CreateDIBSection", 0), 0u) << capture.lines[0];
    }
    gdi_test::DebugCapture capture;
    // Without a header and without a place for the pointer the call must fail cleanly: there is
    // nothing to read and nowhere to store null.
    EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(capture.lines.size(), 1u);
}

TEST(MemoryDcs, StartWithABitmapThatCanBePutBack) {
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    BITMAPINFO bmi = dibHeader(8, -8);
    // The place for the pixel pointer may be null when the caller only wants to draw through a DC.
    HBITMAP bitmap = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, nullptr, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    // The handle returned here is the only way back to the starting bitmap, so callers keep it.
    HGDIOBJ initial = SelectObject(dc, bitmap);
    ASSERT_NE(initial, nullptr);
    EXPECT_NE(initial, static_cast<HGDIOBJ>(bitmap));
    // Selecting the same bitmap again changes nothing and names it.
    EXPECT_EQ(SelectObject(dc, bitmap), static_cast<HGDIOBJ>(bitmap));
    EXPECT_EQ(SelectObject(dc, initial), static_cast<HGDIOBJ>(bitmap));
    // Every memory DC starts with the same 1 x 1 bitmap, and deleting it does nothing.
    HDC second = CreateCompatibleDC(dc);
    ASSERT_NE(second, nullptr);
    // This works because the line that put initial back released the bitmap from the first DC. The
    // answer also shows that both DCs began with the same handle.
    EXPECT_EQ(SelectObject(second, bitmap), initial);
    // The first DC still has it selected at this point, and the next line selects it again, so the
    // reported success must not have removed anything.
    EXPECT_TRUE(DeleteObject(initial));
    EXPECT_EQ(SelectObject(second, initial), static_cast<HGDIOBJ>(bitmap));
    // Drawing into the 1 x 1 bitmap is harmless.
    EXPECT_TRUE(ExtTextOutA(dc, 0, 0, ETO_OPAQUE, nullptr, "Wide text", 9, nullptr));
    EXPECT_TRUE(DeleteDC(second));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(bitmap));
}

TEST(MemoryDcs, AttributesTheTextureFontSets) {
    DibCanvas canvas(4, 4);
    ASSERT_TRUE(canvas.ready());
    HDC dc = canvas.dc();
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    EXPECT_EQ(GetMapMode(dc), MM_TEXT);
    EXPECT_EQ(SetMapMode(dc, MM_TEXT), MM_TEXT);
    // Both flags are 0, so 0 is a valid alignment and can't stand for failure. The failure tests
    // expect GDI_ERROR for that reason.
    EXPECT_EQ(GetTextAlign(dc), static_cast<UINT>(TA_TOP | TA_LEFT));
    EXPECT_EQ(SetTextAlign(dc, TA_BOTTOM | TA_RIGHT), static_cast<UINT>(TA_TOP | TA_LEFT));
    // Each setter returns what the call before it stored, so the chain proves that both flags were
    // kept, not only the last one.
    EXPECT_EQ(SetTextAlign(dc, TA_BASELINE | TA_CENTER), static_cast<UINT>(TA_BOTTOM | TA_RIGHT));
    EXPECT_EQ(GetTextAlign(dc), static_cast<UINT>(TA_BASELINE | TA_CENTER));
    EXPECT_EQ(SetTextColor(dc, RGB(255, 255, 255)), RGB(0, 0, 0));
    EXPECT_EQ(SetBkColor(dc, 0), RGB(255, 255, 255));
}

TEST(MemoryDcs, ABitmapIsSelectedIntoOneMemoryDcAtATime) {
    DibCanvas owner(4, 4);
    ASSERT_TRUE(owner.ready());
    HDC other = CreateCompatibleDC(nullptr);
    gdi_test::Canvas target(4, 4);
    {
        // The block ends this capture before the next one begins, so each counts the line of one
        // call.
        gdi_test::DebugCapture capture;
        EXPECT_EQ(SelectObject(other, owner.bitmap()), nullptr);
        ASSERT_EQ(capture.lines.size(), 1u);
        // The text is checked because both refusals return null. This one is about the owner,
        // which still has the bitmap selected.
        EXPECT_NE(capture.lines[0].find("another DC"), std::string::npos) << capture.lines[0];
    }
    {
        gdi_test::DebugCapture capture;
        EXPECT_EQ(SelectObject(target.dc(), owner.bitmap()), nullptr);
        ASSERT_EQ(capture.lines.size(), 1u);
        // The bitmap is still held by its owner here too, but the message must name the kind of
        // DC: a target DC can't take a bitmap even when it is free.
        EXPECT_NE(capture.lines[0].find("memory DC"), std::string::npos) << capture.lines[0];
    }
    // The failed selections left both DCs as they were: the owner still draws into it.
    SetBkColor(owner.dc(), RGB(255, 0, 0));
    RECT all{0, 0, 4, 4};
    EXPECT_TRUE(ExtTextOutA(owner.dc(), 0, 0, ETO_OPAQUE, &all, "", 0, nullptr));
    // The last pixel of the bitmap, reached only if the fill covers the full 4 x 4.
    EXPECT_EQ(owner.at(3, 3), kRed);
    EXPECT_TRUE(DeleteDC(other));
}

TEST(MemoryDcs, ASelectedBitmapCannotBeDeleted) {
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bmi = dibHeader(4, -4);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ initial = SelectObject(dc, bitmap);
    {
        gdi_test::DebugCapture capture;
        // Deleting it now would leave the DC drawing into freed pixels, so the call is refused and
        // the handle stays valid.
        EXPECT_FALSE(DeleteObject(bitmap));
        ASSERT_EQ(capture.lines.size(), 1u);
        EXPECT_EQ(capture.lines[0].rfind("DeleteObject", 0), 0u) << capture.lines[0];
    }
    // Still there and still drawn into.
    paintRow(dc, 4, 2);
    // Rows run from the top down and are 4 pixels wide, so row 2 starts at pixel 8.
    EXPECT_EQ(static_cast<std::uint32_t*>(bits)[8], kRed);
    // Selecting the first bitmap again releases this one, and only then does the deletion below
    // succeed.
    EXPECT_EQ(SelectObject(dc, initial), static_cast<HGDIOBJ>(bitmap));
    EXPECT_TRUE(DeleteObject(bitmap));
    gdi_test::DebugCapture capture;
    // A second deletion and a selection of the old handle must both be refused, with a line each.
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_EQ(SelectObject(dc, bitmap), nullptr);
    EXPECT_EQ(capture.lines.size(), 2u);
    EXPECT_TRUE(DeleteDC(dc));
}

TEST(MemoryDcs, DeletingTheDcReleasesItsBitmap) {
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bmi = dibHeader(4, -4);
    HBITMAP bitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, nullptr, nullptr, 0);
    SelectObject(dc, bitmap);
    // The bitmap was never selected out, so DeleteDC is what has to release it.
    EXPECT_TRUE(DeleteDC(dc));
    HDC next = CreateCompatibleDC(nullptr);
    HGDIOBJ initial = SelectObject(next, bitmap);
    // A bitmap still counted as selected elsewhere would give null here, so a handle proves the
    // release.
    EXPECT_NE(initial, nullptr);
    SelectObject(next, initial);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteDC(next));
}

TEST(MemoryDcs, WrongCallsGetThePlatformsFailureValue) {
    HDC bad = reinterpret_cast<HDC>(std::uintptr_t{0x5678});
    gdi_test::Canvas target(4, 4);
    HDC deleted = CreateCompatibleDC(nullptr);
    // This handle was valid once. DibCanvas sets up another DC right after, so the cases below
    // also need the old value not to be given to the new one.
    DeleteDC(deleted);
    DibCanvas canvas(4, 4);
    ASSERT_TRUE(canvas.ready());
    HDC dc = canvas.dc();
    struct Case {
        const char* name;
        // The failure value depends on the call: 0 for map modes, whose valid values start at 1,
        // but GDI_ERROR for alignments, where 0 is valid.
        std::function<bool()> failed;
    };
    // Alignments are checked by field and not by bit: 4 is part of TA_CENTER (6) and 16 part of
    // TA_BASELINE (24), but neither is an alignment by itself.
    const Case cases[] = {
        {"CreateCompatibleDC", [&] { return CreateCompatibleDC(bad) == nullptr; }},
        {"DeleteDC", [&] { return !DeleteDC(bad); }},
        {"DeleteDC", [&] { return !DeleteDC(deleted); }},
        {"DeleteDC", [&] { return !DeleteDC(target.dc()); }},
        {"SelectObject", [&] { return SelectObject(deleted, canvas.bitmap()) == nullptr; }},
        {"SetMapMode", [&] { return SetMapMode(bad, MM_TEXT) == 0; }},
        {"SetMapMode", [&] { return SetMapMode(dc, MM_LOMETRIC) == 0; }},
        {"SetMapMode", [&] { return SetMapMode(dc, 42) == 0; }},
        {"GetMapMode", [&] { return GetMapMode(bad) == 0; }},
        {"SetTextAlign", [&] { return SetTextAlign(bad, TA_LEFT) == GDI_ERROR; }},
        {"SetTextAlign", [&] { return SetTextAlign(dc, TA_UPDATECP) == GDI_ERROR; }},
        {"SetTextAlign", [&] { return SetTextAlign(dc, 4) == GDI_ERROR; }},
        {"SetTextAlign", [&] { return SetTextAlign(dc, 16) == GDI_ERROR; }},
        {"SetTextAlign", [&] { return SetTextAlign(dc, 0x100) == GDI_ERROR; }},
        {"GetTextAlign", [&] { return GetTextAlign(bad) == GDI_ERROR; }},
        {"GetDeviceCaps", [&] { return GetDeviceCaps(deleted, LOGPIXELSY) == 0; }},
    };
    for (const Case& c : cases) {
        gdi_test::DebugCapture capture;
        EXPECT_TRUE(c.failed()) << c.name;
        // One call, one line: a function that reports through another one would write two and fail
        // here.
        ASSERT_EQ(capture.lines.size(), 1u) << c.name;
        EXPECT_EQ(capture.lines[0].rfind(c.name, 0), 0u) << capture.lines[0];
    }
    // None of it disturbed the DC.
    EXPECT_EQ(GetMapMode(dc), MM_TEXT);
    // Still the defaults, so the refused modes and alignments were not stored on the way to the
    // failure.
    EXPECT_EQ(GetTextAlign(dc), static_cast<UINT>(TA_TOP | TA_LEFT));
    // A target DC is not a memory DC: DeleteDC left it working.
    EXPECT_EQ(GetDeviceCaps(target.dc(), HORZRES), 4);
}
