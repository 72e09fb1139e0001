// Test fixture for memory DCs: a 32-bit DIB section of either row order
// selected into a memory DC, read back in screen order (row 0 at the top).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include <windows.h>

namespace gdi_test {

inline BITMAPINFO dibHeader(int width, int height) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = height;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    return bmi;
}

enum class RowOrder { TopDown, BottomUp };

class DibCanvas {
public:
    DibCanvas(int width, int height, RowOrder order = RowOrder::TopDown)
        : width_(width), height_(height), order_(order) {
        dc_ = CreateCompatibleDC(nullptr);
        BITMAPINFO bmi = dibHeader(width, order == RowOrder::TopDown ? -height : height);
        bitmap_ = CreateDIBSection(dc_, &bmi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        previous_ = SelectObject(dc_, bitmap_);
    }
    ~DibCanvas() {
        SelectObject(dc_, previous_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    DibCanvas(const DibCanvas&) = delete;
    DibCanvas& operator=(const DibCanvas&) = delete;

    bool ready() const { return dc_ && bitmap_ && bits_ && previous_; }
    HDC dc() const { return dc_; }
    HBITMAP bitmap() const { return bitmap_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // The pixel the caller sees at (x, y), row 0 at the top, whatever the storage order.
    std::uint32_t at(int x, int y) const {
        int row = order_ == RowOrder::TopDown ? y : height_ - 1 - y;
        return bits_[static_cast<std::size_t>(row) * width_ + x];
    }
    std::uint32_t* bits() const { return bits_; }
    void fill(std::uint32_t pixel) { std::fill(bits_, bits_ + static_cast<std::size_t>(width_) * height_, pixel); }

    // The smallest rectangle holding every pixel that is not `background`.
    std::optional<RECT> inkBox(std::uint32_t background = 0) const {
        std::optional<RECT> box;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                if (at(x, y) == background) continue;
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
    RowOrder order_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    std::uint32_t* bits_ = nullptr;
};

inline HFONT arialFont(int height, int weight = FW_NORMAL) {
    return CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, "Arial");
}

}  // namespace gdi_test
