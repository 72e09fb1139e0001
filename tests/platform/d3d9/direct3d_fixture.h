// The setting every Direct3D object test starts from: a virtual display with
// a known mode list, a Direct3D object made over it, and the debug output
// collected so a test can see the one line each failing call leaves.
#pragma once

#include <d3d9.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/display/display.h"
#include "platform/display/virtual_backend.h"
#include "platform/kernel/debug_output.h"

// Mode comparisons for expectations; in the global namespace, where the
// platform's structure is, so that containers of modes find them.
inline bool operator==(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
    return a.Width == b.Width && a.Height == b.Height && a.RefreshRate == b.RefreshRate && a.Format == b.Format;
}
inline std::ostream& operator<<(std::ostream& out, const D3DDISPLAYMODE& mode) {
    return out << mode.Width << "x" << mode.Height << "@" << mode.RefreshRate << " format " << mode.Format;
}

namespace d3d9_test {

using platform::display::DisplayMode;

// 32-bit modes in the backend's order, a repeated one, 16-bit modes, and a
// 24-bit mode that no adapter format describes.
inline std::vector<DisplayMode> knownModes() {
    return {
        {640, 480, 32, 60}, {800, 600, 32, 60},  {1024, 768, 16, 60}, {800, 600, 32, 75},
        {800, 600, 32, 60}, {1280, 720, 24, 60}, {640, 480, 16, 60},  {1920, 1080, 32, 60},
    };
}
inline DisplayMode knownDesktop() { return {1920, 1080, 32, 60}; }

inline void installDisplay(std::vector<DisplayMode> modes, DisplayMode desktop) {
    platform::display::installBackend(std::make_unique<platform::display::VirtualBackend>(std::move(modes), desktop));
}

class Direct3DTest : public ::testing::Test {
protected:
    void SetUp() override {
        installDisplay(knownModes(), knownDesktop());
        platform::kernel::setDebugOutputSink([this](std::string_view text) { lines_.emplace_back(text); });
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
    }

    void TearDown() override {
        if (d3d_ != nullptr) d3d_->Release();
        platform::kernel::setDebugOutputSink({});
        platform::display::reset();
    }

    // The debug lines written since the last call.
    std::vector<std::string> takeLines() { return std::exchange(lines_, {}); }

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

    IDirect3D9* d3d() { return d3d_; }

private:
    IDirect3D9* d3d_ = nullptr;
    std::vector<std::string> lines_;
};

}  // namespace d3d9_test
