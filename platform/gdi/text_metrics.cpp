// Measuring text in a DC's font: string extents and TEXTMETRIC.
#include <windows.h>

#include "platform/gdi/codepage_1252.h"
#include "platform/gdi/internal/debug_report.h"
#include "platform/gdi/internal/gdi_registry.h"

using platform::gdi::reportBadCall;

namespace {

// TEXTMETRIC's pitch-and-family bits; TMPF_FIXED_PITCH set means variable pitch.
constexpr BYTE kVariablePitch = 0x01;
constexpr BYTE kVector = 0x02;
constexpr BYTE kTrueType = 0x04;

}  // namespace

BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl) {
    // A null string is accepted with length 0, where no character is read.
    if (!psizl || c < 0 || (!lpString && c > 0)) {
        reportBadCall("GetTextExtentPoint32A", "null string or size, or negative length");
        return FALSE;
    }
    auto snapshot = platform::gdi::snapshotDc(hdc, "GetTextExtentPoint32A");
    // snapshotDc has already reported the reason under this function's name, so a second report
    // would repeat it.
    if (!snapshot) return FALSE;
    if (!snapshot->font) {
        reportBadCall("GetTextExtentPoint32A", "no font could be opened");
        return FALSE;
    }
    // The length comes from c, not from a terminator, so the caller's string needs none, and zero
    // bytes within it are part of the text.
    std::u32string text = platform::gdi::decodeWindows1252(std::string_view(lpString ? lpString : "", c));
    psizl->cx = snapshot->font->textWidth(text);
    // The height is the font's, not the text's, so it is the same for an empty string.
    psizl->cy = snapshot->font->metrics().height;
    return TRUE;
}

BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA lptm) {
    if (!lptm) {
        reportBadCall("GetTextMetricsA", "null TEXTMETRIC");
        return FALSE;
    }
    auto snapshot = platform::gdi::snapshotDc(hdc, "GetTextMetricsA");
    if (!snapshot) return FALSE;
    if (!snapshot->font) {
        reportBadCall("GetTextMetricsA", "no font could be opened");
        return FALSE;
    }
    // The snapshot shares ownership of the font, so m stays valid even if another thread deletes
    // the font object meanwhile.
    const platform::gdi::FontMetrics& m = snapshot->font->metrics();
    // Filled locally and copied out at the end, so the failure returns above leave the caller's
    // structure untouched.
    TEXTMETRICA tm{};
    tm.tmHeight = m.height;
    tm.tmAscent = m.ascent;
    tm.tmDescent = m.descent;
    tm.tmInternalLeading = m.internalLeading;
    tm.tmExternalLeading = m.externalLeading;
    tm.tmAveCharWidth = m.aveCharWidth;
    tm.tmMaxCharWidth = m.maxCharWidth;
    tm.tmWeight = m.weight;
    tm.tmOverhang = 0;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;
    // The character range an ANSI TrueType font reports.
    tm.tmFirstChar = 0x1E;
    tm.tmLastChar = 0xFF;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmItalic = m.italic ? 0xFF : 0;
    tm.tmUnderlined = 0;
    tm.tmStruckOut = 0;
    // The low bit is inverted against its Windows name: a proportional font gives 0x01 | 0x02 |
    // 0x04 = 0x07, a fixed-pitch one 0x06. The family bits in the upper half stay 0.
    tm.tmPitchAndFamily = static_cast<BYTE>((m.fixedPitch ? 0 : kVariablePitch) | kVector | kTrueType);
    tm.tmCharSet = ANSI_CHARSET;
    *lptm = tm;
    return TRUE;
}
