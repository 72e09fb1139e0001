// SDL2 windows, events and modes behind the backend interface. SDL reports
// client positions; the interface speaks of the outer top-left, so positions
// are shifted by the window's border sizes both ways. A frame is uploaded to
// a streaming texture and scaled to the window by the renderer, whose
// present waits for the display's refresh when the window asks for it.
#include "platform/display/sdl_backend.h"

#include "platform/display/frame_pacing.h"

#include <SDL.h>
#include <winuser.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

namespace platform::display {
namespace {

// SDL keycodes to virtual keys, as ranges so that letters, digits and
// function keys take one row each. sideVk is the left/right code a modifier
// also sets.
struct KeyMapping {
    // Both ends are included, so a row for a single key has first equal to last.
    SDL_Keycode first;
    SDL_Keycode last;
    // The virtual key of first; each later key in the range adds its distance from first.
    int vk;
    // Zero for keys without a left and right version, which setKey takes as nothing more to set.
    int sideVk;
};

// Ranges work because letters, digits and F1 to F12 run without gaps both in SDL's keycodes and in
// the virtual keys. The rows do not overlap, so their order does not matter. Keys without a row
// are dropped by translate.
constexpr KeyMapping kKeyMap[] = {
    {SDLK_a, SDLK_z, 'A', 0},
    {SDLK_0, SDLK_9, '0', 0},
    {SDLK_F1, SDLK_F12, VK_F1, 0},
    {SDLK_ESCAPE, SDLK_ESCAPE, VK_ESCAPE, 0},
    {SDLK_RETURN, SDLK_RETURN, VK_RETURN, 0},
    {SDLK_KP_ENTER, SDLK_KP_ENTER, VK_RETURN, 0},
    {SDLK_SPACE, SDLK_SPACE, VK_SPACE, 0},
    {SDLK_TAB, SDLK_TAB, VK_TAB, 0},
    {SDLK_BACKSPACE, SDLK_BACKSPACE, VK_BACK, 0},
    {SDLK_LEFT, SDLK_LEFT, VK_LEFT, 0},
    {SDLK_RIGHT, SDLK_RIGHT, VK_RIGHT, 0},
    {SDLK_UP, SDLK_UP, VK_UP, 0},
    {SDLK_DOWN, SDLK_DOWN, VK_DOWN, 0},
    {SDLK_PAGEUP, SDLK_PAGEUP, VK_PRIOR, 0},
    {SDLK_PAGEDOWN, SDLK_PAGEDOWN, VK_NEXT, 0},
    {SDLK_HOME, SDLK_HOME, VK_HOME, 0},
    {SDLK_END, SDLK_END, VK_END, 0},
    {SDLK_INSERT, SDLK_INSERT, VK_INSERT, 0},
    {SDLK_DELETE, SDLK_DELETE, VK_DELETE, 0},
    {SDLK_PAUSE, SDLK_PAUSE, VK_PAUSE, 0},
    {SDLK_CAPSLOCK, SDLK_CAPSLOCK, VK_CAPITAL, 0},
    {SDLK_LSHIFT, SDLK_LSHIFT, VK_SHIFT, VK_LSHIFT},
    {SDLK_RSHIFT, SDLK_RSHIFT, VK_SHIFT, VK_RSHIFT},
    {SDLK_LCTRL, SDLK_LCTRL, VK_CONTROL, VK_LCONTROL},
    {SDLK_RCTRL, SDLK_RCTRL, VK_CONTROL, VK_RCONTROL},
    {SDLK_LALT, SDLK_LALT, VK_MENU, VK_LMENU},
    {SDLK_RALT, SDLK_RALT, VK_MENU, VK_RMENU},
};

// Returns the row as well as the key because translate also needs its sideVk. Without a match the
// result is null and vk keeps the value it came in with.
const KeyMapping* findKey(SDL_Keycode key, int& vk) {
    for (const KeyMapping& mapping : kKeyMap) {
        if (key >= mapping.first && key <= mapping.last) {
            // SDLK_c is 99 and SDLK_a is 97, so the distance is 2 and 'A' (65) becomes 67, which
            // is 'C'.
            vk = mapping.vk + static_cast<int>(key - mapping.first);
            return &mapping;
        }
    }
    return nullptr;
}

// SDL's mouse buttons to the interface's 0 left, 1 right, 2 middle.
int buttonIndex(Uint8 button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    // The extra side buttons have no number in the interface; translate drops their events on a
    // negative index.
    default: return -1;
    }
}

// 0 for formats the interface has no name for.
int bitsOf(Uint32 format) {
    // SDL counts only the bits that carry colour, so X8R8G8B8 reports 24 although a pixel takes 32
    // in memory. In the same way 5-5-5 reports 15 and counts as 16.
    switch (SDL_BITSPERPIXEL(format)) {
    case 24:
    case 32: return 32;
    case 15:
    case 16: return 16;
    default: return 0;
    }
}

DisplayMode modeOf(const SDL_DisplayMode& mode) {
    // SDL gives a refresh rate of 0 when it does not know it; 60 stands in so that callers get a
    // usable rate.
    return DisplayMode{mode.w, mode.h, bitsOf(mode.format), mode.refresh_rate > 0 ? mode.refresh_rate : 60};
}

struct Borders {
    int top = 0;
    int left = 0;
};

// Zero where the window system does not say (hidden windows, no decorations).
Borders bordersOf(SDL_Window* window) {
    int top = 0, left = 0, bottom = 0, right = 0;
    // Only the top and left are kept, since they are what separates the outer corner from the
    // client corner.
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) return {};
    return Borders{top, left};
}

Event eventFor(EventKind kind, WindowId window) {
    Event event;
    event.kind = kind;
    event.window = window;
    return event;
}

}  // namespace

// The deleters are defined here because the header only forward-declares SDL's types and does not
// include SDL.h.
void SdlBackend::WindowDeleter::operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
void SdlBackend::RendererDeleter::operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
void SdlBackend::TextureDeleter::operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }

std::unique_ptr<SdlBackend> SdlBackend::open(std::string& reason) {
    // Ctrl+C should end the process as usual rather than become a quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The hint above has to come first: SDL decides about its signal handlers while it starts its
    // event system, which video brings with it.
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        reason = std::string("SDL video could not start: ") + SDL_GetError();
        return nullptr;
    }
    if (SDL_GetNumVideoDisplays() < 1) {
        reason = std::string("SDL found no display: ") + SDL_GetError();
        // No SdlBackend will exist to undo the successful start, so it is undone here, after the
        // error text has been copied into reason.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // The constructor is private, so make_unique could not call it.
    return std::unique_ptr<SdlBackend>(new SdlBackend());
}

SdlBackend::~SdlBackend() {
    // Members are destroyed only after this body has run, so the windows with their renderers and
    // textures must be let go here, while SDL's video still works.
    windows_.clear();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Only display 0 is asked. On an error SDL returns a negative count, the loop does not run and the
// list is empty.
std::vector<DisplayMode> SdlBackend::modes() const {
    std::vector<DisplayMode> modes;
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode sdlMode;
        if (SDL_GetDisplayMode(0, i, &sdlMode) != 0) continue;
        const DisplayMode mode = modeOf(sdlMode);
        // Depths such as 8 bits have no name in the interface and are left out.
        if (mode.bitsPerPixel == 0) continue;
        // Different SDL formats can become equal here: a 24-bit and a 32-bit format of the same
        // size and rate both turn into 32 bits, and the program should see one mode.
        if (std::find(modes.begin(), modes.end(), mode) == modes.end()) modes.push_back(mode);
    }
    return modes;
}

DisplayMode SdlBackend::desktopMode() const {
    SDL_DisplayMode sdlMode;
    if (SDL_GetDesktopDisplayMode(0, &sdlMode) != 0) return DisplayMode{};
    DisplayMode mode = modeOf(sdlMode);
    // A list can leave out a mode with an unnamed depth, but there is exactly one desktop, so it
    // is reported as 32 bits.
    if (mode.bitsPerPixel == 0) mode.bitsPerPixel = 32;
    return mode;
}

// Null for an id that is unknown or already destroyed; the callers turn that into doing nothing or
// into a default result.
SdlBackend::Window* SdlBackend::find(WindowId id) {
    const auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : &it->second;
}

const SdlBackend::Window* SdlBackend::find(WindowId id) const {
    const auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : &it->second;
}

// SDL events carry SDL's own window number, so each window is asked for its number until one
// matches. Events still queued for a destroyed window find nothing.
SdlBackend::Window* SdlBackend::findBySdlId(std::uint32_t sdlId, WindowId& id) {
    for (auto& [key, window] : windows_) {
        if (SDL_GetWindowID(window.handle.get()) == sdlId) {
            id = key;
            return &window;
        }
    }
    // Ids are handed out from 1, so 0 can stand for no window.
    id = 0;
    return nullptr;
}

WindowId SdlBackend::createWindow(const WindowDesc& desc) {
    Uint32 flags = desc.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (desc.resizable) flags |= SDL_WINDOW_RESIZABLE;
    // At least 1 by 1. The clamped size is also the one stored below, so that it matches what SDL
    // later reports for this window.
    const int width = std::max(1, desc.clientWidth);
    const int height = std::max(1, desc.clientHeight);
    // SDL's marker for leaving the position to the window system is an unsigned constant, hence
    // the cast.
    const int x = desc.defaultPosition ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : desc.x;
    const int y = desc.defaultPosition ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : desc.y;
    SDL_Window* handle = SDL_CreateWindow(desc.title.c_str(), x, y, width, height, flags);
    if (handle == nullptr) {
        std::cerr << "display: cannot create the window '" << desc.title << "': " << SDL_GetError() << '\n';
        return 0;
    }
    // Taken only after SDL has made the window, so a failure uses up no id. The counter just goes
    // up, so a stale id does not come to mean a newer window.
    const WindowId id = nextId_++;
    // A reference into a std::map stays valid while setPosition and geometry look the same window
    // up again below.
    Window& window = windows_[id];
    window.handle.reset(handle);
    window.width = width;
    window.height = height;
    // The borders are only known once the window exists; the requested
    // position is for the outer corner.
    if (!desc.defaultPosition) setPosition(id, desc.x, desc.y);
    // Read back from SDL because the window system may have placed the window elsewhere. With the
    // real position stored, a first move event that only repeats it is dropped.
    const WindowGeometry placed = geometry(id);
    window.x = placed.x;
    window.y = placed.y;
    return id;
}

void SdlBackend::destroyWindow(WindowId id) {
    // Erasing the entry frees the frame texture, the renderer and the window, in that order,
    // through the reversed order of their declaration.
    windows_.erase(id);
    // Events already translated for this window must not reach the caller after it has given up
    // the id.
    std::erase_if(pending_, [id](const Event& event) { return event.window == id; });
    // Forgetting the drag without a word keeps endQuietDrag from announcing the end of a drag for
    // a window that is gone.
    if (dragWindow_ == id) dragWindow_ = 0;
}

void SdlBackend::setTitle(WindowId id, std::string_view title) {
    // The view need not end in a zero byte, which SDL's C string needs, so it is copied first.
    if (Window* window = find(id)) SDL_SetWindowTitle(window->handle.get(), std::string(title).c_str());
}

void SdlBackend::setPosition(WindowId id, int x, int y) {
    Window* window = find(id);
    if (window == nullptr) return;
    const Borders borders = bordersOf(window->handle.get());
    // With a left border of 8 and a caption of 31, an outer corner of 100,50 puts the client area
    // at 108,81. The move event takes the same borders off again, gets 100,50 and is recognised as
    // our own.
    SDL_SetWindowPosition(window->handle.get(), x + borders.left, y + borders.top);
    window->x = x;
    window->y = y;
}

void SdlBackend::setClientSize(WindowId id, int width, int height) {
    Window* window = find(id);
    if (window == nullptr) return;
    // The stored size is what translateWindowEvent compares with; without it our own resize would
    // come back as a Resized event and start a drag.
    window->width = std::max(1, width);
    window->height = std::max(1, height);
    SDL_SetWindowSize(window->handle.get(), window->width, window->height);
}

void SdlBackend::setVisible(WindowId id, bool visible) {
    Window* window = find(id);
    if (window == nullptr) return;
    if (visible)
        SDL_ShowWindow(window->handle.get());
    else
        SDL_HideWindow(window->handle.get());
}

void SdlBackend::minimize(WindowId id) {
    if (Window* window = find(id)) {
        // Set in advance so that SDL's report of the minimise finds nothing changed and stays
        // silent. maximize and restore work the same way.
        window->placement = Placement::Minimized;
        SDL_MinimizeWindow(window->handle.get());
    }
}

void SdlBackend::maximize(WindowId id) {
    if (Window* window = find(id)) {
        window->placement = Placement::Maximized;
        SDL_MaximizeWindow(window->handle.get());
    }
}

void SdlBackend::restore(WindowId id) {
    if (Window* window = find(id)) {
        window->placement = Placement::Normal;
        SDL_RestoreWindow(window->handle.get());
    }
}

// False leaves the stored size as it was. The mode is used only on the way in; leaving fullscreen
// ignores it.
bool SdlBackend::setFullscreen(WindowId id, bool fullscreen, const DisplayMode& mode) {
    Window* window = find(id);
    if (window == nullptr) return false;
    SDL_Window* handle = window->handle.get();
    if (!fullscreen) {
        if (SDL_SetWindowFullscreen(handle, 0) != 0) {
            std::cerr << "display: cannot leave fullscreen: " << SDL_GetError() << '\n';
            return false;
        }
        // Nobody passes in the size to go back to, so SDL is asked; storing it keeps the size
        // event that follows from being reported as the user's.
        SDL_GetWindowSize(handle, &window->width, &window->height);
        return true;
    }
    SDL_DisplayMode wanted{};
    // Depths other than 16 are asked for as X8R8G8B8.
    wanted.format = mode.bitsPerPixel == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
    wanted.w = mode.width;
    wanted.h = mode.height;
    wanted.refresh_rate = mode.refreshRate;
    // The mode has to be attached to the window before the switch, because SDL_WINDOW_FULLSCREEN
    // takes the display to the window's own mode. If the first call fails the second is not tried.
    if (SDL_SetWindowDisplayMode(handle, &wanted) != 0 || SDL_SetWindowFullscreen(handle, SDL_WINDOW_FULLSCREEN) != 0) {
        std::cerr << "display: cannot go fullscreen at " << mode.width << "x" << mode.height << "x" << mode.bitsPerPixel
                  << ": " << SDL_GetError() << '\n';
        return false;
    }
    window->width = mode.width;
    window->height = mode.height;
    return true;
}

// Asks SDL at the time of the call and does not use the stored x, y, width and height, which only
// serve to recognise echoes.
WindowGeometry SdlBackend::geometry(WindowId id) const {
    const Window* window = find(id);
    if (window == nullptr) return {};
    SDL_Window* handle = window->handle.get();
    WindowGeometry geometry;
    int clientX = 0, clientY = 0;
    SDL_GetWindowPosition(handle, &clientX, &clientY);
    const Borders borders = bordersOf(handle);
    // The reverse of setPosition: a client area at 108,81 with borders 8 and 31 gives the outer
    // corner 100,50.
    geometry.x = clientX - borders.left;
    geometry.y = clientY - borders.top;
    SDL_GetWindowSize(handle, &geometry.clientWidth, &geometry.clientHeight);
    return geometry;
}

void SdlBackend::activate(WindowId id) {
    Window* window = find(id);
    if (window == nullptr) return;
    // Raising asks a window manager for the focus; where there is none (a
    // bare X server) only setting the input focus directly gives it.
    SDL_RaiseWindow(window->handle.get());
    // A refusal is only logged; the window stays usable and the caller is not told.
    if (SDL_SetWindowInputFocus(window->handle.get()) != 0)
        std::cerr << "display: the window could not take the keyboard focus: " << SDL_GetError() << '\n';
}

void SdlBackend::present(WindowId id, const ImageView& image) {
    Window* window = find(id);
    // The pitch counts pixels, not bytes, so one smaller than the width would make the rows
    // overlap. An unusable image leaves the window showing what it had.
    if (window == nullptr || image.pixels == nullptr || image.width <= 0 || image.height <= 0 ||
        image.pitch < image.width)
        return;
    // A renderer is tried unless this window has already lost the chance of one.
    // presentThroughRenderer gives false only when it has dropped the renderer, and then this same
    // frame still goes to the surface.
    if (!window->surfaceOnly && (window->renderer || makeRenderer(*window)) && presentThroughRenderer(*window, image))
        return;
    presentToSurface(*window, image);
}

// Made with the first frame, so that a window that never shows one has none;
// a window that cannot have one keeps its software surface from then on.
bool SdlBackend::makeRenderer(Window& window) {
    // The wish is passed at creation where possible; a later change by setSyncToRefresh is picked
    // up in presentThroughRenderer.
    const Uint32 flags = window.syncToRefresh ? SDL_RENDERER_PRESENTVSYNC : 0;
    SDL_Renderer* renderer = SDL_CreateRenderer(window.handle.get(), -1, flags);
    if (renderer == nullptr) {
        std::cerr << "display: no renderer for the window (" << SDL_GetError()
                  << "); frames go to its software surface\n";
        // Remembered for the life of the window, so that neither the attempt nor the message is
        // repeated with every frame.
        window.surfaceOnly = true;
        return false;
    }
    window.renderer.reset(renderer);
    // What the renderer says it does, which is not always what was asked:
    // a difference is set right before the first frame.
    SDL_RendererInfo info{};
    // If the renderer cannot be asked, it is taken to do what was requested, and no correction
    // follows.
    window.rendererSyncs = SDL_GetRendererInfo(renderer, &info) == 0 ? (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0
                                                                     : window.syncToRefresh;
    return true;
}

bool SdlBackend::presentThroughRenderer(Window& window, const ImageView& image) {
    SDL_Renderer* renderer = window.renderer.get();
    // setSyncToRefresh only stores the wish; it takes effect here, with the next frame.
    if (window.rendererSyncs != window.syncToRefresh) {
        // A renderer that cannot change keeps what it has and the frame is
        // still shown; it is told once, not again with every frame.
        if (SDL_RenderSetVSync(renderer, window.syncToRefresh ? 1 : 0) != 0)
            std::cerr << "display: the renderer cannot " << (window.syncToRefresh ? "wait for" : "stop waiting for")
                      << " the display's refresh: " << SDL_GetError() << '\n';
        // Stored even when the change failed. This is what keeps the message to one, since the two
        // flags now agree until the wish changes again.
        window.rendererSyncs = window.syncToRefresh;
    }
    // The texture is kept from frame to frame while the image size stays the same. The window's
    // size plays no part, since the copy below scales.
    if (!window.frame || window.frameWidth != image.width || window.frameHeight != image.height) {
        // The old texture goes before the new one is asked for, so the two are not held at once.
        // It also means that none is left if the renderer has to be dropped below.
        window.frame.reset();
        // RGB888 is SDL's name for X8R8G8B8: the top byte is ignored.
        SDL_Texture* frame =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, image.width, image.height);
        if (frame == nullptr) {
            std::cerr << "display: no " << image.width << "x" << image.height << " frame texture (" << SDL_GetError()
                      << "); frames go to the window's software surface\n";
            // The renderer must be gone before the surface is used, as SDL does not allow both on
            // one window. Its texture was freed above, which matters because destroying a renderer
            // also destroys its textures.
            window.renderer.reset();
            window.surfaceOnly = true;
            return false;
        }
        window.frame.reset(frame);
        window.frameWidth = image.width;
        window.frameHeight = image.height;
    }
    // SDL wants the pitch in bytes: a row of 640 pixels of four bytes each is 2560.
    if (SDL_UpdateTexture(window.frame.get(), nullptr, image.pixels, image.pitch * 4) != 0) {
        std::cerr << "display: the frame could not be uploaded: " << SDL_GetError() << '\n';
        // True means that the renderer stays in charge, not that the frame was shown. This frame
        // is skipped and the next one tries again.
        return true;
    }
    // The whole output: the renderer scales the image to the window as it is
    // now. It covers every pixel, so nothing is cleared first (where the
    // renderer is software, that clear was a pass over the window of its own).
    SDL_RenderCopy(renderer, window.frame.get(), nullptr, nullptr);
    // With vsync on, this call is where the thread waits for the display.
    SDL_RenderPresent(renderer);
    return true;
}

// Unlike the renderer path this one does not scale: the image sits at the top left, cut off where
// the window is smaller.
void SdlBackend::presentToSurface(Window& window, const ImageView& image) {
    // Asked for on every present: SDL makes a new surface after a size change.
    SDL_Surface* surface = SDL_GetWindowSurface(window.handle.get());
    // Without a surface the frame is dropped; the next present asks again.
    if (surface == nullptr) return;
    const int width = std::min(image.width, surface->w);
    const int height = std::min(image.height, surface->h);
    // What the image does not cover is black rather than stale.
    const SDL_Rect right{width, 0, surface->w - width, surface->h};
    // For a 640x480 image on an 800x600 surface, the right strip is 160 wide and all 600 high, and
    // the strip below is 640 wide and 120 high. The corner belongs to the right strip, so nothing
    // is filled twice.
    const SDL_Rect below{0, height, width, surface->h - height};
    const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
    if (right.w > 0) SDL_FillRect(surface, &right, black);
    if (below.h > 0) SDL_FillRect(surface, &below, black);
    // Some surfaces only have valid pixels while locked. The fills above are SDL calls and need no
    // lock.
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    // The surface has the window's own pixel format, which need not be X8R8G8B8, so the pixels are
    // converted rather than copied. Only the part that fits is touched.
    SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGB888, image.pixels, image.pitch * 4, surface->format->format,
                      surface->pixels, surface->pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    // The surface has no refresh of its own to wait for: the wait is timed.
    if (window.syncToRefresh) waitForRefresh(window);
    // Comes after the wait, so the finished picture appears at the moment waited for.
    SDL_UpdateWindowSurface(window.handle.get());
}

void SdlBackend::setSyncToRefresh(WindowId id, bool sync) {
    // Nothing is passed to SDL here, so this may be called before the window has a renderer.
    if (Window* window = find(id)) window->syncToRefresh = sync;
}

SDL_Window* SdlBackend::sdlWindow(WindowId id) const {
    const Window* window = find(id);
    return window == nullptr ? nullptr : window->handle.get();
}

void SdlBackend::setKey(int vk, int sideVk, bool down) {
    // For a modifier this is only a first value, which the loop below corrects from the two sides.
    // The key table yields codes below 256, the size of keys_.
    keys_[static_cast<std::size_t>(vk)] = down;
    if (sideVk != 0) keys_[static_cast<std::size_t>(sideVk)] = down;
    // The generic modifier stays down while the other side still is.
    static constexpr int kPairs[][3] = {
        {VK_SHIFT, VK_LSHIFT, VK_RSHIFT}, {VK_CONTROL, VK_LCONTROL, VK_RCONTROL}, {VK_MENU, VK_LMENU, VK_RMENU}};
    // With both shifts held, letting go of the left one first clears VK_SHIFT and VK_LSHIFT.
    // VK_RSHIFT is still down, so VK_SHIFT is set again here and is released only with the second
    // key.
    for (const auto& pair : kPairs)
        if (sideVk == pair[1] || sideVk == pair[2])
            keys_[static_cast<std::size_t>(pair[0])] =
                keys_[static_cast<std::size_t>(pair[1])] || keys_[static_cast<std::size_t>(pair[2])];
}

void SdlBackend::translateWindowEvent(const SDL_Event& sdlEvent) {
    WindowId id = 0;
    Window* window = findBySdlId(sdlEvent.window.windowID, id);
    if (window == nullptr) return;
    // Reports a placement only when it differs from the stored one, so what minimize, maximize and
    // restore asked for, and repeats from SDL, produce no event.
    const auto placed = [&](Placement placement, EventKind kind) {
        if (window->placement == placement) return;
        window->placement = placement;
        pending_.push_back(eventFor(kind, id));
    };
    switch (sdlEvent.window.event) {
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        // SDL sends both for one change, and also for our own SetWindowSize.
        const int width = sdlEvent.window.data1;
        const int height = sdlEvent.window.data2;
        // The first of the two events stores the size, so the second stops here, and so does the
        // echo of setClientSize.
        if (width == window->width && height == window->height) return;
        window->width = width;
        window->height = height;
        // Called before the event is queued, so that SizeMoveStarted reaches the program ahead of
        // the first Resized.
        dragging(id);
        Event event = eventFor(EventKind::Resized, id);
        event.width = width;
        event.height = height;
        pending_.push_back(event);
        return;
    }
    case SDL_WINDOWEVENT_MOVED: {
        const Borders borders = bordersOf(window->handle.get());
        // SDL gives the client corner; the borders come off before the comparison because the
        // stored position is the outer corner.
        const int x = sdlEvent.window.data1 - borders.left;
        const int y = sdlEvent.window.data2 - borders.top;
        if (x == window->x && y == window->y) return;
        window->x = x;
        window->y = y;
        // As with a resize, the start of the drag is queued before the move itself.
        dragging(id);
        Event event = eventFor(EventKind::Moved, id);
        event.x = x;
        event.y = y;
        pending_.push_back(event);
        return;
    }
    case SDL_WINDOWEVENT_CLOSE: pending_.push_back(eventFor(EventKind::CloseRequested, id)); return;
    case SDL_WINDOWEVENT_MINIMIZED: placed(Placement::Minimized, EventKind::Minimized); return;
    case SDL_WINDOWEVENT_MAXIMIZED: placed(Placement::Maximized, EventKind::Maximized); return;
    case SDL_WINDOWEVENT_RESTORED: placed(Placement::Normal, EventKind::Restored); return;
    case SDL_WINDOWEVENT_EXPOSED: pending_.push_back(eventFor(EventKind::Exposed, id)); return;
    case SDL_WINDOWEVENT_FOCUS_GAINED: pending_.push_back(eventFor(EventKind::FocusGained, id)); return;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // Keys let go elsewhere never reach us; forget them rather than stick.
        keys_.fill(false);
        pending_.push_back(eventFor(EventKind::FocusLost, id));
        return;
    default: return;
    }
}

// Turns one SDL event into zero or more entries of pending_ and keeps the key state up to date on
// the way.
void SdlBackend::translate(const SDL_Event& sdlEvent) {
    WindowId id = 0;
    switch (sdlEvent.type) {
    case SDL_WINDOWEVENT: translateWindowEvent(sdlEvent); return;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        int vk = 0;
        const KeyMapping* mapping = findKey(sdlEvent.key.keysym.sym, vk);
        if (mapping == nullptr) return;
        const bool down = sdlEvent.type == SDL_KEYDOWN;
        // The state changes before the window is looked up, so isKeyDown is right even when the
        // event names no known window.
        setKey(vk, mapping->sideVk, down);
        // SDL takes a moment to follow a focus change and names no window
        // meanwhile; the key still counts, and the focus window gets it.
        if (findBySdlId(sdlEvent.key.windowID, id) == nullptr) id = 0;
        // An event can leave here with window 0, so the reader of key events has to be ready for
        // it.
        Event event = eventFor(down ? EventKind::KeyDown : EventKind::KeyUp, id);
        event.vk = vk;
        // Only a press can be a repeat; a release has the flag cleared whatever SDL says.
        event.repeat = down && sdlEvent.key.repeat != 0;
        pending_.push_back(event);
        return;
    }
    case SDL_MOUSEMOTION: {
        if (findBySdlId(sdlEvent.motion.windowID, id) == nullptr) return;
        Event event = eventFor(EventKind::MouseMove, id);
        event.x = sdlEvent.motion.x;
        event.y = sdlEvent.motion.y;
        pending_.push_back(event);
        return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const int button = buttonIndex(sdlEvent.button.button);
        // Unlike a key, a mouse event without a known window is dropped, because its coordinates
        // are relative to that window.
        if (button < 0 || findBySdlId(sdlEvent.button.windowID, id) == nullptr) return;
        Event event =
            eventFor(sdlEvent.type == SDL_MOUSEBUTTONDOWN ? EventKind::MouseButtonDown : EventKind::MouseButtonUp, id);
        event.button = button;
        event.x = sdlEvent.button.x;
        event.y = sdlEvent.button.y;
        pending_.push_back(event);
        return;
    }
    default: return;  // SDL_QUIT follows a close box we already reported
    }
}

namespace {
// How long a window must stay still before its drag counts as over. A longer time delays
// SizeMoveEnded; a shorter one would split a drag in which the user pauses.
constexpr auto kDragQuiet = std::chrono::milliseconds(300);
}

void SdlBackend::dragging(WindowId id) {
    if (dragWindow_ != id) {
        // Only one drag is tracked. Ending the old one at once puts its SizeMoveEnded before the
        // SizeMoveStarted of the next window.
        endQuietDrag(true);
        dragWindow_ = id;
        pending_.push_back(eventFor(EventKind::SizeMoveStarted, id));
    }
    // Renewed by each reported move or resize, which pushes the end of the drag further back.
    lastDragEvent_ = std::chrono::steady_clock::now();
}

void SdlBackend::endQuietDrag(bool force) {
    if (dragWindow_ == 0) return;
    // Without force the drag goes on until kDragQuiet has passed since the last move or resize.
    if (!force && std::chrono::steady_clock::now() - lastDragEvent_ < kDragQuiet) return;
    if (windows_.count(dragWindow_)) pending_.push_back(eventFor(EventKind::SizeMoveEnded, dragWindow_));
    dragWindow_ = 0;
}

int SdlBackend::msUntilDragEnds() const {
    // Negative means that no drag is running, which waitEvent reads as having no deadline from
    // this side.
    if (dragWindow_ == 0) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(lastDragEvent_ + kDragQuiet -
                                                                            std::chrono::steady_clock::now());
    // The conversion cuts off fractions: 120.6 ms left would become 120 and wake the caller just
    // too early, so 1 is added and it waits 121. The result is at least 1, even when the time has
    // already passed.
    return static_cast<int>(std::max<long long>(left.count(), 0) + 1);
}

bool SdlBackend::pollEvent(Event& event) {
    SDL_Event sdlEvent;
    while (pending_.empty() && SDL_PollEvent(&sdlEvent) != 0) translate(sdlEvent);
    // Judged only once SDL has nothing more to give, because a move still in its queue would keep
    // the drag alive.
    if (pending_.empty()) endQuietDrag(false);
    if (pending_.empty()) return false;
    // One event per call, oldest first; whatever else the translation produced waits in pending_
    // for the next call.
    event = pending_.front();
    pending_.pop_front();
    return true;
}

// A negative timeout waits without limit, and 0 polls once and returns. The drag's end is a second
// deadline, since SDL sends no event for it.
bool SdlBackend::waitEvent(Event& event, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // A fixed end point, so that events which translate to nothing do not stretch the wait. It is
    // not used when the timeout is negative.
    const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    while (!pollEvent(event)) {
        // Many SDL events translate to nothing, so wait again for what is left.
        SDL_Event sdlEvent;
        int got = 0;
        const int dragLeft = msUntilDragEnds();
        // Only with neither a timeout nor a running drag may the thread sleep until SDL has
        // something.
        if (timeoutMs < 0 && dragLeft < 0) {
            got = SDL_WaitEvent(&sdlEvent);
            if (got == 0) return false;  // SDL's event system failed; waiting longer will not help
        } else {
            long long left = timeoutMs < 0
                                 ? dragLeft
                                 : std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now()).count();
            // Tested before the drag shortens the wait, so only the caller's own timeout can end
            // it with false.
            if (timeoutMs >= 0 && left <= 0) return false;
            // With 1000 ms to go and a drag ending in 120, this sleeps for 120 at most. The loop
            // then calls pollEvent, which finds the window quiet and returns SizeMoveEnded.
            if (dragLeft >= 0) left = std::min<long long>(left, dragLeft);
            got = SDL_WaitEventTimeout(&sdlEvent, static_cast<int>(left));
        }
        // The wait has taken the event out of SDL's queue, so it is lost unless it is translated
        // here. After a plain timeout there is nothing to translate and the loop checks its
        // deadlines again.
        if (got != 0) translate(sdlEvent);
    }
    return true;
}

bool SdlBackend::isKeyDown(int vk) const {
    // keys_ has 256 entries, and 0 is not a key.
    if (vk <= 0 || vk >= 256) return false;
    static constexpr struct {
        int vk;
        Uint32 mask;
    } kButtons[] = {{VK_LBUTTON, SDL_BUTTON_LMASK}, {VK_RBUTTON, SDL_BUTTON_RMASK}, {VK_MBUTTON, SDL_BUTTON_MMASK}};
    // Mouse buttons never enter keys_, so SDL is asked for their present state, which also covers
    // presses outside our windows.
    for (const auto& button : kButtons)
        if (button.vk == vk) return (SDL_GetGlobalMouseState(nullptr, nullptr) & button.mask) != 0;
    return keys_[static_cast<std::size_t>(vk)];
}

// Desktop coordinates, unlike the mouse events, whose coordinates are relative to the window.
void SdlBackend::cursorPosition(int& x, int& y) const { SDL_GetGlobalMouseState(&x, &y); }

void SdlBackend::showCursor(bool visible) { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

void SdlBackend::waitForRefresh(Window& window) {
    using Clock = std::chrono::steady_clock;
    int hz = 60;
    SDL_DisplayMode mode{};
    // The rate stays at 60 when the window's mode cannot be read or names none.
    if (SDL_GetWindowDisplayMode(window.handle.get(), &mode) == 0 && mode.refresh_rate > 0) hz = mode.refresh_rate;
    const auto nanoseconds = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    };
    // The period is in whole nanoseconds: at 60 Hz it is 16,666,666.
    const std::int64_t due = nextRefresh(window.lastShownNs, nanoseconds(), 1'000'000'000LL / hz);
    // The clock is read again after each sleep, so the loop ends only when due has been reached. A
    // due time already past means no sleep at all.
    for (std::int64_t now = nanoseconds(); now < due; now = nanoseconds())
        std::this_thread::sleep_for(std::chrono::nanoseconds(due - now));
    // The time really reached is stored, not due, so a late wake-up counts in the pacing of the
    // next frame.
    window.lastShownNs = nanoseconds();
}

void SdlBackend::showNotice(std::string_view caption, std::string_view text, bool error) {
    const std::string captionText(caption);
    const std::string bodyText(text);
    // Logged before the box opens, because the box holds this thread until it is closed.
    std::cerr << (error ? "[error] " : "[notice] ") << captionText << ": " << bodyText << '\n';
    const Uint32 flags = error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    if (SDL_ShowSimpleMessageBox(flags, captionText.c_str(), bodyText.c_str(), nullptr) != 0)
        std::cerr << "display: the notice could not be shown: " << SDL_GetError() << '\n';
}

}  // namespace platform::display
