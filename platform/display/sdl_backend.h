// The real desktop: windows, input and display modes through SDL2 (X11 or
// Wayland). Opened by the facade when a display is available; everything runs
// on the thread that opened it, as SDL requires. Frames go through an SDL
// renderer per window, synchronised with the display when asked for, and
// through the window's software surface where no renderer can be made.
#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "platform/display/display_backend.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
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
    void activate(WindowId id) override;

    void present(WindowId id, const ImageView& image) override;

    // Changes this process asked for itself (a new size, a minimise) are not
    // reported back; what the user or the window manager did is.
    bool pollEvent(Event& event) override;
    bool waitEvent(Event& event, int timeoutMs) override;

    bool isKeyDown(int vk) const override;
    void cursorPosition(int& x, int& y) const override;
    void showCursor(bool visible) override;

    void showNotice(std::string_view caption, std::string_view text, bool error) override;
    void setSyncToRefresh(WindowId id, bool sync) override;

    // The SDL window behind an id, or null (tests look at its renderer).
    SDL_Window* sdlWindow(WindowId id) const;

private:
    enum class Placement { Normal, Minimized, Maximized };

    struct WindowDeleter {
        void operator()(SDL_Window* window) const;
    };
    struct RendererDeleter {
        void operator()(SDL_Renderer* renderer) const;
    };
    struct TextureDeleter {
        void operator()(SDL_Texture* texture) const;
    };

    struct Window {
        // Declared in the order they are made: the frame texture goes before
        // its renderer, the renderer before its window.
        std::unique_ptr<SDL_Window, WindowDeleter> handle;
        std::unique_ptr<SDL_Renderer, RendererDeleter> renderer;
        std::unique_ptr<SDL_Texture, TextureDeleter> frame;  // streaming, the size of the last image
        int frameWidth = 0;
        int frameHeight = 0;
        bool syncToRefresh = false;
        bool rendererSyncs = false;    // what the renderer was last asked to do
        bool surfaceOnly = false;      // no renderer could be made: the software surface
        std::int64_t lastShownNs = 0;  // pacing on the software surface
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

    bool makeRenderer(Window& window);
    bool presentThroughRenderer(Window& window, const ImageView& image);
    void presentToSurface(Window& window, const ImageView& image);
    void waitForRefresh(Window& window);

    // SDL does not say when the user lets go of a border or the caption: a
    // drag is taken as over once its window has been still for a moment.
    void dragging(WindowId id);
    void endQuietDrag(bool force);
    int msUntilDragEnds() const;

    std::map<WindowId, Window> windows_;
    std::deque<Event> pending_;
    WindowId dragWindow_ = 0;
    std::chrono::steady_clock::time_point lastDragEvent_{};
    std::array<bool, 256> keys_{};
    WindowId nextId_ = 1;
};

}  // namespace platform::display
