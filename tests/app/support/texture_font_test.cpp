// The texture font on a recording device, its glyph sheet drawn by our GDI:
// sheet sizes, glyph placement and coverage, the two state blocks, the
// vertices and batches DrawText emits, the lifecycle's releases, and the
// failure paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "recording_device.h"
#include "support/texture_font.h"

using font_test::RecordedDraw;
using font_test::RecordingDevice;
using font_test::Setting;

namespace {

// The scene's font: Arial, 12 points, bold (a 16-pixel em at 96 dpi).
constexpr DWORD kScenePoints = 12;

constexpr D3DRENDERSTATETYPE kIndexedVertexBlendEnable = D3DRS_INDEXEDVERTEXBLENDENABLE;

// A GDI font measured independently of the texture font.
class GdiFont {
public:
    // A negative height asks GDI for that em size, while a positive one would mean the cell
    // height. The face, weight and antialiased quality must match the font under test, or the
    // measured widths and grey levels would differ for reasons unrelated to it.
    GdiFont(int height, bool bold) {
        dc_ = CreateCompatibleDC(nullptr);
        font_ = CreateFontA(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, "Arial");
        // The object selected before is kept because GDI does not allow a font to be deleted while
        // a device context still has it selected.
        old_ = SelectObject(dc_, font_);
    }
    // The order matters: the font is first selected out, then deleted, and the device context goes
    // last.
    ~GdiFont() {
        SelectObject(dc_, old_);
        DeleteObject(font_);
        DeleteDC(dc_);
    }
    // A copy would hold the same handles and delete them a second time.
    GdiFont(const GdiFont&) = delete;
    GdiFont& operator=(const GdiFont&) = delete;

    HDC dc() const { return dc_; }
    // Gives the advance width of the text and the height of the character cell. It uses EXPECT
    // because an ASSERT macro cannot return from a function with a result; on failure the caller
    // goes on with whatever size holds, initially zero.
    SIZE extent(const char* text) const {
        SIZE size{};
        EXPECT_TRUE(GetTextExtentPoint32A(dc_, text, static_cast<int>(std::strlen(text)), &size));
        return size;
    }
    SIZE extent(char c) const {
        char text[2] = {c, 0};
        return extent(text);
    }

private:
    HDC dc_ = nullptr;
    HFONT font_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

// MulDiv(12, 96, 72) = 16, so the result is -16, an em height. The 96 is fixed, so the tests do
// not depend on the screen's own resolution.
int sceneFontHeight() { return -MulDiv(kScenePoints, 96, 72); }

// Turns the draw's raw bytes back into vertices, 336 bytes giving 336 / 28 = 12. Copying avoids
// reading a byte array through a pointer of another type.
std::vector<TextVertex> verticesOf(const RecordedDraw& draw) {
    std::vector<TextVertex> vertices(draw.vertices.size() / sizeof(TextVertex));
    std::memcpy(vertices.data(), draw.vertices.data(), vertices.size() * sizeof(TextVertex));
    return vertices;
}

// Joins the draws in order, so a comparison looks at what was drawn and not at where the batches
// were split.
std::vector<TextVertex> allVertices(const RecordingDevice& device) {
    std::vector<TextVertex> all;
    for (const RecordedDraw& draw : device.draws) {
        std::vector<TextVertex> v = verticesOf(draw);
        all.insert(all.end(), v.begin(), v.end());
    }
    return all;
}

void expectSameVertices(const std::vector<TextVertex>& actual, const std::vector<TextVertex>& expected,
                        const std::string& what) {
    // A size mismatch must end the helper here, as the loop indexes both vectors by the length of
    // the first. It leaves this helper only; the calling test carries on.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_FLOAT_EQ(actual[i].vScreenPos.x, expected[i].vScreenPos.x) << what << " vertex " << i;
        EXPECT_FLOAT_EQ(actual[i].vScreenPos.y, expected[i].vScreenPos.y) << what << " vertex " << i;
        EXPECT_FLOAT_EQ(actual[i].vScreenPos.z, expected[i].vScreenPos.z) << what << " vertex " << i;
        EXPECT_FLOAT_EQ(actual[i].vScreenPos.w, expected[i].vScreenPos.w) << what << " vertex " << i;
        EXPECT_EQ(actual[i].dwDiffuse, expected[i].dwDiffuse) << what << " vertex " << i;
        EXPECT_FLOAT_EQ(actual[i].fTexU, expected[i].fTexU) << what << " vertex " << i;
        EXPECT_FLOAT_EQ(actual[i].fTexV, expected[i].fTexV) << what << " vertex " << i;
    }
}

// The six corners of a character's quad as the font's algorithm places them:
// pen at (sx, sy) after the margin was taken off, size w x h.
std::vector<TextVertex> quadAt(const CTextureFont& font, char c, float sx, float sy, DWORD color) {
    // Holds left, top, right and bottom as fractions of the sheet. The table starts at the space,
    // so c has to be a printable character from 32 to 126.
    const float* e = font.fGlyphCoords[c - 32];
    // The fraction times the sheet width gives texels, and dividing by the scale gives screen
    // pixels: a glyph 40 texels wide on a sheet of scale 0.5 is drawn 80 pixels wide.
    float w = (e[2] - e[0]) * font.dwSheetWidth / font.fSheetScale;
    float h = (e[3] - e[1]) * font.dwSheetHeight / font.fSheetScale;
    // The half pixel is taken off because Direct3D 9 puts pixel centres at whole coordinates.
    // Without it texels would not line up with pixels.
    auto at = [&](float x, float y, float u, float v) {
        return MakeTextVertex(D3DXVECTOR4(x - 0.5f, y - 0.5f, 0.9f, 1.0f), color, u, v);
    };
    // Two triangles: bottom left, top left, bottom right, then top right, bottom right, top left.
    // Both run clockwise on screen, so they survive the D3DCULL_CCW setting. Tests use index 1 as
    // the top-left corner.
    return {at(sx, sy + h, e[0], e[3]), at(sx, sy, e[0], e[1]),         at(sx + w, sy + h, e[2], e[3]),
            at(sx + w, sy, e[2], e[1]), at(sx + w, sy + h, e[2], e[3]), at(sx, sy, e[0], e[1])};
}

// A font on a device, brought up to drawing. The device outlives the font.
struct Rig {
    explicit Rig(DWORD points = kScenePoints, DWORD style = FONTSTYLE_BOLD) : font("Arial", points, style) {}
    // The second step runs only if the first succeeded. Tests that need limits or failures set
    // them on device before calling this.
    bool ready() { return font.CreateDeviceResources(&device) == S_OK && font.RestoreDeviceResources() == S_OK; }

    // Must stay declared before font. Members are destroyed in reverse order, so the font's
    // destructor still finds the device when it releases what it holds.
    RecordingDevice device;
    CTextureFont font;
};

// The settings both state blocks record, in order.
std::vector<Setting> textStates(const CTextureFont& font, BOOL depthTest) {
    auto rs = [](D3DRENDERSTATETYPE type, DWORD value) { return Setting{Setting::Render, 0, DWORD(type), value}; };
    auto tss = [](DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
        return Setting{Setting::Stage, stage, DWORD(type), value};
    };
    auto samp = [](D3DSAMPLERSTATETYPE type, DWORD value) { return Setting{Setting::Sampler, 0, DWORD(type), value}; };
    // Converted to the base type first, because SetTexture receives its argument as that type and
    // the recorded address comes from there.
    IDirect3DBaseTexture9* sheet = font.pGlyphTexture;
    // The order is part of what is tested, since a block's list is compared index by index. The
    // depth setting is the one state that varies with the font's style; the texture entry varies
    // with the sheet.
    return {
        {Setting::Texture, 0, 0, reinterpret_cast<std::uintptr_t>(sheet)},
        rs(D3DRS_ZENABLE, depthTest),
        rs(D3DRS_ALPHABLENDENABLE, TRUE),
        rs(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA),
        rs(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA),
        rs(D3DRS_ALPHATESTENABLE, TRUE),
        rs(D3DRS_ALPHAREF, 0x08),
        rs(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL),
        rs(D3DRS_FILLMODE, D3DFILL_SOLID),
        rs(D3DRS_CULLMODE, D3DCULL_CCW),
        rs(D3DRS_STENCILENABLE, FALSE),
        rs(D3DRS_CLIPPING, TRUE),
        rs(D3DRS_CLIPPLANEENABLE, FALSE),
        rs(D3DRS_VERTEXBLEND, 0),
        rs(kIndexedVertexBlendEnable, FALSE),
        rs(D3DRS_FOGENABLE, FALSE),
        rs(D3DRS_COLORWRITEENABLE, 0x0F),
        tss(0, D3DTSS_COLOROP, D3DTOP_MODULATE),
        tss(0, D3DTSS_COLORARG1, D3DTA_TEXTURE),
        tss(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE),
        tss(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE),
        tss(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE),
        tss(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE),
        tss(0, D3DTSS_TEXCOORDINDEX, 0),
        tss(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE),
        tss(1, D3DTSS_COLOROP, D3DTOP_DISABLE),
        tss(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE),
        samp(D3DSAMP_MINFILTER, D3DTEXF_POINT),
        samp(D3DSAMP_MAGFILTER, D3DTEXF_POINT),
        samp(D3DSAMP_MIPFILTER, D3DTEXF_NONE),
    };
}

// A character makes two triangles, so 100 here stands for a batch of 50 drawn characters.
std::vector<UINT> triangleCounts(const RecordingDevice& device) {
    std::vector<UINT> counts;
    for (const RecordedDraw& draw : device.draws) counts.push_back(draw.primitiveCount);
    return counts;
}

int countCalls(const RecordingDevice& device, const std::string& prefix) {
    int n = 0;
    // rfind with position 0 can match only at the start of the string, so this is a prefix test.
    // "buffer.Lock" therefore matches "buffer.Lock(0,0,0x2000)" but not "buffer.Unlock".
    for (const std::string& call : device.calls) n += call.rfind(prefix, 0) == 0;
    return n;
}

// Entry c - 32 in texels: left, top, right, bottom.
struct TexelRect {
    long left, top, right, bottom;
};
// Multiplies the stored fractions back to whole texels. Rounding, not truncating, keeps a tiny
// float error from moving an edge by one texel.
TexelRect texelRect(const CTextureFont& font, int c) {
    const float* e = font.fGlyphCoords[c - 32];
    return {std::lround(e[0] * font.dwSheetWidth), std::lround(e[1] * font.dwSheetHeight),
            std::lround(e[2] * font.dwSheetWidth), std::lround(e[3] * font.dwSheetHeight)};
}

}  // namespace

TEST(TextVertexLayout, TwentyEightBytesInFvfOrder) {
    // Four floats of position, a four-byte colour and two floats of texture coordinates: 16 + 4 +
    // 8 = 28. Padding would break the stride given to SetStreamSource.
    static_assert(sizeof(TextVertex) == 28);
    // The sum of D3DFVF_XYZRHW (0x004), D3DFVF_DIFFUSE (0x040) and D3DFVF_TEX1 (0x100). This
    // format fixes the order in which the device reads the fields.
    EXPECT_EQ(TEXTVERTEX_FVF, 0x144u);
    TextVertex v = MakeTextVertex(D3DXVECTOR4(1.5f, 2.5f, 0.9f, 1.0f), 0x80FF0000, 0.25f, 0.75f);
    float raw[7];
    std::memcpy(raw, &v, sizeof(raw));
    EXPECT_EQ(raw[0], 1.5f);
    EXPECT_EQ(raw[1], 2.5f);
    EXPECT_EQ(raw[2], 0.9f);
    EXPECT_EQ(raw[3], 1.0f);
    DWORD color;
    // Slot 4 holds colour bits and not a number, so they are copied out unchanged; a conversion
    // from float would give another value.
    std::memcpy(&color, &raw[4], 4);
    EXPECT_EQ(color, 0x80FF0000u);
    EXPECT_EQ(raw[5], 0.25f);
    EXPECT_EQ(raw[6], 0.75f);
}

TEST(TextureFontConstruction, KeepsAtMost79CharactersOfTheFace) {
    std::string longName(100, 'x');
    CTextureFont font(longName.c_str(), 9, FONTSTYLE_ITALIC);
    // The name is cut from 100 to 79 characters, and strlen finding 79 also shows that the cut
    // name is still terminated.
    EXPECT_EQ(std::strlen(font.strFaceName), 79u);
    EXPECT_EQ(font.dwPointSize, 9u);
    EXPECT_EQ(font.dwStyleFlags, static_cast<DWORD>(FONTSTYLE_ITALIC));
    EXPECT_EQ(font.dwGlyphMargin, 0u);
    // The pointers must start as null: this font is destroyed without ever having had a device,
    // and later tests read null as "not made".
    EXPECT_EQ(font.pDevice, nullptr);
    EXPECT_EQ(font.pGlyphTexture, nullptr);
    EXPECT_EQ(font.pQuadBuffer, nullptr);
    EXPECT_EQ(font.pSavedState, nullptr);
    EXPECT_EQ(font.pTextState, nullptr);
}

TEST(GlyphSheet, SizeFollowsThePointSizeAndTheDevicesWidthLimit) {
    struct Case {
        DWORD points;
        DWORD maxWidth;
        DWORD maxHeight;
        UINT sheet;
        float scale;
    };
    // Both sides of each size step are covered: 15 and 16 points, 30 and 31, 60 and 61. When the
    // width limit is smaller than the wanted sheet, the scale is their quotient: 61 points wants
    // 2048, so a limit of 1024 gives 0.5; 40 points wants 1024, so 256 gives 0.25.
    const Case cases[] = {
        {15, 4096, 4096, 256, 1.0f},
        {16, 4096, 4096, 512, 1.0f},
        {30, 4096, 4096, 512, 1.0f},
        {31, 4096, 4096, 1024, 1.0f},
        {60, 4096, 4096, 1024, 1.0f},
        {61, 4096, 4096, 2048, 1.0f},
        {61, 1024, 4096, 1024, 0.5f},
        {40, 256, 4096, 256, 0.25f},
        // Only the width limit is consulted.
        {16, 4096, 16, 512, 1.0f},
    };
    for (const Case& c : cases) {
        // A fresh device per case keeps the list of requests at one entry, so index 0 is this
        // case's sheet.
        RecordingDevice device;
        device.caps.MaxTextureWidth = c.maxWidth;
        device.caps.MaxTextureHeight = c.maxHeight;
        CTextureFont font("Arial", c.points, FONTSTYLE_BOLD);
        ASSERT_EQ(font.CreateDeviceResources(&device), S_OK) << c.points;
        ASSERT_EQ(device.textureRequests.size(), 1u);
        const auto& request = device.textureRequests[0];
        EXPECT_EQ(request.width, c.sheet) << c.points;
        EXPECT_EQ(request.height, c.sheet) << c.points;
        EXPECT_EQ(request.levels, 1u);
        EXPECT_EQ(request.usage, 0u);
        EXPECT_EQ(request.format, D3DFMT_A4R4G4B4);
        EXPECT_EQ(request.pool, D3DPOOL_MANAGED);
        EXPECT_EQ(font.dwSheetWidth, c.sheet);
        EXPECT_EQ(font.dwSheetHeight, c.sheet);
        // Exact comparison is fine because these scales are powers of two and have no rounding
        // error.
        EXPECT_EQ(font.fSheetScale, c.scale) << c.points;
        EXPECT_EQ(font.pDevice, &device);
        // The message after << is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(device.misuse.empty()) << device.misuse.front();
    }
}

TEST(GlyphSheet, AShrunkSheetRasterisesTheFontSmallerInProportion) {
    // 61 points at 96 dpi is an 81-pixel em; at half scale, MulDiv(61, 48, 72) = 41.
    struct Case {
        DWORD maxWidth;
        int emPixels;
    };
    // MulDiv rounds to nearest: 61 * 96 / 72 is 81.33 and gives 81, while 61 * 48 / 72 is 40.67
    // and gives 41. The smaller em is thus not exactly half, and doubling it would not give back
    // 81.
    const Case cases[] = {{4096, 81}, {1024, 41}};
    for (const Case& c : cases) {
        RecordingDevice device;
        device.caps.MaxTextureWidth = c.maxWidth;
        CTextureFont font("Arial", 61, FONTSTYLE_BOLD);
        ASSERT_EQ(font.CreateDeviceResources(&device), S_OK);
        GdiFont reference(-c.emPixels, true);
        SIZE space = reference.extent(' ');
        TexelRect rect = texelRect(font, ' ');
        EXPECT_EQ(rect.bottom - rect.top, space.cy) << c.maxWidth;
        // The margin is added on the left and on the right of a glyph but not above or below it,
        // which is why the height is compared without one.
        EXPECT_EQ(rect.right - rect.left, space.cx + 2 * static_cast<long>(font.dwGlyphMargin)) << c.maxWidth;
    }
}

TEST(GlyphSheet, GlyphsAreMeasuredAndPlacedInRowsWithMargins) {
    Rig rig;
    ASSERT_EQ(rig.font.CreateDeviceResources(&rig.device), S_OK);
    const CTextureFont& font = rig.font;
    GdiFont reference(sceneFontHeight(), true);
    SIZE space = reference.extent(' ');
    // A zero height would make the margin zero as well, and the placement checks below would then
    // prove very little.
    ASSERT_GT(space.cy, 0);
    // The factor is the float 0.3f widened to double, slightly above 0.3, and this matters at
    // round sizes: a 20-pixel cell gives 6.0000002, so ceil yields 7 where a double 0.3 would
    // yield 6.
    const long margin = static_cast<long>(std::ceil(space.cy * static_cast<double>(0.3f)));
    EXPECT_EQ(static_cast<long>(font.dwGlyphMargin), margin);

    int rows = 1;
    TexelRect previous = texelRect(font, 32);
    EXPECT_EQ(previous.left, 0);
    EXPECT_EQ(previous.top, 0);
    // Covers codes 32 to 126, 95 glyphs in table entries 0 to 94.
    for (int c = 32; c < 127; ++c) {
        SIZE size = reference.extent(static_cast<char>(c));
        TexelRect rect = texelRect(font, c);
        // The table's rectangle includes both margins, so the font has to take two margins off
        // again to get the pen's advance.
        EXPECT_EQ(rect.right - rect.left, size.cx + 2 * margin) << "code " << c;
        EXPECT_EQ(rect.bottom - rect.top, size.cy) << "code " << c;
        EXPECT_LE(rect.right, static_cast<long>(font.dwSheetWidth)) << "code " << c;
        if (c == 32) continue;
        // An equal top edge means the same row. The other case has to be a row change, and each
        // branch checks the exact position that follows from the previous glyph.
        if (rect.top == previous.top) {
            // Side by side: each glyph's left margin starts where the previous one's right margin ends.
            EXPECT_EQ(rect.left, previous.right) << "code " << c;
        } else {
            // It did not fit in the rest of the row: the next row starts size.cy + 1 lower.
            ++rows;
            EXPECT_EQ(rect.top, previous.top + size.cy + 1) << "code " << c;
            EXPECT_EQ(rect.left, 0) << "code " << c;
            // Shows that the wrap was needed: had this glyph been placed after the previous one,
            // it would have passed the sheet's right edge.
            EXPECT_GT(previous.right + (size.cx + 2 * margin), static_cast<long>(font.dwSheetWidth)) << "code " << c;
        }
        previous = rect;
    }
    // If everything fitted in one row, the branch for a new row would never have been exercised.
    EXPECT_GT(rows, 1);
    // Code 127 has no glyph: its entry is never written.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(font.fGlyphCoords[95][i], 0.0f);
}

TEST(GlyphSheet, TexelsHoldCoverageOnlyInsideGlyphRectangles) {
    Rig rig;
    ASSERT_EQ(rig.font.CreateDeviceResources(&rig.device), S_OK);
    const CTextureFont& font = rig.font;
    const font_test::RecordingTexture* sheet = rig.device.lastTexture;
    ASSERT_NE(sheet, nullptr);
    // The sheet is to be filled under one lock that is closed again, and managed textures need
    // that unlock for the contents to reach the card.
    EXPECT_EQ(sheet->lockCount, 1);
    EXPECT_FALSE(sheet->locked);
    ASSERT_EQ(sheet, static_cast<IDirect3DTexture9*>(font.pGlyphTexture));

    std::vector<TexelRect> rects;
    for (int c = 32; c < 127; ++c) rects.push_back(texelRect(font, c));
    // A glyph's slot: its rectangle and the one-texel gap below it before the
    // next row (a glyph such as '|' may reach a little below its cell).
    auto insideAGlyph = [&](long x, long y) {
        // The right edge is exclusive, as it is the next glyph's left edge. The bottom is
        // inclusive to take in the gap row: for top 0 and bottom 18 the rows 0 to 18 count.
        for (const TexelRect& r : rects)
            if (x >= r.left && x < r.right && y >= r.top && y <= r.bottom) return true;
        return false;
    };
    long covered = 0;
    for (UINT y = 0; y < font.dwSheetHeight; ++y) {
        for (UINT x = 0; x < font.dwSheetWidth; ++x) {
            std::uint16_t t = sheet->texel(x, y);
            // Zero means no coverage. Such a texel is allowed anywhere on the sheet, so the checks
            // below concern inked ones.
            if (t == 0) continue;
            // A covered texel is white with the coverage in its top four bits.
            ASSERT_EQ(t & 0x0FFF, 0x0FFF) << x << "," << y;
            ASSERT_TRUE(insideAGlyph(x, y)) << x << "," << y;
            ++covered;
        }
        // The bytes between rows (the pitch is wider than a row) are not touched.
        const std::uint8_t* pad = sheet->storage.data() + y * sheet->pitch + font.dwSheetWidth * 2;
        // A row's texels take two bytes each, so the padding is the pitch less twice the width.
        // The cast keeps the subtraction signed; 0xAB is the value that untouched padding is
        // expected to hold.
        for (INT i = 0; i < sheet->pitch - static_cast<INT>(font.dwSheetWidth * 2); ++i)
            ASSERT_EQ(pad[i], 0xAB) << "row " << y;
    }
    // Without a lower bound a completely blank sheet would pass the loop above, since it skips all
    // zero texels.
    EXPECT_GT(covered, 500);
    // A space covers nothing.
    TexelRect space = rects[0];
    for (long y = space.top; y < space.bottom; ++y)
        for (long x = space.left; x < space.right; ++x) EXPECT_EQ(sheet->texel(x, y), 0) << x << "," << y;
}

TEST(GlyphSheet, EachGlyphsTexelsAreItsGdiCoverage) {
    Rig rig;
    ASSERT_EQ(rig.font.CreateDeviceResources(&rig.device), S_OK);
    const CTextureFont& font = rig.font;
    const font_test::RecordingTexture* sheet = rig.device.lastTexture;
    ASSERT_NE(sheet, nullptr);
    const long margin = static_cast<long>(font.dwGlyphMargin);
    // The four cover different shapes and places: 'g' reaches below the baseline, '@' is wide, and
    // '~' is the last glyph put on the sheet.
    for (char c : {'A', 'g', '@', '~'}) {
        TexelRect r = texelRect(font, c);
        const long width = r.right - r.left;
        const long height = r.bottom - r.top;
        // The glyph drawn alone, white on black, one margin in from the left.
        GdiFont reference(sceneFontHeight(), true);
        // At 32 bits per pixel a row has no padding, so a pixel is simply at y * width + x. The
        // negative height makes the bitmap top-down, with row 0 at the top as in the texture; a
        // positive one would flip the comparison.
        BITMAPINFO bmi{};
        bmi.bmiHeader = {sizeof(BITMAPINFOHEADER),
                         static_cast<LONG>(width),
                         -static_cast<LONG>(height),
                         1,
                         32,
                         BI_RGB,
                         0,
                         0,
                         0,
                         0,
                         0};
        void* bits = nullptr;
        // The bitmap owns the memory that bits points to, so the pixels may be read only until
        // DeleteObject.
        HBITMAP bitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(bitmap, nullptr);
        HGDIOBJ old = SelectObject(reference.dc(), bitmap);
        SetTextColor(reference.dc(), RGB(255, 255, 255));
        SetBkColor(reference.dc(), RGB(0, 0, 0));
        char text[2] = {c, 0};
        // The character starts one margin in, as on the sheet, so that a part of a glyph that
        // leans left of its origin falls inside the rectangle and is compared as well.
        ASSERT_TRUE(ExtTextOutA(reference.dc(), margin, 0, ETO_OPAQUE, nullptr, text, 1, nullptr));
        const auto* pixels = static_cast<const std::uint32_t*>(bits);
        int inked = 0;
        for (long y = 0; y < height; ++y)
            for (long x = 0; x < width; ++x) {
                // White on black with grey antialiasing makes the three colour bytes equal, so the
                // lowest one serves as coverage. The shift keeps four bits: 255 becomes 15, 130
                // becomes 8, and anything below 16 becomes 0.
                unsigned a = (pixels[y * width + x] & 0xFF) >> 4;
                // Coverage 15 is stored as 0xFFFF and 8 as 0x8FFF. Zero coverage is stored as 0
                // and not as 0x0FFF, so an empty texel has no colour either.
                std::uint16_t expected = a ? static_cast<std::uint16_t>(a << 12 | 0x0FFF) : 0;
                ASSERT_EQ(sheet->texel(r.left + x, r.top + y), expected) << c << " at " << x << "," << y;
                inked += a > 0;
            }
        // Guards against two blank images agreeing with each other.
        EXPECT_GT(inked, 10) << c;
        // The bitmap is selected out first, because GDI will not delete one that a device context
        // still holds.
        SelectObject(reference.dc(), old);
        DeleteObject(bitmap);
    }
}

TEST(TextStates, BothBlocksRecordTheTextSettingsInOrder) {
    struct Case {
        DWORD style;
        BOOL depthTest;
    };
    // Bold and plain fonts expect the same list, which shows that the depth flag alone among these
    // styles reaches the states.
    const Case cases[] = {{FONTSTYLE_BOLD, FALSE}, {FONTSTYLE_BOLD | FONTSTYLE_DEPTHTEST, TRUE}, {0, FALSE}};
    for (const Case& c : cases) {
        Rig rig(kScenePoints, c.style);
        ASSERT_EQ(rig.font.CreateDeviceResources(&rig.device), S_OK);
        // Drops the calls made while creating the sheet, so the comparison below sees those of the
        // restore alone.
        rig.device.calls.clear();
        ASSERT_EQ(rig.font.RestoreDeviceResources(), S_OK);
        // The same settings are recorded twice, into two blocks. They have to cover the same
        // states: whatever the text block changes, the saved block must be able to put back.
        const std::vector<std::string> expectedCalls = {"CreateVertexBuffer", "BeginStateBlock", "EndStateBlock",
                                                        "BeginStateBlock", "EndStateBlock"};
        EXPECT_EQ(rig.device.calls, expectedCalls);
        ASSERT_EQ(rig.device.bufferRequests.size(), 1u);
        const auto& buffer = rig.device.bufferRequests[0];
        // A full batch of 50 characters needs 50 * 6 * 28 = 8400 bytes, which fits in this length.
        EXPECT_EQ(buffer.length, 9600u);
        // D3DUSAGE_DYNAMIC is what permits the discarding lock used while drawing. It rules out
        // the managed pool, so the buffer has to be released before a device reset.
        EXPECT_EQ(buffer.usage, static_cast<DWORD>(D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC));
        EXPECT_EQ(buffer.fvf, 0u);
        EXPECT_EQ(buffer.pool, D3DPOOL_DEFAULT);

        // The downcast is valid because the blocks on this device come from its own EndStateBlock,
        // and it gives access to the recorded list.
        auto* saved = static_cast<font_test::RecordingStateBlock*>(rig.font.pSavedState);
        auto* text = static_cast<font_test::RecordingStateBlock*>(rig.font.pTextState);
        ASSERT_NE(saved, nullptr);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(saved->number, 0);
        EXPECT_EQ(text->number, 1);
        std::vector<Setting> expected = textStates(rig.font, c.depthTest);
        for (const auto* block : {saved, text}) {
            ASSERT_EQ(block->recorded.size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i)
                EXPECT_EQ(block->recorded[i], expected[i])
                    << "block " << block->number << " setting " << i << ": " << describe(block->recorded[i]);
        }
        // Recording sets nothing on the device.
        EXPECT_TRUE(rig.device.current.empty());
    }
}

TEST(TextDrawing, TwoCharactersMakeTwoQuadsUnderTheTextStates) {
    Rig rig;
    ASSERT_TRUE(rig.ready());
    rig.device.calls.clear();
    const DWORD color = 0x80FFC020;
    ASSERT_EQ(rig.font.DrawText(10.0f, 20.0f, color, "Ab", 0), S_OK);

    // Capture has to come before block 1 is applied, or the text's own values would be saved as
    // the caller's. 0x2000 is D3DLOCK_DISCARD, which hands out fresh memory while the card may
    // still read the old. DrawPrimitive(4,0,4) is a triangle list from vertex 0 with 4 triangles,
    // two per character.
    const std::vector<std::string> expectedCalls = {"block0.Capture",
                                                    "block1.Apply",
                                                    "SetFVF(0x144)",
                                                    "SetPixelShader(null)",
                                                    "SetStreamSource(0,buffer,0,28)",
                                                    "buffer.Lock(0,0,0x2000)",
                                                    "buffer.Unlock",
                                                    "DrawPrimitive(4,0,4)",
                                                    "block0.Apply"};
    EXPECT_EQ(rig.device.calls, expectedCalls);
    EXPECT_TRUE(rig.device.misuse.empty()) << rig.device.misuse.front();
    ASSERT_EQ(rig.device.draws.size(), 1u);
    const RecordedDraw& draw = rig.device.draws[0];
    EXPECT_EQ(draw.fvf, static_cast<DWORD>(TEXTVERTEX_FVF));
    EXPECT_EQ(draw.stride, 28u);
    // The draw carries the states as they were at that moment. at() throws when a setting was
    // never made, which also fails the test.
    EXPECT_EQ(draw.states.at({Setting::Render, 0, D3DRS_ALPHABLENDENABLE}), static_cast<std::uintptr_t>(TRUE));
    EXPECT_EQ(draw.states.at({Setting::Sampler, 0, D3DSAMP_MINFILTER}), static_cast<std::uintptr_t>(D3DTEXF_POINT));
    EXPECT_EQ(draw.states.at({Setting::Texture, 0, 0}),
              reinterpret_cast<std::uintptr_t>(static_cast<IDirect3DBaseTexture9*>(rig.font.pGlyphTexture)));

    // By hand: the pen starts one margin left of x; at scale 1 a glyph's quad is
    // its measured width plus two margins, and the pen moves by the measured width.
    GdiFont reference(sceneFontHeight(), true);
    const float margin = static_cast<float>(rig.font.dwGlyphMargin);
    const SIZE a = reference.extent('A');
    const SIZE b = reference.extent('b');
    std::vector<TextVertex> vertices = verticesOf(draw);
    ASSERT_EQ(vertices.size(), 12u);
    const float top = 20.0f - 0.5f;
    const float bottom = 20.0f + a.cy - 0.5f;
    const float aLeft = 10.0f - margin - 0.5f;
    const float aRight = aLeft + a.cx + 2 * margin;
    // The pen advances by the bare width while a quad is two margins wider, so neighbouring quads
    // overlap by two margins: with a margin of 6 and an 'A' 12 wide, its quad is 24 wide but 'b'
    // starts 12 further on.
    const float bLeft = aLeft + a.cx;
    const float bRight = bLeft + b.cx + 2 * margin;
    const float xs[] = {aLeft, aLeft, aRight, aRight, aRight, aLeft, bLeft, bLeft, bRight, bRight, bRight, bLeft};
    const float ys[] = {bottom, top, bottom, top, bottom, top, bottom, top, bottom, top, bottom, top};
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_FLOAT_EQ(vertices[i].vScreenPos.x, xs[i]) << i;
        EXPECT_FLOAT_EQ(vertices[i].vScreenPos.y, ys[i]) << i;
        EXPECT_FLOAT_EQ(vertices[i].vScreenPos.z, 0.9f) << i;
        EXPECT_FLOAT_EQ(vertices[i].vScreenPos.w, 1.0f) << i;
        EXPECT_EQ(vertices[i].dwDiffuse, color) << i;
    }
    // Each corner takes the same corner of the glyph's rectangle on the sheet.
    std::vector<TextVertex> expected = quadAt(rig.font, 'A', 10.0f - margin, 20.0f, color);
    // Repeats the geometry through quadAt, this time with texture coordinates. The hand-made
    // positions above also confirm quadAt itself, which later tests use for their expected values.
    std::vector<TextVertex> second = quadAt(rig.font, 'b', 10.0f - margin + a.cx, 20.0f, color);
    expected.insert(expected.end(), second.begin(), second.end());
    expectSameVertices(vertices, expected, "Ab");
}

TEST(TextDrawing, BatchesOfFiftyCharactersAndNoneForSpaces) {
    struct Case {
        std::string text;
        std::vector<UINT> triangles;
        int locks;
    };
    // The buffer is locked once at the start and again after each full batch. Fifty characters
    // therefore take two locks, the second closed with nothing in it, while 51 also take two and
    // draw the last character from the second. Spaces move the pen but add no vertices: 30 + 10
    // spaces + 21 counts as 51.
    const Case cases[] = {
        {"", {}, 1},
        {"     ", {}, 1},
        {"A A", {4}, 1},
        {std::string(50, 'A'), {100}, 2},
        {std::string(51, 'A'), {100, 2}, 2},
        {std::string(100, 'A'), {100, 100}, 3},
        {std::string(30, 'A') + std::string(10, ' ') + std::string(21, 'A'), {100, 2}, 2},
    };
    for (const Case& c : cases) {
        Rig rig;
        ASSERT_TRUE(rig.ready());
        rig.device.calls.clear();
        ASSERT_EQ(rig.font.DrawText(2.0f, 2.0f, 0xFFFFFF00, c.text.c_str(), 0), S_OK);
        EXPECT_EQ(triangleCounts(rig.device), c.triangles) << '"' << c.text << '"';
        EXPECT_EQ(countCalls(rig.device, "buffer.Lock"), c.locks) << '"' << c.text << '"';
        // Locks and unlocks must balance even when nothing is drawn, as in the empty string's
        // case.
        EXPECT_EQ(countCalls(rig.device, "buffer.Unlock"), c.locks) << '"' << c.text << '"';
        EXPECT_TRUE(rig.device.misuse.empty()) << rig.device.misuse.front();
        EXPECT_EQ(rig.device.calls.back(), "block0.Apply") << '"' << c.text << '"';
        // Each batch writes the buffer from its beginning again, which goes with a lock that
        // discards the old contents.
        for (const RecordedDraw& draw : rig.device.draws) EXPECT_EQ(draw.startVertex, 0u);
    }
}

TEST(TextDrawing, PenRulesForNewlinesControlBytesAndHighBytes) {
    struct Case {
        const char* text;
        const char* sameAs;
    };
    // Apart from the newline, bytes outside 32 to 126 neither draw nor move the pen, so both
    // strings must give identical vertices. The literals are split because a hex escape takes in
    // all hex digits that follow: "\xC0B" would be read as one escape.
    const Case cases[] = {
        {"A\tB", "AB"},
        {"A\rB", "AB"},
        {"A\xC0"
         "B",
         "AB"},
        {"\x80"
         "AB",
         "AB"},
        {"A\x7F"
         "B",
         "AB"},
        {"A\x01\x1F B", "A B"},
    };
    for (const Case& c : cases) {
        Rig rig;
        ASSERT_TRUE(rig.ready());
        ASSERT_EQ(rig.font.DrawText(5.0f, 7.0f, 0xFFFFFFFF, c.text, 0), S_OK);
        std::vector<TextVertex> drawn = allVertices(rig.device);
        // Cleared so that the second call's vertices are not appended to the first one's.
        rig.device.draws.clear();
        ASSERT_EQ(rig.font.DrawText(5.0f, 7.0f, 0xFFFFFFFF, c.sameAs, 0), S_OK);
        expectSameVertices(drawn, allVertices(rig.device), c.sameAs);
    }
    // A newline goes back to the starting x, one line (the space's cell) lower.
    Rig rig;
    ASSERT_TRUE(rig.ready());
    ASSERT_EQ(rig.font.DrawText(5.0f, 7.0f, 0xFFFFFFFF, "A\nB", 0), S_OK);
    std::vector<TextVertex> drawn = allVertices(rig.device);
    // The line height comes from the space's entry in the table, whose top and bottom edges are a
    // full cell apart.
    const float lineHeight = (rig.font.fGlyphCoords[0][3] - rig.font.fGlyphCoords[0][1]) * rig.font.dwSheetHeight;
    GdiFont reference(sceneFontHeight(), true);
    EXPECT_EQ(lineHeight, static_cast<float>(reference.extent(' ').cy));
    const float margin = static_cast<float>(rig.font.dwGlyphMargin);
    std::vector<TextVertex> expected = quadAt(rig.font, 'A', 5.0f - margin, 7.0f, 0xFFFFFFFF);
    std::vector<TextVertex> next = quadAt(rig.font, 'B', 5.0f - margin, 7.0f + lineHeight, 0xFFFFFFFF);
    expected.insert(expected.end(), next.begin(), next.end());
    expectSameVertices(drawn, expected, "A newline B");
}

TEST(TextDrawing, CentringUsesTheViewportAndTheFirstLine) {
    struct Case {
        DWORD flags;
        bool centreX;
        bool centreY;
    };
    // With one flag alone the other coordinate must still come from the arguments, which is why
    // the cases are tried apart and together.
    const Case cases[] = {
        {TEXTDRAW_CENTER_X, true, false},
        {TEXTDRAW_CENTER_Y, false, true},
        {TEXTDRAW_CENTER_X | TEXTDRAW_CENTER_Y, true, true},
    };
    for (const Case& c : cases) {
        Rig rig;
        ASSERT_TRUE(rig.ready());
        rig.device.viewport = {40, 30, 300, 200, 0.0f, 1.0f};
        // 1234 and 77 lie well away from the centred results, so an axis that wrongly used its
        // argument would be noticed. The longer second line would shift the start if it were
        // measured.
        ASSERT_EQ(rig.font.DrawText(1234.0f, 77.0f, 0xFFFFFFFF, "AB\nAAAA", c.flags), S_OK);
        EXPECT_GE(countCalls(rig.device, "GetViewport"), 1);
        GdiFont reference(sceneFontHeight(), true);
        const float margin = static_cast<float>(rig.font.dwGlyphMargin);
        const float lineHeight = static_cast<float>(reference.extent(' ').cy);
        // At scale 1 the line's width is the sum of the measured widths; the second line does not count.
        const float lineWidth = static_cast<float>(reference.extent('A').cx + reference.extent('B').cx);
        const float sx = c.centreX ? (300 - lineWidth) / 2 : 1234.0f;
        const float sy = c.centreY ? (200 - lineHeight) / 2 : 77.0f;
        std::vector<TextVertex> drawn = allVertices(rig.device);
        // Six characters are drawn, two and then four, with six vertices each; the newline adds
        // none.
        ASSERT_EQ(drawn.size(), 36u);
        // Vertex 1 is the top-left corner of the first quad. Vertex 13 below is the same corner of
        // the third character, 2 * 6 + 1, the first one on the second line.
        EXPECT_FLOAT_EQ(drawn[1].vScreenPos.x, sx - margin - 0.5f) << c.flags;
        EXPECT_FLOAT_EQ(drawn[1].vScreenPos.y, sy - 0.5f) << c.flags;
        // The second line starts at the same x, one line lower.
        EXPECT_FLOAT_EQ(drawn[13].vScreenPos.x, sx - margin - 0.5f) << c.flags;
        EXPECT_FLOAT_EQ(drawn[13].vScreenPos.y, sy + lineHeight - 0.5f) << c.flags;
    }
}

TEST(TextDrawing, FilteringAndTheCallersStatesComeBack) {
    struct Case {
        DWORD flags;
        DWORD filterWhileDrawing;
    };
    const Case cases[] = {{0, D3DTEXF_POINT}, {TEXTDRAW_FILTERED, D3DTEXF_LINEAR}};
    for (const Case& c : cases) {
        Rig rig;
        ASSERT_TRUE(rig.ready());
        RecordingDevice& device = rig.device;
        // The caller's own values of some of the text's settings.
        device.SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
        // Anisotropic is neither of the filters the text uses, so a value left over from drawing
        // cannot be mistaken for the caller's.
        device.SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_ANISOTROPIC);
        device.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device.SetRenderState(D3DRS_ZENABLE, TRUE);
        device.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device.SetTexture(0, nullptr);
        // A copy from before the call. States the caller never set are missing from it and are
        // expected to read as 0 afterwards.
        font_test::StateMap before = device.current;
        ASSERT_EQ(rig.font.DrawText(2.0f, 2.0f, 0xFFFFFF00, "Hi", c.flags), S_OK);
        ASSERT_EQ(device.draws.size(), 1u);
        const font_test::StateMap& during = device.draws[0].states;
        // The filtered flag changes the two filters on top of the text block, for this call alone.
        // They are among the states in the saved block, so its Apply undoes this change too.
        EXPECT_EQ(during.at({Setting::Sampler, 0, D3DSAMP_MINFILTER}), c.filterWhileDrawing);
        EXPECT_EQ(during.at({Setting::Sampler, 0, D3DSAMP_MAGFILTER}), c.filterWhileDrawing);
        EXPECT_EQ(during.at({Setting::Render, 0, D3DRS_ZENABLE}), static_cast<std::uintptr_t>(FALSE));
        EXPECT_EQ(during.at({Setting::Stage, 1, D3DTSS_COLOROP}), static_cast<std::uintptr_t>(D3DTOP_DISABLE));
        // Every setting of the table is back to the caller's value, the filters included.
        for (const Setting& s : textStates(rig.font, FALSE))
            EXPECT_EQ(device.currentValue(s.kind, s.stage, s.type),
                      before.count({s.kind, s.stage, s.type}) ? before.at({s.kind, s.stage, s.type}) : 0u)
                << describe(s);
    }
}

TEST(TextDrawing, AShrunkSheetDrawsGlyphsAtTwiceTheirTexelSize) {
    Rig rig(61, FONTSTYLE_BOLD);
    // Has to be set before ready(), because the sheet size is chosen when the device resources are
    // created.
    rig.device.caps.MaxTextureWidth = 1024;
    ASSERT_TRUE(rig.ready());
    ASSERT_EQ(rig.font.fSheetScale, 0.5f);
    ASSERT_EQ(rig.font.DrawText(0.0f, 0.0f, 0xFFFFFFFF, "W\nW", 0), S_OK);
    std::vector<TextVertex> drawn = allVertices(rig.device);
    ASSERT_EQ(drawn.size(), 12u);
    TexelRect w = texelRect(rig.font, 'W');
    TexelRect space = texelRect(rig.font, ' ');
    // Vertices 0, 1 and 2 are the bottom-left, top-left and bottom-right corners, so 2 less 1 in x
    // is the quad's width and 0 less 1 in y its height. The factor 2 is 1 / 0.5.
    EXPECT_FLOAT_EQ(drawn[2].vScreenPos.x - drawn[1].vScreenPos.x, 2.0f * (w.right - w.left));
    EXPECT_FLOAT_EQ(drawn[0].vScreenPos.y - drawn[1].vScreenPos.y, 2.0f * (w.bottom - w.top));
    // Lines advance by the unscaled cell height: half of what the glyphs are drawn at.
    EXPECT_FLOAT_EQ(drawn[7].vScreenPos.y - drawn[1].vScreenPos.y, static_cast<float>(space.bottom - space.top));
}

TEST(TextureFontLifecycle, EveryPhaseReleasesWhatItMade) {
    RecordingDevice device;
    {
        CTextureFont font("Arial", kScenePoints, FONTSTYLE_BOLD);
        ASSERT_EQ(font.CreateDeviceResources(&device), S_OK);
        // Creation alone makes the sheet. The buffer and the two blocks come with the restore,
        // which brings the count to 4.
        EXPECT_EQ(device.liveObjects, 1);
        ASSERT_EQ(font.RestoreDeviceResources(), S_OK);
        EXPECT_EQ(device.liveObjects, 4);
        EXPECT_EQ(font.DrawText(2.0f, 2.0f, 0xFFFFFF00, "Frame", 0), S_OK);
        // A reset: the default-pool objects go and come back, the sheet stays.
        EXPECT_EQ(font.InvalidateDeviceResources(), S_OK);
        EXPECT_EQ(device.liveObjects, 1);
        EXPECT_EQ(font.pQuadBuffer, nullptr);
        EXPECT_EQ(font.pSavedState, nullptr);
        EXPECT_EQ(font.pTextState, nullptr);
        ASSERT_EQ(font.RestoreDeviceResources(), S_OK);
        EXPECT_EQ(font.DrawText(2.0f, 2.0f, 0xFFFFFF00, "Frame", 0), S_OK);
        EXPECT_EQ(font.InvalidateDeviceResources(), S_OK);
        EXPECT_EQ(font.DestroyDeviceResources(), S_OK);
        EXPECT_EQ(device.liveObjects, 0);
        // Both the font's hold on the device and those of its resources must be gone, leaving the
        // count the device started with.
        EXPECT_EQ(device.refs, 1u);
        EXPECT_EQ(font.pGlyphTexture, nullptr);
        EXPECT_EQ(font.pDevice, nullptr);
        // Releasing twice is harmless, and drawing without a device fails cleanly.
        EXPECT_EQ(font.InvalidateDeviceResources(), S_OK);
        EXPECT_EQ(font.DestroyDeviceResources(), S_OK);
        // The earlier resources are gone, so this must be caught by a check and not by using a
        // null pointer.
        EXPECT_EQ(font.DrawText(2.0f, 2.0f, 0xFFFFFF00, "Frame", 0), E_FAIL);

        // A new device: the sheet is made again on it.
        RecordingDevice second;
        ASSERT_EQ(font.CreateDeviceResources(&second), S_OK);
        ASSERT_EQ(font.RestoreDeviceResources(), S_OK);
        EXPECT_EQ(second.liveObjects, 4);
        EXPECT_EQ(device.liveObjects, 0);
        // These two calls are needed here. second is declared after font in the same scope and so
        // is destroyed first; a font still holding its resources would then release them against a
        // device that no longer exists.
        font.InvalidateDeviceResources();
        font.DestroyDeviceResources();
        EXPECT_EQ(second.liveObjects, 0);
        EXPECT_EQ(second.refs, 1u);
    }
    // The destructor releases whatever is still held.
    {
        CTextureFont font("Arial", kScenePoints, FONTSTYLE_BOLD);
        ASSERT_EQ(font.CreateDeviceResources(&device), S_OK);
        ASSERT_EQ(font.RestoreDeviceResources(), S_OK);
        // The scope ends with all four objects held, so the zero that follows is the destructor's
        // work alone.
        EXPECT_EQ(device.liveObjects, 4);
    }
    EXPECT_EQ(device.liveObjects, 0);
    EXPECT_EQ(device.refs, 1u);
    EXPECT_TRUE(device.misuse.empty()) << device.misuse.front();
}

TEST(TextureFontFailures, CreationFailuresReturnTheirStatus) {
    struct Case {
        const char* name;
        std::function<void(RecordingDevice&)> arrange;
        HRESULT result;
        bool keepsSheet;
        bool tableWritten;
    };
    // The two flags show how far creation got. A failed query or texture creation leaves nothing;
    // a failed texture lock comes after the glyphs were measured, so the sheet and the table both
    // exist; a missing bitmap leaves the sheet but an empty table.
    const Case cases[] = {
        {"texture creation", [](RecordingDevice& d) { d.createTextureResult = E_OUTOFMEMORY; }, E_OUTOFMEMORY, false,
         false},
        {"capabilities", [](RecordingDevice& d) { d.capsResult = D3DERR_INVALIDCALL; }, D3DERR_INVALIDCALL, false,
         false},
        {"texture lock", [](RecordingDevice& d) { d.textureLockResult = D3DERR_WASSTILLDRAWING; },
         D3DERR_WASSTILLDRAWING, true, true},
        // A device that allows no width at all: the drawing bitmap cannot be made.
        {"drawing bitmap", [](RecordingDevice& d) { d.caps.MaxTextureWidth = 0; }, E_FAIL, true, false},
    };
    for (const Case& c : cases) {
        RecordingDevice device;
        c.arrange(device);
        CTextureFont font("Arial", kScenePoints, FONTSTYLE_BOLD);
        EXPECT_EQ(font.CreateDeviceResources(&device), c.result) << c.name;
        EXPECT_EQ(font.pGlyphTexture != nullptr, c.keepsSheet) << c.name;
        EXPECT_EQ(device.liveObjects, c.keepsSheet ? 1 : 0) << c.name;
        // The right edge of a placed glyph is above zero, so a zero here means that the entry was
        // never written.
        EXPECT_EQ(font.fGlyphCoords['A' - 32][2] > 0.0f, c.tableWritten) << c.name;
        if (font.pGlyphTexture) {
            EXPECT_FALSE(device.lastTexture->locked) << c.name;
        }
        // Drawing after a failed creation never reads an unwritten glyph entry.
        if (font.RestoreDeviceResources() == S_OK) {
            // With an unwritten table the call still succeeds but must produce no draws. Where the
            // table was filled before the failure, the quads are drawn as usual.
            EXPECT_EQ(font.DrawText(2.0f, 2.0f, 0xFFFFFFFF, "AB", 0), S_OK) << c.name;
            EXPECT_EQ(device.draws.empty(), !c.tableWritten) << c.name;
        }
        // Called by hand, though the destructor would do it too, so that the counts can be checked
        // while the font is in scope.
        font.InvalidateDeviceResources();
        font.DestroyDeviceResources();
        EXPECT_EQ(device.liveObjects, 0) << c.name;
        EXPECT_EQ(device.refs, 1u) << c.name;
    }
    CTextureFont font("Arial", kScenePoints, FONTSTYLE_BOLD);
    EXPECT_EQ(font.CreateDeviceResources(nullptr), E_INVALIDARG);
    // The refused null device leaves the font without one, so a restore has nothing to work on.
    EXPECT_EQ(font.RestoreDeviceResources(), E_FAIL);
}

TEST(TextureFontFailures, AFailedRestoreRecordsNothingAndDrawsNothing) {
    Rig rig;
    ASSERT_EQ(rig.font.CreateDeviceResources(&rig.device), S_OK);
    rig.device.createVertexBufferResult = D3DERR_OUTOFVIDEOMEMORY;
    rig.device.calls.clear();
    EXPECT_EQ(rig.font.RestoreDeviceResources(), D3DERR_OUTOFVIDEOMEMORY);
    // The restore stops at its first failure: no BeginStateBlock follows, so the device is not
    // left recording.
    EXPECT_EQ(rig.device.calls, std::vector<std::string>{"CreateVertexBuffer"});
    EXPECT_EQ(rig.font.pQuadBuffer, nullptr);
    EXPECT_EQ(rig.font.pSavedState, nullptr);
    EXPECT_EQ(rig.font.pTextState, nullptr);
    rig.device.calls.clear();
    EXPECT_EQ(rig.font.DrawText(2.0f, 2.0f, 0xFFFFFFFF, "AB", 0), E_FAIL);
    // A refused draw must not touch the device, not even to capture its states, since there would
    // be no block to put them back with.
    EXPECT_TRUE(rig.device.calls.empty());
}

TEST(TextureFontFailures, DrawingWithoutWhatItNeedsFailsBeforeAnyCall) {
    RecordingDevice device;
    CTextureFont font("Arial", kScenePoints, FONTSTYLE_BOLD);
    EXPECT_EQ(font.DrawText(2.0f, 2.0f, 0xFFFFFFFF, "AB", 0), E_FAIL);
    ASSERT_EQ(font.CreateDeviceResources(&device), S_OK);
    device.calls.clear();
    // Created but not restored: no buffer, no blocks.
    EXPECT_EQ(font.DrawText(2.0f, 2.0f, 0xFFFFFFFF, "AB", 0), E_FAIL);
    // With everything in place the remaining reason to refuse is the null text below, which
    // therefore gets its own status, E_INVALIDARG, and not E_FAIL.
    ASSERT_EQ(font.RestoreDeviceResources(), S_OK);
    device.calls.clear();
    EXPECT_EQ(font.DrawText(2.0f, 2.0f, 0xFFFFFFFF, nullptr, 0), E_INVALIDARG);
    EXPECT_TRUE(device.calls.empty());
}

TEST(TextureFontFailures, AFailedBufferLockStopsDrawingAndRestoresTheStates) {
    struct Case {
        std::string text;
        std::deque<HRESULT> locks;
        std::vector<UINT> triangles;
    };
    // In the second case 50 of the 60 characters fill the first batch and are drawn. The lock for
    // the next batch then fails, so the last ten are lost but the 100 triangles stay.
    const Case cases[] = {
        {"AB", {D3DERR_INVALIDCALL}, {}},
        {std::string(60, 'A'), {S_OK, D3DERR_INVALIDCALL}, {100}},
    };
    for (const Case& c : cases) {
        Rig rig;
        ASSERT_TRUE(rig.ready());
        rig.device.calls.clear();
        // Set after the font is ready, so the queue is read from its first entry by the locks
        // inside DrawText.
        rig.device.vertexLockResults = c.locks;
        EXPECT_EQ(rig.font.DrawText(2.0f, 2.0f, 0xFFFFFFFF, c.text.c_str(), 0), D3DERR_INVALIDCALL);
        EXPECT_EQ(triangleCounts(rig.device), c.triangles);
        EXPECT_EQ(rig.device.calls.front(), "block0.Capture");
        // An error on the way must not skip the restoring block, or the caller would go on drawing
        // with the text's states.
        EXPECT_EQ(rig.device.calls.back(), "block0.Apply");
        // No unlock follows the lock that failed.
        EXPECT_EQ(countCalls(rig.device, "buffer.Unlock"), static_cast<int>(c.locks.size()) - 1);
        EXPECT_TRUE(rig.device.misuse.empty()) << rig.device.misuse.front();
    }
}
