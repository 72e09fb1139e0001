// Present: the queued work finishes, the back buffer becomes 32-bit XRGB
// pixels (converted when it is in another format) and is shown in the device
// window. A windowed chain whose size differs from the window's client area
// is stretched to it with point sampling, as the platform's blit does.
#include "platform/d3d9/call_report.h"
#include "platform/d3d9/device.h"
#include "platform/kernel/call_boundary.h"
#include "platform/display/display.h"
#include "platform/user/window_backend.h"

namespace platform::d3d9 {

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
        int width = back.width, height = back.height;
        if (swapChain_.params.Windowed) {
            RECT client{};
            GetClientRect(window, &client);
            width = client.right - client.left;
            height = client.bottom - client.top;
            // A minimised window shows nothing; the frame still counts as presented.
            if (width <= 0 || height <= 0) return D3D_OK;
        }
        display::ImageView view;
        if ((back.format == D3DFMT_X8R8G8B8 || back.format == D3DFMT_A8R8G8B8) && width == back.width &&
            height == back.height) {
            // Already the display's layout and size: shown from the back buffer
            // itself; the alpha byte is not looked at.
            view = display::ImageView{reinterpret_cast<const std::uint32_t*>(back.bytes.data()), back.width,
                                      back.height, back.pitch / 4};
        } else {
            // Converted and stretched in one pass into storage kept from frame to frame.
            presentPixels_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
            if (!raster::copyToDisplayPixels(back, presentPixels_.data(), width, height, width)) {
                return failCall(D3DERR_INVALIDCALL, kFunction, "the back buffer's format cannot be shown");
            }
            view = display::ImageView{presentPixels_.data(), width, height, width};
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
