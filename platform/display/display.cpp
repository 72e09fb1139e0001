// The active display: picks the SDL2 or the virtual backend, and keeps the
// launcher's bookkeeping on what is presented (frame and time limits, the
// capture directory, the last image of the main window for the capture file).
#include "platform/display/display.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <vector>

#include "platform/display/input_script.h"
#include "platform/display/png_writer.h"
#include "platform/display/sdl_backend.h"
#include "platform/display/virtual_backend.h"

namespace platform::display {
namespace {

using Clock = std::chrono::steady_clock;

struct LastImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// What a window with non-client pixels shows: band rows, then the client
// image, with the overlay on top.
struct Decoration {
    LastImage band;
    LastImage overlay;
    int overlayX = 0;
    int overlayY = 0;
    bool hasClient = false;
    // Band rows, then the last client image from row clientTop on.
    LastImage composite;
    int clientTop = 0;
    LastImage overlaid;  // the composite under the overlay, while there is one
    // The composite's pixels went to the backend with the last present, which
    // keeps them: composite.pixels holds storage to fill, not that image.
    bool compositeHandedOver = false;
};

struct DisplayState {
    std::unique_ptr<Backend> backend;
    LaunchSettings settings;
    Clock::time_point start = Clock::now();
    WindowId mainWindow = 0;
    long framePresents = 0;
    bool closeTaken = false;
    bool captureDirFailed = false;
    bool captureDirReady = false;
    LastImage last;
    bool hasLast = false;
    bool awaitingFirstFrame = false;
    std::map<WindowId, Decoration> decorations;
};

std::mutex& stateMutex() {
    static std::mutex mutex;
    return mutex;
}

DisplayState& state() {
    static DisplayState instance;
    return instance;
}

bool hasDisplayVariable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return true;
    }
    return false;
}

void startOver(DisplayState& current, std::unique_ptr<Backend> backend, const LaunchSettings& settings) {
    current = DisplayState{};
    current.backend = std::move(backend);
    current.settings = settings;
    current.start = Clock::now();
}

// The virtual display the process falls back to; a bad mode list in the
// environment is reported and replaced by the default list.
std::unique_ptr<Backend> fallbackVirtual() {
    std::string error;
    std::unique_ptr<Backend> backend = VirtualBackend::fromEnvironment(error);
    if (backend) return backend;
    std::cerr << "display: " << error << "; using the default modes\n";
    return std::make_unique<VirtualBackend>();
}

void copyImage(const ImageView& image, LastImage& last) {
    last.width = image.width;
    last.height = image.height;
    last.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    for (int row = 0; row < image.height; ++row) {
        const std::uint32_t* source =
            image.pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(image.pitch);
        std::copy(source, source + image.width, last.pixels.begin() + static_cast<std::ptrdiff_t>(row) * image.width);
    }
}

void writeCaptureFrame(DisplayState& current, const ImageView& image, long frameNumber) {
    const std::filesystem::path dir(current.settings.captureDir);
    std::string error;
    if (!current.captureDirReady) {
        std::error_code code;
        std::filesystem::create_directories(dir, code);
        if (code)
            error = "cannot create the capture directory " + dir.string() + ": " + code.message();
        else
            current.captureDirReady = true;
    }
    if (current.captureDirReady) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06ld.png", frameNumber);
        if (writePng((dir / name).string(), image, error)) return;
    }
    // One line is enough to tell; the run goes on without its frames.
    if (!current.captureDirFailed) std::cerr << "display: " << error << '\n';
    current.captureDirFailed = true;
}

bool usableView(const ImageView& image) {
    return image.pixels != nullptr && image.width > 0 && image.height > 0 && image.pitch >= image.width;
}

// Band and client image stacked at the client's width, straight from the
// presented image.
void composeClient(Decoration& decoration, const ImageView& client) {
    const LastImage& band = decoration.band;
    const int width = client.width;
    LastImage& out = decoration.composite;
    out.width = width;
    out.height = band.height + client.height;
    out.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(out.height));
    const int count = std::min(width, band.width);
    for (int row = 0; row < band.height; ++row) {
        const auto start = out.pixels.begin() + static_cast<std::ptrdiff_t>(row) * width;
        std::copy_n(band.pixels.begin() + static_cast<std::ptrdiff_t>(row) * band.width, count, start);
        std::fill(start + count, start + width, 0xFFF0F0F0u);
    }
    for (int row = 0; row < client.height; ++row) {
        const std::uint32_t* source =
            client.pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(client.pitch);
        std::copy_n(source, width, out.pixels.begin() + static_cast<std::ptrdiff_t>(band.height + row) * width);
    }
    decoration.clientTop = band.height;
    decoration.hasClient = true;
    decoration.compositeHandedOver = false;
}

// The composite with the overlay on top, which is drawn into a copy so that
// the composite keeps the client's pixels for the next refresh.
ImageView withOverlay(Decoration& decoration) {
    const LastImage& composite = decoration.composite;
    const LastImage& overlay = decoration.overlay;
    if (overlay.height == 0)
        return ImageView{composite.pixels.data(), composite.width, composite.height, composite.width};
    LastImage& out = decoration.overlaid;
    out = composite;
    const int width = out.width, height = out.height;
    for (int row = 0; row < overlay.height; ++row) {
        const int y = decoration.overlayY + row;
        if (y < 0 || y >= height) continue;
        for (int column = 0; column < overlay.width; ++column) {
            const int x = decoration.overlayX + column;
            if (x < 0 || x >= width) continue;
            out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                overlay.pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(overlay.width) +
                               static_cast<std::size_t>(column)];
        }
    }
    return ImageView{out.pixels.data(), width, height, width};
}

// The last client image composed again, under the current band and overlay;
// no image when the backend cannot give back the one it was handed.
ImageView recompose(const Backend& backend, WindowId id, Decoration& decoration) {
    LastImage& composite = decoration.composite;
    if (decoration.compositeHandedOver) {
        int width = 0, height = 0;
        if (!backend.shownImage(id, composite.pixels, width, height) || width != composite.width ||
            height != composite.height) {
            decoration.hasClient = false;
            return ImageView{};
        }
        decoration.compositeHandedOver = false;
    }
    LastImage client;
    client.width = composite.width;
    client.height = composite.height - decoration.clientTop;
    client.pixels.assign(composite.pixels.begin() + static_cast<std::ptrdiff_t>(decoration.clientTop) * client.width,
                         composite.pixels.end());
    composeClient(decoration, ImageView{client.pixels.data(), client.width, client.height, client.width});
    return withOverlay(decoration);
}

// The image to hand to the backend for `image` shown in window `id`.
ImageView decorated(DisplayState& current, WindowId id, const ImageView& image) {
    auto found = current.decorations.find(id);
    if (found == current.decorations.end() || !usableView(image)) return image;
    composeClient(found->second, image);
    return withOverlay(found->second);
}

void dropIfBare(DisplayState& current, WindowId id) {
    auto found = current.decorations.find(id);
    if (found != current.decorations.end() && found->second.band.height == 0 && found->second.overlay.height == 0)
        current.decorations.erase(found);
}

bool timeIsUp(const DisplayState& current) {
    if (current.settings.maxSeconds <= 0 || current.awaitingFirstFrame) return false;
    return Clock::now() - current.start >= std::chrono::duration<double>(current.settings.maxSeconds);
}

bool framesAreDone(const DisplayState& current) {
    return current.settings.maxFrames > 0 && current.framePresents >= current.settings.maxFrames;
}

}  // namespace

bool configure(const LaunchSettings& settings, std::string& error) {
    std::lock_guard lock(stateMutex());
    std::unique_ptr<Backend> chosen;
    const bool wantVirtual = settings.headless || !settings.scriptFile.empty();
    if (!wantVirtual) {
        std::string reason = "neither DISPLAY nor WAYLAND_DISPLAY is set";
        if (hasDisplayVariable()) chosen = SdlBackend::open(reason);
        if (!chosen) std::cerr << "no display available (" << reason << "); using the virtual display\n";
    }
    if (!chosen) {
        std::unique_ptr<VirtualBackend> virtualBackend = VirtualBackend::fromEnvironment(error);
        if (!virtualBackend) return false;
        if (!settings.scriptFile.empty()) {
            std::vector<TimedEvent> events;
            if (!loadScript(settings.scriptFile, events, error)) return false;
            for (const TimedEvent& timed : events) virtualBackend->injectAt(timed.seconds, timed.event);
        }
        chosen = std::move(virtualBackend);
    }
    startOver(state(), std::move(chosen), settings);
    return true;
}

void installBackend(std::unique_ptr<Backend> backend, const LaunchSettings& settings) {
    std::lock_guard lock(stateMutex());
    startOver(state(), std::move(backend), settings);
}

Backend& backend() {
    std::lock_guard lock(stateMutex());
    DisplayState& current = state();
    if (!current.backend) startOver(current, fallbackVirtual(), LaunchSettings{});
    return *current.backend;
}

const LaunchSettings& settings() {
    std::lock_guard lock(stateMutex());
    return state().settings;
}

void showNotice(std::string_view caption, std::string_view text, bool error) {
    Backend* target;
    bool unattended;
    {
        std::lock_guard lock(stateMutex());
        DisplayState& current = state();
        if (!current.backend) startOver(current, fallbackVirtual(), LaunchSettings{});
        target = current.backend.get();
        unattended = current.settings.maxFrames > 0 || current.settings.maxSeconds > 0;
    }
    // The backend's own notice may block until the user answers: no lock held.
    if (unattended && target->name() != "virtual") {
        std::cerr << (error ? "[error] " : "[notice] ") << caption << ":\n" << text << "\n" << std::flush;
        return;
    }
    target->showNotice(caption, text, error);
}

void present(WindowId id, const ImageView& image, PresentKind kind) {
    std::lock_guard lock(stateMutex());
    DisplayState& current = state();
    if (!current.backend) startOver(current, fallbackVirtual(), LaunchSettings{});
    const ImageView shown = decorated(current, id, image);
    const bool usable = usableView(shown);
    // Until the user layer names one, the first window to show something is the main one.
    if (usable && current.mainWindow == 0) current.mainWindow = id;
    if (usable && id == current.mainWindow && !current.settings.captureFile.empty()) {
        copyImage(shown, current.last);
        current.hasLast = true;
    }
    if (usable && kind == PresentKind::Frame && !current.settings.captureDir.empty())
        writeCaptureFrame(current, shown, current.framePresents + 1);

    // A composite made for this present goes to the backend whole where it
    // keeps its images, so that a frame is copied once on its way.
    auto found = current.decorations.find(id);
    Decoration* decoration = found == current.decorations.end() ? nullptr : &found->second;
    if (usable && decoration != nullptr && shown.pixels == decoration->composite.pixels.data())
        decoration->compositeHandedOver = current.backend->presentOwned(
            id, decoration->composite.pixels, decoration->composite.width, decoration->composite.height);
    else
        current.backend->present(id, shown);
    if (!usable || kind != PresentKind::Frame) return;
    ++current.framePresents;
    current.awaitingFirstFrame = false;
}

void setWindowBand(WindowId id, const ImageView& band) {
    std::lock_guard lock(stateMutex());
    DisplayState& current = state();
    if (usableView(band))
        copyImage(band, current.decorations[id].band);
    else if (auto found = current.decorations.find(id); found != current.decorations.end())
        found->second.band = {};
    dropIfBare(current, id);
}

void setWindowOverlay(WindowId id, const ImageView& overlay, int x, int y) {
    std::lock_guard lock(stateMutex());
    DisplayState& current = state();
    if (usableView(overlay)) {
        Decoration& decoration = current.decorations[id];
        copyImage(overlay, decoration.overlay);
        decoration.overlayX = x;
        decoration.overlayY = y;
    } else if (auto found = current.decorations.find(id); found != current.decorations.end()) {
        found->second.overlay = {};
    }
    dropIfBare(current, id);
}

void refreshWindow(WindowId id) {
    std::lock_guard lock(stateMutex());
    DisplayState& current = state();
    if (!current.backend) return;
    auto found = current.decorations.find(id);
    if (found == current.decorations.end() || !found->second.hasClient) return;
    const ImageView shown = recompose(*current.backend, id, found->second);
    if (!usableView(shown)) return;
    current.backend->present(id, shown);
    if (id == current.mainWindow && !current.settings.captureFile.empty()) {
        copyImage(shown, current.last);
        current.hasLast = true;
    }
}

void setSyncToRefresh(WindowId id, bool sync) {
    std::lock_guard lock(stateMutex());
    DisplayState& current = state();
    if (current.backend) current.backend->setSyncToRefresh(id, sync);
}

void deviceStarted(WindowId id) {
    std::lock_guard lock(stateMutex());
    DisplayState& current = state();
    if (id != 0 && current.framePresents == 0) current.awaitingFirstFrame = true;
}

void setMainWindow(WindowId id) {
    std::lock_guard lock(stateMutex());
    state().mainWindow = id;
}

WindowId mainWindow() {
    std::lock_guard lock(stateMutex());
    return state().mainWindow;
}

bool takeCloseRequest() {
    std::lock_guard lock(stateMutex());
    DisplayState& current = state();
    if (current.closeTaken || !(framesAreDone(current) || timeIsUp(current))) return false;
    current.closeTaken = true;
    return true;
}

int msUntilDeadline() {
    std::lock_guard lock(stateMutex());
    const DisplayState& current = state();
    // Once the close was handed out there is nothing left to wake up for.
    if (current.closeTaken) return -1;
    if (framesAreDone(current)) return 0;
    // Waiting for a first frame: the presenting device wakes nobody, and the time is not up before it.
    if (current.settings.maxSeconds <= 0 || current.awaitingFirstFrame) return -1;
    const std::chrono::duration<double, std::milli> left =
        std::chrono::duration<double>(current.settings.maxSeconds) - (Clock::now() - current.start);
    return static_cast<int>(std::clamp(std::ceil(left.count()), 0.0, 2147483647.0));
}

bool finish(std::string& message) {
    std::lock_guard lock(stateMutex());
    const DisplayState& current = state();
    message.clear();
    if (current.settings.captureFile.empty()) return true;
    std::error_code code;
    std::filesystem::path path = std::filesystem::absolute(current.settings.captureFile, code);
    if (code) path = current.settings.captureFile;
    if (!current.hasLast) {
        message = "no frame was presented in the main window; nothing was captured to " + path.string();
        return false;
    }
    const ImageView view{current.last.pixels.data(), current.last.width, current.last.height, current.last.width};
    std::string error;
    if (!writePng(path.string(), view, error)) {
        message = error;
        return false;
    }
    message = "captured the last frame to " + path.string();
    return true;
}

void reset() {
    std::lock_guard lock(stateMutex());
    state() = DisplayState{};
}

}  // namespace platform::display
