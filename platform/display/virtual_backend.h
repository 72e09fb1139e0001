// The virtual display: an in-memory window system with a configurable mode
// list, used headless and by tests. Tests drive it with timed input and read
// back what each window last showed; the facade in display.cpp installs it.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/display_backend.h"

namespace platform::display {

// The environment variable that replaces the default mode list, for example
// "1024x768x32@60,800x600x16@60"; its first entry is the desktop mode.
inline constexpr const char* kVirtualModesVariable = "WINLAYER_VIRTUAL_MODES";

// Parses "WxHxB[@R],..." into modes (duplicates dropped, order kept). The first
// entry becomes the desktop. False with a message naming the bad entry.
bool parseModeList(std::string_view text, std::vector<DisplayMode>& modes, DisplayMode& desktop, std::string& error);

class VirtualBackend final : public Backend {
public:
    struct Image {
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> pixels;  // tightly packed rows
    };

    struct Notice {
        std::string caption;
        std::string text;
        bool error = false;
    };

    // What a window manager would know about a window.
    struct WindowState {
        std::string title;
        WindowGeometry geometry;
        bool visible = false;
        bool minimized = false;
        bool maximized = false;
        bool fullscreen = false;
        bool focused = false;
        bool syncToRefresh = false;  // asked for; there is no refresh to wait for here
    };

    static std::vector<DisplayMode> defaultModes();
    static DisplayMode defaultDesktopMode();

    // Builds a backend with the modes of kVirtualModesVariable, or the default
    // list when it is not set. Null with a message when the variable is malformed.
    static std::unique_ptr<VirtualBackend> fromEnvironment(std::string& error);

    VirtualBackend();
    VirtualBackend(std::vector<DisplayMode> modes, DisplayMode desktop);

    std::string_view name() const override { return "virtual"; }
    std::vector<DisplayMode> modes() const override;
    DisplayMode desktopMode() const override;

    WindowId createWindow(const WindowDesc& desc) override;
    void destroyWindow(WindowId id) override;
    void setTitle(WindowId id, std::string_view title) override;
    void setPosition(WindowId id, int x, int y) override;
    void setClientSize(WindowId id, int width, int height) override;
    void setVisible(WindowId id, bool visible) override;
    void minimize(WindowId id) override;
    void maximize(WindowId id) override;
    void restore(WindowId id) override;
    bool setFullscreen(WindowId id, bool fullscreen, const DisplayMode& mode) override;
    WindowGeometry geometry(WindowId id) const override;
    void activate(WindowId id) override;

    void present(WindowId id, const ImageView& image) override;
    bool presentOwned(WindowId id, std::vector<std::uint32_t>& pixels, int width, int height) override;
    bool shownImage(WindowId id, std::vector<std::uint32_t>& pixels, int& width, int& height) const override;

    bool pollEvent(Event& event) override;
    bool waitEvent(Event& event, int timeoutMs) override;

    bool isKeyDown(int vk) const override;
    void cursorPosition(int& x, int& y) const override;
    void showCursor(bool visible) override;

    void showNotice(std::string_view caption, std::string_view text, bool error) override;
    void setSyncToRefresh(WindowId id, bool sync) override;

    // Input as a user would give it. The window manager's part (new size, key
    // state, ...) happens when the event falls due, then the event is queued.
    // An event for window 0 goes to the focused window: the most recently
    // shown or activated one that still exists. Events for a destroyed window are dropped.
    void inject(const Event& event);
    void injectAt(double secondsFromStart, Event event);
    void setKeyDown(int vk, bool down);

    Image lastImage(WindowId id) const;
    long presentCount(WindowId id) const;
    std::vector<Notice> notices() const;
    WindowState windowState(WindowId id) const;
    bool cursorVisible() const;

private:
    struct Window {
        WindowState state;
        WindowGeometry restoreGeometry;  // what restore goes back to after maximise/fullscreen
        Image image;
        long presents = 0;
    };

    using Clock = std::chrono::steady_clock;

    Window* find(WindowId id);
    const Window* find(WindowId id) const;
    WindowId focusTarget() const;
    void raise(WindowId id);
    // Moves every timed event that has fallen due into the ready queue.
    void releaseDue(Clock::time_point now) const;
    void apply(Event event) const;
    bool takeReady(Event& event) const;

    std::vector<DisplayMode> modes_;
    DisplayMode desktop_;
    Clock::time_point start_;

    mutable std::mutex mutex_;
    mutable std::condition_variable wake_;
    // State below changes as input falls due, which may happen inside const
    // queries (isKeyDown, geometry), the way a real window system moves on by itself.
    mutable std::map<WindowId, Window> windows_;
    mutable std::vector<WindowId> stacking_;                 // bottom to top
    mutable std::multimap<Clock::time_point, Event> timed_;  // equal times keep their order
    mutable std::deque<Event> ready_;
    mutable std::array<bool, 256> keys_{};
    mutable int cursorX_ = 0;
    mutable int cursorY_ = 0;
    WindowId nextId_ = 1;
    int cascade_ = 0;
    bool cursorVisible_ = true;
    std::vector<Notice> notices_;
};

}  // namespace platform::display
