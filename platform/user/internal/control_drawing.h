// The plain look of dialogs and controls: their colours and the few shapes
// they are drawn with, straight into a surface, and text through GDI.
#pragma once

#include <cstdint>
#include <string_view>

#include <windows.h>

#include "platform/user/window_surface.h"

namespace platform::user::look {

inline constexpr std::uint32_t kFace = 0xF0F0F0;  // dialog and button background
inline constexpr std::uint32_t kButtonFace = 0xE1E1E1;
inline constexpr std::uint32_t kBorder = 0xADADAD;
inline constexpr std::uint32_t kDarkBorder = 0x7A7A7A;
inline constexpr std::uint32_t kGroupLine = 0xC8C8C8;
inline constexpr std::uint32_t kWindow = 0xFFFFFF;  // fields and lists
inline constexpr std::uint32_t kText = 0x000000;
inline constexpr std::uint32_t kGrayText = 0x8C8C8C;
inline constexpr std::uint32_t kHighlight = 0x0078D7;
inline constexpr std::uint32_t kHighlightText = 0xFFFFFF;
inline constexpr std::uint32_t kScrollTrack = 0xF0F0F0;
inline constexpr std::uint32_t kScrollThumb = 0xC2C2C2;

void fill(ClientSurface& surface, const RECT& area, std::uint32_t pixel);
// A frame `thickness` pixels wide just inside `area`.
void frame(ClientSurface& surface, const RECT& area, std::uint32_t pixel, int thickness = 1);
// Every other pixel of a one-pixel frame, as focus is shown.
void dottedFrame(ClientSurface& surface, const RECT& area, std::uint32_t pixel);
void disc(ClientSurface& surface, int centreX, int centreY, double radius, std::uint32_t pixel);
void ring(ClientSurface& surface, int centreX, int centreY, double radius, std::uint32_t pixel);
// A small triangle pointing down, centred in `area`.
void downArrow(ClientSurface& surface, const RECT& area, std::uint32_t pixel);
void checkMark(ClientSurface& surface, const RECT& box, std::uint32_t pixel);

// DrawTextA with the font and colour given, transparent background.
void text(ClientSurface& surface, HFONT font, std::string_view text, RECT area, UINT format, std::uint32_t pixel);
// Width and height of a single line of text in the font.
SIZE textSize(HFONT font, std::string_view text);
// The box DrawTextA fills with `text` wrapped at words within `maxWidth`.
SIZE textBlockSize(HFONT font, std::string_view text, int maxWidth, UINT format);
// The font's line height (tmHeight).
int lineHeight(HFONT font);

}  // namespace platform::user::look
