// The virtual display's window manager: window state, the timed input queue
// and the images presented. All state sits behind one mutex so that a test
// may inject input from another thread while the program waits for events.
#include "platform/display/virtual_backend.h"

#include <winuser.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iostream>

namespace platform::display {
namespace {

// The first window goes to 40,40, the second to 72,72 and the eighth to 264,264; the ninth is at
// 40,40 again.
constexpr int kCascadeOrigin = 40;
constexpr int kCascadeStep = 32;
constexpr int kCascadeSteps = 8;  // then start again at the origin

// The whole text has to be the number. Empty text, spaces, a leading plus, trailing characters and
// values too large for an int fail; a minus is accepted, so callers check the range.
bool parseInt(std::string_view text, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// One "WxHxB[@R]" entry.
bool parseMode(std::string_view text, DisplayMode& mode) {
    std::string_view sizePart = text;
    int refresh = 60;
    // For "800x600x16@75" the sign is at index 10: sizePart becomes "800x600x16" and refresh 75.
    // Without a sign the rate stays at 60.
    if (const std::size_t at = text.find('@'); at != std::string_view::npos) {
        sizePart = text.substr(0, at);
        if (!parseInt(text.substr(at + 1), refresh) || refresh <= 0) return false;
    }
    int values[3] = {};
    // The first two passes cut a field off at the next 'x' and the third takes all that is left.
    // "800x600x16" gives 800, 600 and 16, while "800x600x16x2" fails because "16x2" is not a
    // number.
    for (int i = 0; i < 3; ++i) {
        const std::size_t cross = sizePart.find('x');
        const std::string_view field = i < 2 ? sizePart.substr(0, cross) : sizePart;
        if ((i < 2 && cross == std::string_view::npos) || !parseInt(field, values[i])) return false;
        if (i < 2) sizePart.remove_prefix(cross + 1);
    }
    if (values[0] <= 0 || values[1] <= 0 || (values[2] != 32 && values[2] != 16)) return false;
    // Written only when every part is good, so a failed entry leaves mode as it was.
    mode = DisplayMode{values[0], values[1], values[2], refresh};
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The range of indices into the key state; 0 is not a key.
bool validKey(int vk) { return vk > 0 && vk < 256; }

}  // namespace

// All or nothing: modes and desktop are written only after the last entry has parsed, so on false
// they keep their old contents and only error is set.
bool parseModeList(std::string_view text, std::vector<DisplayMode>& modes, DisplayMode& desktop, std::string& error) {
    std::vector<DisplayMode> parsed;
    std::size_t index = 0;
    while (true) {
        const std::size_t comma = text.find(',');
        // Without a comma the count is npos and substr takes the rest, which makes this the last
        // entry. Blanks around an entry are allowed, blanks inside are not.
        const std::string_view entry = trim(text.substr(0, comma));
        // Counted from 1 for the message, with duplicates included, so the number matches the
        // place in the text.
        ++index;
        DisplayMode mode;
        if (!parseMode(entry, mode)) {
            error = "display mode " + std::to_string(index) + " '" + std::string(entry) +
                    "' is not WIDTHxHEIGHTxBITS@HZ with BITS 32 or 16";
            return false;
        }
        if (std::find(parsed.begin(), parsed.end(), mode) == parsed.end()) parsed.push_back(mode);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    // The first entry is the desktop. There is always one, since each pass either returns or
    // leaves at least one mode in parsed.
    desktop = parsed.front();
    modes = std::move(parsed);
    return true;
}

std::vector<DisplayMode> VirtualBackend::defaultModes() {
    static constexpr int kSizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1920, 1080}};
    std::vector<DisplayMode> modes;
    // Each size appears at 32 bits and then at 16, so the six sizes give twelve modes, all at 60
    // Hz.
    for (const auto& size : kSizes)
        for (int bits : {32, 16}) modes.push_back(DisplayMode{size[0], size[1], bits, 60});
    return modes;
}

// This mode is also in defaultModes, so a program can ask for fullscreen at the desktop's own
// mode.
DisplayMode VirtualBackend::defaultDesktopMode() { return DisplayMode{1024, 768, 32, 60}; }

std::unique_ptr<VirtualBackend> VirtualBackend::fromEnvironment(std::string& error) {
    const char* value = std::getenv(kVirtualModesVariable);
    // An unset variable means the defaults. One that is set but wrong is an error rather than a
    // silent fall back to them.
    if (value == nullptr) return std::make_unique<VirtualBackend>();
    std::vector<DisplayMode> modes;
    DisplayMode desktop;
    if (!parseModeList(value, modes, desktop, error)) {
        error = std::string(kVirtualModesVariable) + ": " + error;
        return nullptr;
    }
    return std::make_unique<VirtualBackend>(std::move(modes), desktop);
}

VirtualBackend::VirtualBackend() : VirtualBackend(defaultModes(), defaultDesktopMode()) {}

// start_ is the zero point for the times given to injectAt, so a script's clock runs from the
// construction of the backend.
VirtualBackend::VirtualBackend(std::vector<DisplayMode> modes, DisplayMode desktop)
    : modes_(std::move(modes)), desktop_(desktop), start_(Clock::now()) {}

// Read without the lock, as is desktop_ below: no method here changes either of them after
// construction.
std::vector<DisplayMode> VirtualBackend::modes() const { return modes_; }

DisplayMode VirtualBackend::desktopMode() const { return desktop_; }

// The caller must hold mutex_, and the pointer is good only while it does, because destroyWindow
// may erase the entry from another thread.
VirtualBackend::Window* VirtualBackend::find(WindowId id) {
    const auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : &it->second;
}

const VirtualBackend::Window* VirtualBackend::find(WindowId id) const {
    const auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : &it->second;
}

// The end of stacking_ is the top. The topmost visible window gets the input; if all are hidden
// the last one in the list does, and 0 means there are no windows.
WindowId VirtualBackend::focusTarget() const {
    for (auto it = stacking_.rbegin(); it != stacking_.rend(); ++it)
        if (windows_.at(*it).state.visible) return *it;
    return stacking_.empty() ? 0 : stacking_.back();
}

void VirtualBackend::raise(WindowId id) {
    // Taken out first, so that a window is in the list only once however often it is raised.
    stacking_.erase(std::remove(stacking_.begin(), stacking_.end(), id), stacking_.end());
    stacking_.push_back(id);
}

WindowId VirtualBackend::createWindow(const WindowDesc& desc) {
    std::lock_guard lock(mutex_);
    const WindowId id = nextId_++;
    Window window;
    window.state.title = desc.title;
    window.state.visible = desc.visible;
    WindowGeometry& geometry = window.state.geometry;
    if (desc.defaultPosition) {
        // Only windows that ask for a default position move the cascade on.
        geometry.x = geometry.y = kCascadeOrigin + kCascadeStep * (cascade_++ % kCascadeSteps);
    } else {
        geometry.x = desc.x;
        geometry.y = desc.y;
    }
    // A negative size becomes 0.
    geometry.clientWidth = std::max(0, desc.clientWidth);
    geometry.clientHeight = std::max(0, desc.clientHeight);
    // The place to return to is set from the start, so it holds a real rectangle before the first
    // maximise or fullscreen.
    window.restoreGeometry = geometry;
    windows_.emplace(id, std::move(window));
    // A window that appears later goes on top, as a window manager stacks it.
    if (desc.visible)
        raise(id);
    else
        stacking_.insert(stacking_.begin(), id);
    return id;
}

void VirtualBackend::destroyWindow(WindowId id) {
    std::lock_guard lock(mutex_);
    // Later input that names this id finds no window in apply and is dropped there, so the timed
    // queue needs no clean-up.
    windows_.erase(id);
    stacking_.erase(std::remove(stacking_.begin(), stacking_.end(), id), stacking_.end());
    // Events already released but not yet read must not reach the program after the window is
    // gone.
    std::erase_if(ready_, [id](const Event& event) { return event.window == id; });
}

void VirtualBackend::setTitle(WindowId id, std::string_view title) {
    std::lock_guard lock(mutex_);
    if (Window* window = find(id)) window->state.title = std::string(title);
}

// Only the state changes and no event is queued, as with the other requests from the program;
// moves and sizes are announced when they come in as input.
void VirtualBackend::setPosition(WindowId id, int x, int y) {
    std::lock_guard lock(mutex_);
    if (Window* window = find(id)) {
        window->state.geometry.x = x;
        window->state.geometry.y = y;
    }
}

void VirtualBackend::setClientSize(WindowId id, int width, int height) {
    std::lock_guard lock(mutex_);
    if (Window* window = find(id)) {
        window->state.geometry.clientWidth = std::max(0, width);
        window->state.geometry.clientHeight = std::max(0, height);
    }
}

void VirtualBackend::setVisible(WindowId id, bool visible) {
    std::lock_guard lock(mutex_);
    if (Window* window = find(id)) {
        // Only a window that was hidden goes to the top; showing one that is already visible
        // leaves the stacking alone.
        if (visible && !window->state.visible) raise(id);
        window->state.visible = visible;
    }
}

void VirtualBackend::minimize(WindowId id) {
    std::lock_guard lock(mutex_);
    // The geometry and the maximised flag are kept, so that restore can bring the window back as
    // it was.
    if (Window* window = find(id)) window->state.minimized = true;
}

void VirtualBackend::maximize(WindowId id) {
    std::lock_guard lock(mutex_);
    Window* window = find(id);
    if (window == nullptr) return;
    // Maximising twice must not save the desktop-sized rectangle as the one to go back to.
    if (!window->state.maximized) window->restoreGeometry = window->state.geometry;
    window->state.geometry = WindowGeometry{0, 0, desktop_.width, desktop_.height};
    window->state.maximized = true;
    window->state.minimized = false;
}

void VirtualBackend::restore(WindowId id) {
    std::lock_guard lock(mutex_);
    Window* window = find(id);
    if (window == nullptr) return;
    // A minimised window comes back as it was, maximised or not.
    if (window->state.minimized) {
        window->state.minimized = false;
    } else if (window->state.maximized) {
        window->state.geometry = window->restoreGeometry;
        window->state.maximized = false;
    }
}

// False for an unknown window or a mode that is not in the list, with nothing changed. Leaving
// fullscreen does not look at the mode.
bool VirtualBackend::setFullscreen(WindowId id, bool fullscreen, const DisplayMode& mode) {
    std::lock_guard lock(mutex_);
    Window* window = find(id);
    if (window == nullptr) return false;
    if (!fullscreen) {
        // Leaving when the window is not fullscreen succeeds and keeps its geometry.
        if (window->state.fullscreen) window->state.geometry = window->restoreGeometry;
        window->state.fullscreen = false;
        return true;
    }
    if (std::find(modes_.begin(), modes_.end(), mode) == modes_.end()) return false;
    // A change from one fullscreen mode to another keeps the rectangle saved on the first entry,
    // so that leaving later goes back to the window and not to the earlier mode.
    if (!window->state.fullscreen && !window->state.maximized) window->restoreGeometry = window->state.geometry;
    window->state.geometry = WindowGeometry{0, 0, mode.width, mode.height};
    window->state.fullscreen = true;
    window->state.minimized = false;
    return true;
}

WindowGeometry VirtualBackend::geometry(WindowId id) const {
    std::lock_guard lock(mutex_);
    // Timed input that is already due is applied first, so a scripted move counts even if the
    // program has not polled since.
    releaseDue(Clock::now());
    const Window* window = find(id);
    return window == nullptr ? WindowGeometry{} : window->state.geometry;
}

void VirtualBackend::activate(WindowId id) {
    std::lock_guard lock(mutex_);
    // The window the user's next input without a window goes to.
    if (find(id) != nullptr) raise(id);
}

void VirtualBackend::setSyncToRefresh(WindowId id, bool sync) {
    std::lock_guard lock(mutex_);
    // The wish is only recorded for windowState to report; present does not wait here.
    if (Window* window = find(id)) window->state.syncToRefresh = sync;
}

void VirtualBackend::present(WindowId id, const ImageView& image) {
    // Needs no lock, since it looks only at the caller's image. The pitch counts pixels, so it
    // cannot be less than the width.
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0 || image.pitch < image.width) return;
    std::lock_guard lock(mutex_);
    Window* window = find(id);
    if (window == nullptr) return;
    Image& copy = window->image;
    copy.width = image.width;
    copy.height = image.height;
    copy.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    // Copied row by row to drop the padding. With a width of 3 and a pitch of 4, row 1 is read
    // from index 4 and written to index 3.
    for (int row = 0; row < image.height; ++row) {
        const std::uint32_t* source =
            image.pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(image.pitch);
        std::copy(source, source + image.width, copy.pixels.begin() + static_cast<std::ptrdiff_t>(row) * image.width);
    }
    // Only frames that were really stored are counted.
    ++window->presents;
}

// The pixels must lie row after row with no padding, since there is no pitch. On false the
// caller's vector is untouched.
bool VirtualBackend::presentOwned(WindowId id, std::vector<std::uint32_t>& pixels, int width, int height) {
    if (width <= 0 || height <= 0 || pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return false;
    std::lock_guard lock(mutex_);
    Window* window = find(id);
    if (window == nullptr) return false;
    // The frame becomes the window's image as it is; the caller gets the old storage to fill next.
    window->image.pixels.swap(pixels);
    // The caller's vector may be longer than the frame; it is cut to size so that the image holds
    // exactly width times height pixels.
    window->image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    window->image.width = width;
    window->image.height = height;
    ++window->presents;
    return true;
}

bool VirtualBackend::shownImage(WindowId id, std::vector<std::uint32_t>& pixels, int& width, int& height) const {
    std::lock_guard lock(mutex_);
    const Window* window = find(id);
    // The image has no size until the first present, so a window that has shown nothing gives
    // false and leaves the outputs alone.
    if (window == nullptr || window->image.width <= 0 || window->image.height <= 0) return false;
    pixels = window->image.pixels;
    width = window->image.width;
    height = window->image.height;
    return true;
}

// The caller holds mutex_. The queue is sorted by time, so the loop can stop at the first entry
// that is not yet due.
void VirtualBackend::releaseDue(Clock::time_point now) const {
    while (!timed_.empty() && timed_.begin()->first <= now) {
        // Copied before its entry is erased, as the reference would not survive that.
        Event event = timed_.begin()->second;
        timed_.erase(timed_.begin());
        apply(event);
    }
}

// The window manager's share of an input event, then the event itself.
void VirtualBackend::apply(Event event) const {
    if (event.kind == EventKind::KeyDown || event.kind == EventKind::KeyUp) {
        if (!validKey(event.vk)) return;
        const bool down = event.kind == EventKind::KeyDown;
        // Worked out from the old key state, so it has to come before the next line. A second
        // KeyDown without a KeyUp between them is a repeat, whatever the sender put in the flag.
        event.repeat = down && keys_[static_cast<std::size_t>(event.vk)];
        keys_[static_cast<std::size_t>(event.vk)] = down;
    }
    if (event.kind == EventKind::MouseButtonDown || event.kind == EventKind::MouseButtonUp) {
        static constexpr int kButtonKeys[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
        if (event.button < 0 || event.button > 2) return;
        // Buttons share the key state under their virtual keys, so isKeyDown needs no special case
        // for them.
        keys_[kButtonKeys[event.button]] = event.kind == EventKind::MouseButtonDown;
    }

    // Input without a window goes where the focus would be at the moment it is applied, not when
    // it was queued.
    if (event.window == 0) event.window = focusTarget();
    const auto found = windows_.find(event.window);
    if (found == windows_.end()) return;  // nobody to tell; key state above still changed
    WindowState& state = found->second.state;
    WindowGeometry& geometry = state.geometry;

    switch (event.kind) {
    case EventKind::MouseMove:
    case EventKind::MouseButtonDown:
    case EventKind::MouseButtonUp:
        // Mouse events are relative to the window and the cursor to the desktop: 10,5 in a window
        // at 40,40 puts the cursor at 50,45.
        cursorX_ = geometry.x + event.x;
        cursorY_ = geometry.y + event.y;
        break;
    case EventKind::Resized:
        geometry.clientWidth = std::max(0, event.width);
        geometry.clientHeight = std::max(0, event.height);
        // A size given by the user ends both the maximised and the minimised state.
        state.maximized = false;
        state.minimized = false;
        break;
    case EventKind::Moved:
        geometry.x = event.x;
        geometry.y = event.y;
        break;
    case EventKind::FocusGained:
    case EventKind::FocusLost: state.focused = event.kind == EventKind::FocusGained; break;
    case EventKind::Minimized: state.minimized = true; break;
    case EventKind::Maximized:
    case EventKind::Restored: {
        // Kept to tell below whether the size really changed; bringing back a minimised window
        // changes only a flag and announces no size.
        const WindowGeometry before = geometry;
        if (event.kind == EventKind::Maximized) {
            if (!state.maximized) found->second.restoreGeometry = geometry;
            geometry = WindowGeometry{0, 0, desktop_.width, desktop_.height};
            state.maximized = true;
            state.minimized = false;
        } else if (state.minimized) {
            state.minimized = false;
        } else if (state.maximized) {
            geometry = found->second.restoreGeometry;
            state.maximized = false;
        }
        // A new size is announced first, as a real window system does.
        if (geometry.clientWidth != before.clientWidth || geometry.clientHeight != before.clientHeight) {
            // Maximising a 640x480 window on a 1024x768 desktop queues Resized with 1024x768 and
            // then Maximized with the same size.
            Event resized;
            resized.kind = EventKind::Resized;
            resized.window = event.window;
            resized.width = geometry.clientWidth;
            resized.height = geometry.clientHeight;
            ready_.push_back(resized);
        }
        event.width = geometry.clientWidth;
        event.height = geometry.clientHeight;
        break;
    }
    default: break;
    }
    // Queued last, so that by the time the program reads the event the window state already agrees
    // with it.
    ready_.push_back(event);
}

// Called with mutex_ held. On false the caller's event is left alone.
bool VirtualBackend::takeReady(Event& event) const {
    if (ready_.empty()) return false;
    event = ready_.front();
    ready_.pop_front();
    return true;
}

bool VirtualBackend::pollEvent(Event& event) {
    std::lock_guard lock(mutex_);
    releaseDue(Clock::now());
    return takeReady(event);
}

bool VirtualBackend::waitEvent(Event& event, int timeoutMs) {
    std::unique_lock lock(mutex_);
    // A negative timeout means no limit; giveUp then has no meaning and is not looked at.
    const bool limited = timeoutMs >= 0;
    const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
    while (true) {
        const Clock::time_point now = Clock::now();
        releaseDue(now);
        // Comes before the check of the time, so input that falls due just as the wait ends is
        // still delivered, and a timeout of 0 works as a poll.
        if (takeReady(event)) return true;
        if (limited && now >= giveUp) return false;
        // Sleep until the next input falls due or the wait ends, whichever is
        // first; an injection from another thread wakes us earlier.
        if (!timed_.empty()) {
            // The lock is released while sleeping, which lets other threads inject. The reason for
            // waking does not matter: the loop looks at the queues and the clock afresh.
            wake_.wait_until(lock, limited ? std::min(giveUp, timed_.begin()->first) : timed_.begin()->first);
        } else if (limited) {
            wake_.wait_until(lock, giveUp);
        } else {
            // With no limit and no timed input, only an injection can end this sleep.
            wake_.wait(lock);
        }
    }
}

bool VirtualBackend::isKeyDown(int vk) const {
    std::lock_guard lock(mutex_);
    // A program that only asks for key states and never polls still sees its scripted keys this
    // way.
    releaseDue(Clock::now());
    if (!validKey(vk)) return false;
    // The side-specific codes follow the generic one: input only knows "Shift".
    static constexpr int kSides[][2] = {{VK_LSHIFT, VK_SHIFT},     {VK_RSHIFT, VK_SHIFT}, {VK_LCONTROL, VK_CONTROL},
                                        {VK_RCONTROL, VK_CONTROL}, {VK_LMENU, VK_MENU},   {VK_RMENU, VK_MENU}};
    if (keys_[static_cast<std::size_t>(vk)]) return true;
    // This works in one direction: with VK_SHIFT down both VK_LSHIFT and VK_RSHIFT read as down,
    // while a side code set by itself does not set the generic one.
    for (const auto& side : kSides)
        if (side[0] == vk) return keys_[static_cast<std::size_t>(side[1])];
    return false;
}

void VirtualBackend::cursorPosition(int& x, int& y) const {
    std::lock_guard lock(mutex_);
    releaseDue(Clock::now());
    x = cursorX_;
    y = cursorY_;
}

void VirtualBackend::showCursor(bool visible) {
    std::lock_guard lock(mutex_);
    cursorVisible_ = visible;
}

void VirtualBackend::showNotice(std::string_view caption, std::string_view text, bool error) {
    {
        // The lock covers only the stored notice, so other threads are not held up while the log
        // is written.
        std::lock_guard lock(mutex_);
        notices_.push_back(Notice{std::string(caption), std::string(text), error});
    }
    // Nobody can click a virtual message box: it is read in the log instead.
    std::string block = std::string(error ? "[error] " : "[notice] ") + std::string(caption) + "\n";
    std::size_t begin = 0;
    // Runs once more when begin equals the size, so empty text still gives one line. "a\r\nb"
    // gives the lines "a" and "b", each indented, with the carriage return removed.
    while (begin <= text.size()) {
        const std::size_t end = std::min(text.find('\n', begin), text.size());
        std::string_view line = text.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        block += "    " + std::string(line) + "\n";
        begin = end + 1;
    }
    // Written as one string, so the lines of a notice stay together.
    std::cerr << block << std::flush;
}

void VirtualBackend::inject(const Event& event) {
    {
        std::lock_guard lock(mutex_);
        releaseDue(Clock::now());  // keep input that is already due ahead of this one
        apply(event);
    }
    // After the lock is released, so that a thread woken in waitEvent can take it at once.
    wake_.notify_all();
}

// The time counts from the construction of the backend, not from now. Negative times become 0, and
// a time already past is released at the next look at the queue.
void VirtualBackend::injectAt(double secondsFromStart, Event event) {
    const auto offset =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(0.0, secondsFromStart)));
    {
        std::lock_guard lock(mutex_);
        timed_.emplace(start_ + offset, event);
    }
    // A sleeping waitEvent may have chosen a later wake-up; this makes it work out the time again
    // with the new entry.
    wake_.notify_all();
}

void VirtualBackend::setKeyDown(int vk, bool down) {
    std::lock_guard lock(mutex_);
    // Changes the state without queueing an event. A KeyDown injected afterwards for a key set
    // down here therefore counts as a repeat.
    if (validKey(vk)) keys_[static_cast<std::size_t>(vk)] = down;
}

// A copy, so the caller can look at it without the lock while the program presents further frames.
// Empty for an unknown window.
VirtualBackend::Image VirtualBackend::lastImage(WindowId id) const {
    std::lock_guard lock(mutex_);
    const Window* window = find(id);
    return window == nullptr ? Image{} : window->image;
}

long VirtualBackend::presentCount(WindowId id) const {
    std::lock_guard lock(mutex_);
    const Window* window = find(id);
    return window == nullptr ? 0 : window->presents;
}

std::vector<VirtualBackend::Notice> VirtualBackend::notices() const {
    std::lock_guard lock(mutex_);
    return notices_;
}

VirtualBackend::WindowState VirtualBackend::windowState(WindowId id) const {
    std::lock_guard lock(mutex_);
    // Due input is applied first, so the state includes it even if its events have not been read
    // yet.
    releaseDue(Clock::now());
    const Window* window = find(id);
    return window == nullptr ? WindowState{} : window->state;
}

bool VirtualBackend::cursorVisible() const {
    std::lock_guard lock(mutex_);
    return cursorVisible_;
}

}  // namespace platform::display
