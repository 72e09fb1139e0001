// The setting every device test starts from: a virtual display with a known
// mode list (its desktop in 32 or 16 bits), a visible popup window whose
// client area is exactly the size asked for, a Direct3D object, and the debug
// output collected so a test can see the line each failing call leaves.
#pragma once

#include <d3d9.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/display/display.h"
#include "platform/display/virtual_backend.h"
#include "platform/kernel/debug_output.h"
#include "platform/user/reset.h"
#include "platform/user/window_backend.h"

namespace d3d9_device_test {

using platform::display::DisplayMode;

inline constexpr int kClientWidth = 64;
inline constexpr int kClientHeight = 48;

// Releases a COM-style object when the scope ends.
template <typename T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* object) : object_(object) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { reset(); }
    void reset() {
        if (object_ != nullptr) object_->Release();
        object_ = nullptr;
    }
    T** out() {
        reset();
        return &object_;
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T* release() { return std::exchange(object_, nullptr); }

private:
    T* object_ = nullptr;
};

class DeviceTest : public ::testing::Test {
protected:
    // 32-bit desktop unless a test asks for another before SetUp.
    DisplayMode desktop_{1024, 768, 32, 60};

    void SetUp() override {
        std::vector<DisplayMode> modes = {
            {640, 480, 32, 60}, {800, 600, 32, 60}, {640, 480, 16, 60}, {1024, 768, 32, 60}, {1024, 768, 16, 60}};
        auto backend = std::make_unique<platform::display::VirtualBackend>(modes, desktop_);
        backend_ = backend.get();
        platform::display::installBackend(std::move(backend));
        platform::kernel::setDebugOutputSink([this](std::string_view text) { lines_.emplace_back(text); });

        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "DeviceTestWindow";
        ASSERT_NE(RegisterClassA(&windowClass), 0);
        window_ = makeWindow(kClientWidth, kClientHeight);
        ASSERT_NE(window_, nullptr);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        lines_.clear();
    }

    void TearDown() override {
        if (d3d_ != nullptr) d3d_->Release();
        platform::user::resetForTests();
        platform::kernel::setDebugOutputSink({});
        platform::display::reset();
    }

    HWND makeWindow(int width, int height) {
        return CreateWindowExA(0, "DeviceTestWindow", "Device test", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                               nullptr, nullptr, nullptr, nullptr);
    }

    static D3DPRESENT_PARAMETERS windowed(UINT width = kClientWidth, UINT height = kClientHeight,
                                          D3DFORMAT format = D3DFMT_X8R8G8B8, bool depth = true) {
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = width;
        p.BackBufferHeight = height;
        p.BackBufferFormat = format;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.Windowed = TRUE;
        p.EnableAutoDepthStencil = depth ? TRUE : FALSE;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        return p;
    }

    static D3DPRESENT_PARAMETERS fullscreen(UINT width, UINT height, D3DFORMAT format) {
        D3DPRESENT_PARAMETERS p = windowed(width, height, format);
        p.Windowed = FALSE;
        p.AutoDepthStencilFormat = D3DFMT_D16;
        return p;
    }

    // A device over the test window; fails the test when it cannot be made.
    IDirect3DDevice9* createDevice(D3DPRESENT_PARAMETERS p = windowed(), D3DDEVTYPE type = D3DDEVTYPE_HAL) {
        IDirect3DDevice9* device = nullptr;
        const HRESULT hr = d3d_->CreateDevice(0, type, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device);
        EXPECT_EQ(hr, D3D_OK) << joinedLines();
        return device;
    }

    // The debug lines written since the last call.
    std::vector<std::string> takeLines() { return std::exchange(lines_, {}); }

    std::string joinedLines() const {
        std::string text;
        for (const std::string& line : lines_) text += line + "\n";
        return text;
    }

    // Exactly one line was written since the last check, and it names `function`.
    void expectOneLineFrom(std::string_view function) {
        const std::vector<std::string> lines = takeLines();
        ASSERT_EQ(lines.size(), 1u) << "expected one debug line from " << function;
        EXPECT_EQ(lines[0].rfind(std::string(function) + ": ", 0), 0u) << lines[0];
    }

    void expectNoLines() {
        const std::vector<std::string> lines = takeLines();
        EXPECT_TRUE(lines.empty()) << lines.front();
    }

    platform::display::WindowId windowId() const { return platform::user::backendWindow(window_); }
    platform::display::VirtualBackend& backend() { return *backend_; }
    IDirect3D9* d3d() { return d3d_; }
    HWND window() const { return window_; }

private:
    platform::display::VirtualBackend* backend_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
    HWND window_ = nullptr;
    std::vector<std::string> lines_;
};

// The pixel at (x, y) of a locked 32-bit surface.
inline std::uint32_t pixelAt(const D3DLOCKED_RECT& locked, int x, int y) {
    std::uint32_t value;
    std::memcpy(&value, static_cast<const std::byte*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
    return value;
}

// The reference count an object has, read by an AddRef/Release pair.
inline ULONG countOf(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

}  // namespace d3d9_device_test
