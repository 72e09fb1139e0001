// A shell whose scene hooks only record that they ran, with programmable
// results, and the per-test environment: process-wide shell state reset, the
// virtual display, and the message boxes and debug lines a test can read.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fake_direct3d.h"
#include "shell/app_shell.h"

class RecordingShell : public CAppShell {
public:
    explicit RecordingShell(EventLog& eventLog) : log(eventLog) {}

    EventLog& log;
    HRESULT initSceneResult = S_OK;
    HRESULT updateResult = S_OK;
    HRESULT renderResult = S_OK;
    int failUpdateAfter = -1;  // UpdateFrame fails once it has run this many times
    int updates = 0;

    void UpdateFrameStats() override { log.push_back("UpdateFrameStats"); }
    HRESULT InitScene() override { return record("InitScene", initSceneResult); }
    HRESULT CreateDeviceResources() override { return record("CreateDeviceResources", S_OK); }
    HRESULT RestoreDeviceResources() override { return record("RestoreDeviceResources", S_OK); }
    HRESULT UpdateFrame() override {
        ++updates;
        if (failUpdateAfter >= 0 && updates > failUpdateAfter) return record("UpdateFrame", E_FAIL);
        return record("UpdateFrame", updateResult);
    }
    HRESULT RenderFrame() override { return record("RenderFrame", renderResult); }
    HRESULT InvalidateDeviceResources() override { return record("InvalidateDeviceResources", S_OK); }
    HRESULT DestroyDeviceResources() override { return record("DestroyDeviceResources", S_OK); }
    HRESULT ShutdownScene() override { return record("ShutdownScene", S_OK); }
    LRESULT HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_DESTROY) log.push_back("WM_DESTROY");
        if (message >= WM_USER) log.push_back("WM_USER+" + std::to_string(message - WM_USER));
        return CAppShell::HandleMessage(hWnd, message, wParam, lParam);
    }

private:
    HRESULT record(const char* name, HRESULT hr) {
        log.push_back(name);
        return hr;
    }
};

struct ShownMessageBox {
    std::string caption;
    std::string text;
    UINT type;
};

// What the virtual display shows in the main window, and how often it was updated.
struct ShownImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB
};
ShownImage mainWindowImage();
int mainWindowPresentCount();

class ShellEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    EventLog log;
    std::vector<ShownMessageBox> boxes;
    std::vector<std::string> debugLines;
};
