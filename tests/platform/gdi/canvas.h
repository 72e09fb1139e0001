// Test fixtures for GDI drawing: a small pixel target with a DC drawing into
// it, and a capture of the debug lines wrong calls leave.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/gdi/gdi.h"
#include "platform/kernel/debug_output.h"

namespace gdi_test {

// Gives drawing tests a block of 32-bit pixels and a DC that writes into it, so a test draws
// through the DC and reads the result straight from memory. Canvas owns both and ties the DC's
// life to its own. DebugCapture gathers debug text through a sink that holds its address, and
// extentOf measures with whatever font the DC has selected.
inline constexpr std::uint32_t kWhite = 0xFFFFFF;

class Canvas {
public:
    Canvas(int width, int height, std::uint32_t fill = kWhite)
        : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height, fill) {
        // The DC draws into the vector's own storage, so pixels_ must not be resized while dc_
        // exists.
        dc_ = platform::gdi::createTargetDc({pixels_.data(), width, height, width});
    }
    ~Canvas() { platform::gdi::deleteTargetDc(dc_); }
    // A copy would delete the same DC a second time.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC dc() const { return dc_; }
    int width() const { return width_; }
    int height() const { return height_; }
    std::uint32_t at(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
    const std::vector<std::uint32_t>& pixels() const { return pixels_; }

    // The smallest rectangle holding every pixel that is not `background`.
    std::optional<RECT> inkBox(std::uint32_t background = kWhite) const {
        std::optional<RECT> box;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                if (at(x, y) == background) continue;
                // Right and bottom are exclusive: a lone pixel at (3, 2) gives {3, 2, 4, 3}.
                if (!box) box = RECT{x, y, x + 1, y + 1};
                box->left = std::min<LONG>(box->left, x);
                box->top = std::min<LONG>(box->top, y);
                box->right = std::max<LONG>(box->right, x + 1);
                box->bottom = std::max<LONG>(box->bottom, y + 1);
            }
        return box;
    }

private:
    int width_;
    int height_;
    std::vector<std::uint32_t> pixels_;
    HDC dc_ = nullptr;
};

// Collects OutputDebugStringA's lines while alive.
class DebugCapture {
public:
    DebugCapture() {
        platform::kernel::setDebugOutputSink([this](std::string_view text) { lines.emplace_back(text); });
    }
    // Installs an empty sink, not the earlier one, so ending a nested capture also silences the
    // outer one.
    ~DebugCapture() { platform::kernel::setDebugOutputSink({}); }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    std::vector<std::string> lines;
};

inline SIZE extentOf(HDC dc, const char* text) {
    SIZE size{};
    GetTextExtentPoint32A(dc, text, static_cast<int>(std::char_traits<char>::length(text)), &size);
    return size;
}

}  // namespace gdi_test
