// Present: the queued work finishes, the back buffer becomes 32-bit XRGB
// pixels (converted when it is in another format) and is shown in the device
// window. A windowed chain whose size differs from the window's client area
// is stretched to it with point sampling, as the platform's blit does.
#include <algorithm>
#include <cstring>

#include "platform/d3d9/call_report.h"
#include "platform/d3d9/device.h"
#include "platform/kernel/call_boundary.h"
#include "platform/display/display.h"
#include "platform/user/window_backend.h"

namespace platform::d3d9 {
namespace {

// Source index of destination index `d` when `from` pixels are spread over `to`.
int pointSample(int d, int from, int to) {
    const long long index = (2LL * d + 1) * from / (2LL * to);
    return static_cast<int>(std::min<long long>(index, from - 1));
}

}  // namespace

HRESULT Device::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                        const RGNDATA* pDirtyRegion) {
    static constexpr const char* kFunction = "IDirect3DDevice9::Present";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        if (pSourceRect != nullptr || pDestRect != nullptr || pDirtyRegion != nullptr) {
            return failCall(D3DERR_INVALIDCALL, kFunction,
                            "source and destination rectangles and dirty regions are not implemented");
        }
        if (updateCooperation() != Cooperation::Operational) return D3DERR_DEVICELOST;
        HWND window = hDestWindowOverride != nullptr ? hDestWindowOverride : swapChain_.window;
        const display::WindowId id = user::backendWindow(window);
        if (id == 0) return failCall(D3DERR_INVALIDCALL, kFunction, "the window to present to does not exist");

        flushEngine();
        const raster::Image& back = *backBuffer_->image();
        display::ImageView view;
        view.width = back.width;
        view.height = back.height;
        if (back.format == D3DFMT_X8R8G8B8 || back.format == D3DFMT_A8R8G8B8) {
            // Already the display's layout; the alpha byte is not looked at.
            view.pixels = reinterpret_cast<const std::uint32_t*>(back.bytes.data());
            view.pitch = back.pitch / 4;
        } else {
            raster::Image& converted = convertedBackBuffer_;
            converted.format = D3DFMT_X8R8G8B8;
            converted.width = back.width;
            converted.height = back.height;
            converted.pitch = back.width * 4;
            converted.bytes.resize(static_cast<std::size_t>(converted.pitch) * static_cast<std::size_t>(back.height));
            if (!raster::convertImage(back, converted)) {
                return failCall(D3DERR_INVALIDCALL, kFunction, "the back buffer's format cannot be shown");
            }
            view.pixels = reinterpret_cast<const std::uint32_t*>(converted.bytes.data());
            view.pitch = back.width;
        }

        if (swapChain_.params.Windowed) {
            RECT client{};
            GetClientRect(window, &client);
            const int width = client.right - client.left, height = client.bottom - client.top;
            // A minimised window shows nothing; the frame still counts as presented.
            if (width <= 0 || height <= 0) return D3D_OK;
            if (width != view.width || height != view.height) {
                stretchPixels_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
                for (int y = 0; y < height; ++y) {
                    const std::uint32_t* row =
                        view.pixels + static_cast<std::ptrdiff_t>(pointSample(y, view.height, height)) * view.pitch;
                    std::uint32_t* out = stretchPixels_.data() + static_cast<std::ptrdiff_t>(y) * width;
                    for (int x = 0; x < width; ++x) out[x] = row[pointSample(x, view.width, width)];
                }
                view = display::ImageView{stretchPixels_.data(), width, height, width};
            }
        }
        // One frame per refresh unless the program asked for no wait; the
        // virtual display has no refresh to wait for.
        display::setSyncToRefresh(
            id, swapChain_.params.PresentationInterval != static_cast<UINT>(D3DPRESENT_INTERVAL_IMMEDIATE));
        display::present(id, view, display::PresentKind::Frame);
        return D3D_OK;
    });
}

}  // namespace platform::d3d9
