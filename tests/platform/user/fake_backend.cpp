// The display test double (see fake_backend.h).
#include "fake_backend.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace platform::user::testing {

// Stands in for a real display by keeping each window's state in a map and logging requests in
// lists, so a test can read back both. Ids count up from 1 and are not handed out twice. The
// setters reach windows through operator[], which adds a blank entry for an unknown id, while
// geometry() only looks up and answers with a default value. Events come from ready first, and
// only waitEvent goes on to onWait.
display::WindowId FakeBackend::createWindow(const display::WindowDesc& desc) {
    const display::WindowId id = nextId_++;
    FakeWindow& window = windows[id];
    window.desc = desc;
    window.title = desc.title;
    window.visible = desc.visible;
    window.geometry =
        display::WindowGeometry{desc.defaultPosition ? kPlacedX : desc.x, desc.defaultPosition ? kPlacedY : desc.y,
                                desc.clientWidth, desc.clientHeight};
    return id;
}

void FakeBackend::destroyWindow(display::WindowId id) {
    windows.erase(id);
    destroyed.push_back(id);
}

void FakeBackend::setPosition(display::WindowId id, int x, int y) {
    windows[id].geometry.x = x;
    windows[id].geometry.y = y;
}

void FakeBackend::setClientSize(display::WindowId id, int width, int height) {
    windows[id].geometry.clientWidth = width;
    windows[id].geometry.clientHeight = height;
}

void FakeBackend::maximize(display::WindowId id) {
    FakeWindow& window = windows[id];
    // Only the first of several maximize calls saves the geometry; a second one would overwrite it
    // with the desktop-sized rectangle and restore() could not bring the old one back.
    if (!window.maximized) normalGeometry_[id] = window.geometry;
    window.maximized = true;
    window.minimized = false;
    window.geometry = display::WindowGeometry{0, 0, desktop.width, desktop.height};
}

void FakeBackend::restore(display::WindowId id) {
    FakeWindow& window = windows[id];
    if (window.maximized && normalGeometry_.count(id)) window.geometry = normalGeometry_[id];
    window.maximized = false;
    window.minimized = false;
}

display::WindowGeometry FakeBackend::geometry(display::WindowId id) const {
    auto it = windows.find(id);
    return it == windows.end() ? display::WindowGeometry{} : it->second.geometry;
}

void FakeBackend::present(display::WindowId id, const display::ImageView& image) {
    Presented shown{id, image.width, image.height, {}};
    // The pitch is counted in pixels and may exceed the width, so rows are copied one by one and
    // the stored image has no padding between them.
    for (int row = 0; row < image.height; ++row)
        shown.pixels.insert(shown.pixels.end(), image.pixels + row * image.pitch,
                            image.pixels + row * image.pitch + image.width);
    presents.push_back(std::move(shown));
}

bool FakeBackend::pollEvent(display::Event& event) {
    if (ready.empty()) return false;
    event = ready.front();
    ready.pop_front();
    return true;
}

bool FakeBackend::waitEvent(display::Event& event, int timeoutMs) {
    ++waitCalls;
    waitTimeouts.push_back(timeoutMs);
    if (pollEvent(event)) return true;
    if (!onWait.empty()) {
        event = onWait.front();
        onWait.pop_front();
        return true;
    }
    // A negative timeout means no limit. With both queues empty nothing could end such a wait, as
    // tests queue their events beforehand.
    if (timeoutMs < 0) throw std::logic_error("waitEvent would block forever");
    // Blocks as a real display would, for as long as the caller allows.
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return false;
}

}  // namespace platform::user::testing
