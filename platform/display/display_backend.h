// The one surface through which the platform reaches a real (or virtual)
// window system. platform::user drives it; the SDL2 and virtual backends
// implement it. Pixels are 32-bit 0xAARRGGBB words (X8R8G8B8 in memory).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::display {

using WindowId = std::uint32_t;  // 0 is never a window

struct DisplayMode {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 32;  // 32 (X8R8G8B8) or 16 (R5G6B5)
    int refreshRate = 60;   // Hz
    bool operator==(const DisplayMode&) const = default;
};

struct ImageView {
    const std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;  // in pixels
};

struct WindowDesc {
    std::string title;
    bool defaultPosition = true;  // let the backend place it
    int x = 0;                    // outer top-left, screen coordinates
    int y = 0;
    int clientWidth = 0;
    int clientHeight = 0;
    bool visible = true;
    bool resizable = true;
};

// Where a window is: outer top-left on the screen and its client size.
struct WindowGeometry {
    int x = 0;
    int y = 0;
    int clientWidth = 0;
    int clientHeight = 0;
};

enum class EventKind {
    KeyDown,          // vk, repeat
    KeyUp,            // vk
    MouseMove,        // x, y in client coordinates
    MouseButtonDown,  // button, x, y
    MouseButtonUp,    // button, x, y
    Resized,          // width, height: new client size
    Moved,            // x, y: new outer top-left
    CloseRequested,   // the user asked the window to close (close box)
    FocusGained,
    FocusLost,
    Minimized,
    Maximized,
    Restored,
    Exposed,          // contents must be redrawn
    SizeMoveStarted,  // the user started moving or sizing the window (Resized/Moved follow)
    SizeMoveEnded,    // ... and let go
};

struct Event {
    EventKind kind = EventKind::Exposed;
    WindowId window = 0;
    int vk = 0;  // platform virtual-key code (VK_*), for key events
    bool repeat = false;
    int button = 0;  // 0 left, 1 right, 2 middle
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class Backend {
public:
    virtual ~Backend() = default;

    virtual std::string_view name() const = 0;  // "sdl2" or "virtual"

    // Display modes of the one display, sorted as the backend likes, and the
    // desktop's current mode.
    virtual std::vector<DisplayMode> modes() const = 0;
    virtual DisplayMode desktopMode() const = 0;

    virtual WindowId createWindow(const WindowDesc& desc) = 0;
    virtual void destroyWindow(WindowId id) = 0;
    virtual void setTitle(WindowId id, std::string_view title) = 0;
    virtual void setPosition(WindowId id, int x, int y) = 0;
    virtual void setClientSize(WindowId id, int width, int height) = 0;
    virtual void setVisible(WindowId id, bool visible) = 0;
    virtual void minimize(WindowId id) = 0;
    virtual void maximize(WindowId id) = 0;
    virtual void restore(WindowId id) = 0;
    // Exclusive fullscreen in the given mode, or back to a desktop window.
    virtual bool setFullscreen(WindowId id, bool fullscreen, const DisplayMode& mode) = 0;
    virtual WindowGeometry geometry(WindowId id) const = 0;
    // Brings the window to the front with the window system's keyboard
    // focus, as the program activated it (its modal window has ended, say);
    // also where no window manager would do so. Not reported back as an
    // event of the user's, though the window system may confirm it (FocusGained).
    virtual void activate(WindowId /*id*/) {}

    // Shows an image as the window's client area. The image is copied.
    virtual void present(WindowId id, const ImageView& image) = 0;
    // The same for an image of width x height pixels (pitch `width`) the
    // caller gives up: a backend that keeps the images it shows takes the
    // storage itself and hands back the storage it had, for the caller's next
    // frame, returning true. The default copies and returns false.
    virtual bool presentOwned(WindowId id, std::vector<std::uint32_t>& pixels, int width, int height) {
        present(id, ImageView{pixels.data(), width, height, width});
        return false;
    }
    // The image a window shows, pitch `width`, where presentOwned kept it;
    // false when the backend has none to give.
    virtual bool shownImage(WindowId /*id*/, std::vector<std::uint32_t>& /*pixels*/, int& /*width*/,
                            int& /*height*/) const {
        return false;
    }

    // Events: poll never blocks; wait blocks up to timeoutMs (negative: no limit).
    // They report what the user or the window system did: a change asked for
    // through this interface (setClientSize, minimize, setFullscreen, ...) is
    // not reported back, but a different outcome (a size the window manager
    // chose instead) is.
    virtual bool pollEvent(Event& event) = 0;
    virtual bool waitEvent(Event& event, int timeoutMs) = 0;

    virtual bool isKeyDown(int vk) const = 0;
    virtual void cursorPosition(int& x, int& y) const = 0;  // screen coordinates
    virtual void showCursor(bool visible) = 0;

    // A modal notice outside any window (message boxes before a window
    // exists, or on a desktop). Returns when the user has dismissed it.
    virtual void showNotice(std::string_view caption, std::string_view text, bool error) = 0;

    // Whether the window's presents are shown at the display's next refresh,
    // present then waiting for it (a device whose presentation interval asks
    // for one frame a refresh), or at once. At once until asked otherwise; a
    // backend without a real display has no refresh and shows every present at once.
    virtual void setSyncToRefresh(WindowId /*id*/, bool /*sync*/) {}
};

}  // namespace platform::display
