// A display backend test double for the user module's tests: it records what
// the module asks of the display, hands out events the test queues, and
// answers key and cursor queries from state the test sets.
#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/display/display_backend.h"

namespace platform::user::testing {

class FakeBackend : public display::Backend {
public:
    struct FakeWindow {
        display::WindowDesc desc;
        display::WindowGeometry geometry;
        bool visible = false;
        bool minimized = false;
        bool maximized = false;
        std::string title;
    };
    struct Presented {
        display::WindowId id = 0;
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> pixels;
    };
    struct Notice {
        std::string caption;
        std::string text;
        bool error = false;
    };

    // Where a window asking for a default position is put.
    static constexpr int kPlacedX = 120;
    static constexpr int kPlacedY = 80;

    std::map<display::WindowId, FakeWindow> windows;
    std::vector<display::WindowId> destroyed;
    std::deque<display::Event> ready;   // pollEvent hands these out
    std::deque<display::Event> onWait;  // waitEvent hands out one per call, after `ready`
    int waitCalls = 0;
    std::vector<int> waitTimeouts;
    std::set<int> keysDown;
    int cursorX = 0;
    int cursorY = 0;
    std::vector<bool> cursorShows;
    std::vector<Notice> notices;
    std::vector<Presented> presents;
    std::vector<display::WindowId> activations;  // what the module brought forward, in order
    display::DisplayMode desktop{1024, 768, 32, 60};

    std::string_view name() const override { return "fake"; }
    std::vector<display::DisplayMode> modes() const override { return {desktop}; }
    display::DisplayMode desktopMode() const override { return desktop; }

    display::WindowId createWindow(const display::WindowDesc& desc) override;
    void destroyWindow(display::WindowId id) override;
    void setTitle(display::WindowId id, std::string_view title) override { windows[id].title = title; }
    void setPosition(display::WindowId id, int x, int y) override;
    void setClientSize(display::WindowId id, int width, int height) override;
    void setVisible(display::WindowId id, bool visible) override { windows[id].visible = visible; }
    void minimize(display::WindowId id) override { windows[id].minimized = true; }
    void maximize(display::WindowId id) override;
    void restore(display::WindowId id) override;
    bool setFullscreen(display::WindowId, bool, const display::DisplayMode&) override { return false; }
    display::WindowGeometry geometry(display::WindowId id) const override;
    void activate(display::WindowId id) override { activations.push_back(id); }

    void present(display::WindowId id, const display::ImageView& image) override;

    bool pollEvent(display::Event& event) override;
    // Throws when it would block forever with nothing to hand out, so that a
    // wrong wait fails the test instead of hanging it.
    bool waitEvent(display::Event& event, int timeoutMs) override;

    bool isKeyDown(int vk) const override { return keysDown.count(vk) != 0; }
    void cursorPosition(int& x, int& y) const override {
        x = cursorX;
        y = cursorY;
    }
    void showCursor(bool visible) override { cursorShows.push_back(visible); }
    void showNotice(std::string_view caption, std::string_view text, bool error) override {
        notices.push_back(Notice{std::string(caption), std::string(text), error});
    }

private:
    display::WindowId nextId_ = 1;
    std::map<display::WindowId, display::WindowGeometry> normalGeometry_;
};

}  // namespace platform::user::testing
