// The active display: which backend the process uses, the launcher's limits
// on presented frames and running time, and frame capture to PNG. Set up by
// the process entry, used by platform::user and the Direct3D device.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "display_backend.h"

namespace platform::display {

struct LaunchSettings {
    bool headless = false;     // the virtual display even where a real one exists
    long maxFrames = -1;       // close the main window after this many device frames
    double maxSeconds = -1.0;  // ... or after this many seconds
    std::string captureFile;   // PNG of the last image shown in the main window
    std::string captureDir;    // PNG of every device frame
    std::string scriptFile;    // timed input for the virtual display
};

enum class PresentKind {
    Paint,  // GDI drawing reached the screen
    Frame,  // a device presented a frame; counts for --frames and --capture-dir
};

// Chooses and opens the backend. Falls back to the virtual display, with a
// line on standard error, when the real one cannot be opened. Returns false
// with a message in `error` when the settings cannot be honoured (for example
// an unreadable script).
bool configure(const LaunchSettings& settings, std::string& error);

// For tests: installs a backend directly (ownership passes) with default settings.
void installBackend(std::unique_ptr<Backend> backend, const LaunchSettings& settings = {});

// The active backend; configures the virtual display on first use if nothing
// was configured.
Backend& backend();
const LaunchSettings& settings();

// Shows an image in a window and does the launcher's bookkeeping.
void present(WindowId id, const ImageView& image, PresentKind kind);

// Non-client pixels the user layer draws with a window's client image: a
// band of rows above it (the menu bar) and an overlay laid over the whole
// (an open popup menu) at (x, y) of the composite. Both are copied; an empty
// view removes them. Presents then show band and client image together.
void setWindowBand(WindowId id, const ImageView& band);
void setWindowOverlay(WindowId id, const ImageView& overlay, int x, int y);
// Shows the window's last client image again with its current band and overlay.
void refreshWindow(WindowId id);

// Shows a notice (a message box's text). A run with a frame or time limit is
// unattended: nobody would dismiss a modal box, so the notice goes to
// standard error instead and the caller takes its default answer.
void showNotice(std::string_view caption, std::string_view text, bool error);

// Whether the window's presents wait for the display's refresh (see
// Backend::setSyncToRefresh): a device sets it from its presentation interval.
void setSyncToRefresh(WindowId id, bool sync);

// The window the launcher's limits apply to (the first top-level window).
void setMainWindow(WindowId id);
WindowId mainWindow();

// A device was made for the window. The time limit then waits for the first
// frame any device presents, so that a run limited to a few seconds ends
// with a frame even when building the device's resources took longer.
void deviceStarted(WindowId id);

// True once, when the frame or time limit has been reached; the caller then
// closes the main window.
bool takeCloseRequest();
// Milliseconds until the time limit, or -1 when there is none; lets a
// blocking wait wake up in time.
int msUntilDeadline();

// Writes the capture file, if one was asked for. Called by the process entry
// after the program returns. Returns false with a message on failure.
bool finish(std::string& message);

// Drops the backend and all state (tests).
void reset();

}  // namespace platform::display
