// The fixture of the user module's tests: a fresh FakeBackend installed as
// the display, one registered window class whose procedure records every
// message and lets a test answer some of them, and a clean module after.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include <windows.h>

#include "fake_backend.h"
#include "platform/display/display.h"

namespace platform::user::testing {

struct Recorded {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class UserTest : public ::testing::Test {
protected:
    static constexpr const char* kClassName = "UserTestWindow";

    void SetUp() override;
    void TearDown() override;

    // Replaces the display with a new fake under the given launcher settings.
    void installDisplay(const display::LaunchSettings& settings);
    FakeBackend& fake() { return *fake_; }

    HWND createWindow(DWORD style = WS_OVERLAPPEDWINDOW, int width = 200, int height = 100, HWND parent = nullptr,
                      HMENU menu = nullptr, int x = 10, int y = 20);
    // The messages a window has received so far, in order.
    std::vector<UINT> messagesOf(HWND hWnd) const;
    // Only the messages of `hWnd` among `wanted`, in order.
    std::vector<UINT> messagesOf(HWND hWnd, const std::vector<UINT>& wanted) const;
    void queueEvent(const display::Event& event) { fake_->ready.push_back(event); }
    display::WindowId backendIdOf(HWND hWnd) const;

    std::vector<Recorded> log;
    // Answers a message instead of DefWindowProcA when it returns a value.
    std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> handler;

    static LRESULT CALLBACK recordingProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    static UserTest* current_;
    FakeBackend* fake_ = nullptr;
};

}  // namespace platform::user::testing
