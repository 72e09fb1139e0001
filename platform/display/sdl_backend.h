// The real desktop: windows, input and display modes through SDL2 (X11 or
// Wayland). Opened by the facade when a display is available; everything runs
// on the thread that opened it, as SDL requires.
#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "platform/display/display_backend.h"

struct SDL_Window;
union SDL_Event;

namespace platform::display {

class SdlBackend final : public Backend {
public:
    // Null with a reason when SDL's video cannot start or has no display.
    static std::unique_ptr<SdlBackend> open(std::string& reason);
    ~SdlBackend() override;

    SdlBackend(const SdlBackend&) = delete;
    SdlBackend& operator=(const SdlBackend&) = delete;

    std::string_view name() const override { return "sdl2"; }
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

    void present(WindowId id, const ImageView& image) override;

    // Changes this process asked for itself (a new size, a minimise) are not
    // reported back; what the user or the window manager did is.
    bool pollEvent(Event& event) override;
    bool waitEvent(Event& event, int timeoutMs) override;

    bool isKeyDown(int vk) const override;
    void cursorPosition(int& x, int& y) const override;
    void showCursor(bool visible) override;

    void showNotice(std::string_view caption, std::string_view text, bool error) override;
    void waitForRefresh(WindowId id) override;

private:
    enum class Placement { Normal, Minimized, Maximized };

    struct WindowDeleter {
        void operator()(SDL_Window* window) const;
    };

    struct Window {
        std::unique_ptr<SDL_Window, WindowDeleter> handle;
        // What we last knew: set by our own requests and by reported events,
        // so an echo of our own request is recognised and dropped.
        int width = 0;
        int height = 0;
        int x = 0;
        int y = 0;
        Placement placement = Placement::Normal;
    };

    SdlBackend() = default;

    Window* find(WindowId id);
    const Window* find(WindowId id) const;
    Window* findBySdlId(std::uint32_t sdlId, WindowId& id);
    void translate(const SDL_Event& sdlEvent);
    void translateWindowEvent(const SDL_Event& sdlEvent);
    void setKey(int vk, int sideVk, bool down);

    // SDL does not say when the user lets go of a border or the caption: a
    // drag is taken as over once its window has been still for a moment.
    void dragging(WindowId id);
    void endQuietDrag(bool force);
    int msUntilDragEnds() const;

    std::map<WindowId, Window> windows_;
    std::deque<Event> pending_;
    WindowId dragWindow_ = 0;
    std::int64_t lastRefreshNs_ = 0;
    std::chrono::steady_clock::time_point lastDragEvent_{};
    std::array<bool, 256> keys_{};
    WindowId nextId_ = 1;
};

}  // namespace platform::display
