// The program's scene started the way WinMain starts it, on the real software
// device over a fresh virtual display, with the media folder as the current
// directory; and reading back render targets, which cannot be locked.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cover_map_app.h"

// Every pixel of a surface as A8R8G8B8 words, row by row.
struct SurfacePixels {
    UINT width = 0;
    UINT height = 0;
    std::vector<std::uint32_t> words;
    std::uint32_t at(UINT x, UINT y) const { return words[static_cast<std::size_t>(y) * width + x]; }
    bool operator==(const SurfacePixels&) const = default;
};

// A render target's contents, through a system-memory copy; empty (with a
// failure) when the device refuses a step.
SurfacePixels readRenderTarget(IDirect3DDevice9* device, IDirect3DSurface9* surface);

// The byte of channel c (0 red, 1 green, 2 blue, 3 alpha) of an A8R8G8B8 word.
inline std::uint8_t channelOf(std::uint32_t word, int c) {
    static constexpr int shifts[4] = {16, 8, 0, 24};
    return static_cast<std::uint8_t>((word >> shifts[c]) & 0xffu);
}

// The module and a virtual display as a fresh process has them, message boxes
// and debug output captured, and the media folder as the current directory
// (the program loads "hlsl.fx" and "map.x" by bare name from there).
class MediaDisplayTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Message boxes and debug lines so far, for failure messages.
    std::string reports() const;

    std::vector<std::string> boxes;

private:
    mutable std::mutex linesMutex_;
    std::vector<std::string> debugLines_;
    std::filesystem::path previousDirectory_;
};

class RunningSceneTest : public MediaDisplayTest {
protected:
    void TearDown() override;

    // Creates the program's application object and runs its Create, as WinMain
    // does; fails the test unless the scene came up on a HAL device.
    void startProgram();
    // Closes the main window as the user would; the shell releases the device.
    void closeProgram();

    // What the source image and each of the eight cover maps hold now.
    SurfacePixels sourceImage();
    std::vector<SurfacePixels> coverMaps();

    std::unique_ptr<CCoverMapApp> app;
};
