// The whole program in this process on the virtual display, with the real
// Direct3D device: start-up to the first presented frame, the cover-map
// generation alone (on every hardware thread and on one), and the frame rate
// and CPU time per frame of the running scene.
#include <windows.h>

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "cover_map_app.h"
#include "platform/d3d9/device_test_hooks.h"
#include "platform/display/display.h"
#include "platform/display/virtual_backend.h"
#include "platform/kernel/debug_output.h"
#include "platform/user/message_box.h"
#include "platform/user/reset.h"
#include "tools/resource_compiler/compiled_resources.h"

namespace {

using Clock = std::chrono::steady_clock;

// The generation's ray passes: 32 directions of 511 steps, each a full-screen
// quad over a 512 x 512 cover map.
constexpr std::uint64_t kDirections = 32;
constexpr std::uint64_t kRaySteps = 511;
constexpr std::uint64_t kMapTexels = 512 * 512;
constexpr std::uint64_t kRayFragments = kDirections * kRaySteps * kMapTexels;
static_assert(kRayFragments == 4'286'578'688ull);

// Frames of the render loop before start-up is taken as failed.
constexpr int kMaxStartupSteps = 1000;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The scene as the program runs it, except that each restore is timed and,
// when asked, waits for the engine to have drawn every cover map: the device
// queues draws and would otherwise finish them in the first Present.
class MeasuredCoverMapApp final : public CCoverMapApp {
public:
    bool bFlushAfterRestore = false;
    int nRestores = 0;
    double dFirstRestoreSeconds = 0.0;
    bool bLastMapCopied = false;  // the engine was flushed by a copy of the last cover map
    bool bLastMapDrawn = false;   // and that map no longer holds only its clear colour

    HRESULT RestoreDeviceResources() override {
        IDirect3DSurface9* pCopy = NULL;
        if (bFlushAfterRestore) {
            pDevice->CreateOffscreenPlainSurface(512, 512, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &pCopy, NULL);
        }
        const Clock::time_point start = Clock::now();
        HRESULT hr = CCoverMapApp::RestoreDeviceResources();
        // GetRenderTargetData runs every queued draw before it copies.
        const bool bCopied = SUCCEEDED(hr) && pCopy != NULL && pCoverSurface[7] != NULL &&
                             SUCCEEDED(pDevice->GetRenderTargetData(pCoverSurface[7], pCopy));
        const double seconds = secondsSince(start);
        if (nRestores++ == 0) dFirstRestoreSeconds = seconds;
        bLastMapCopied = bCopied;
        if (bCopied) bLastMapDrawn = !AllTexelsAre(pCopy, 0xFFFFFFFFu);
        if (pCopy != NULL) pCopy->Release();
        return hr;
    }

private:
    static bool AllTexelsAre(IDirect3DSurface9* pSurface, std::uint32_t value) {
        D3DLOCKED_RECT locked;
        if (FAILED(pSurface->LockRect(&locked, NULL, D3DLOCK_READONLY))) return true;
        bool bAll = true;
        for (int y = 0; y < 512 && bAll; y++) {
            const unsigned char* pRow = (const unsigned char*)locked.pBits + y * locked.Pitch;
            for (int x = 0; x < 512 && bAll; x++) {
                std::uint32_t texel;
                std::memcpy(&texel, pRow + x * 4, 4);
                bAll = texel == value;
            }
        }
        pSurface->UnlockRect();
        return bAll;
    }
};

// One run of the program: the process state a fresh start has (module
// resources, a virtual display, the shell's globals at their start values),
// the media folder as the working directory, and the scene object. The
// program's own shutdown runs at the end, as WM_CLOSE starts it.
class ProgramRun {
public:
    // The window's client size is the program's own unless asked otherwise.
    explicit ProgramRun(int nHalThreads, DWORD dwWidth = 0, DWORD dwHeight = 0) {
        platform::d3d9::overrideHalThreadCount(nHalThreads);
        nPauseCount = 0;
        bFatalShown = false;
        platform::user::resetForTests();
        compiled_resources::registerAll();
        platform::display::reset();
        // A desktop larger than the window, so that the window's frame and
        // menu bar around a client area of the size asked for are not cut to it.
        auto display = std::make_unique<platform::display::VirtualBackend>(
            platform::display::VirtualBackend::defaultModes(), platform::display::DisplayMode{1920, 1200, 32, 60});
        display_ = display.get();
        platform::display::installBackend(std::move(display));
        platform::user::setMessageBoxObserver([this](std::string_view caption, std::string_view text, UINT) {
            if (error_.empty()) error_ = "message box \"" + std::string(caption) + "\": " + std::string(text);
        });
        platform::kernel::setDebugOutputSink([this](std::string_view line) { lastDebugLine_ = std::string(line); });
        if (chdir(COVERMAP_MEDIA_DIR) != 0) error_ = "cannot enter " COVERMAP_MEDIA_DIR;
        app_ = std::make_unique<MeasuredCoverMapApp>();
        if (dwWidth != 0 && dwHeight != 0) {
            app_->dwInitialWidth = dwWidth;
            app_->dwInitialHeight = dwHeight;
        }
    }

    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    ~ProgramRun() {
        if (app_->hMainWnd != NULL && IsWindow(app_->hMainWnd)) SendMessageA(app_->hMainWnd, WM_CLOSE, 0, 0);
        PumpMessages();
        app_.reset();
        platform::kernel::setDebugOutputSink({});
        platform::user::setMessageBoxObserver({});
        platform::user::resetForTests();
        platform::display::reset();
        platform::d3d9::overrideHalThreadCount(0);
    }

    MeasuredCoverMapApp& app() { return *app_; }

    // Create as WinMain calls it; false (with error() saying why) when the
    // program did not come up rendering with its effect and maps.
    bool Create() {
        if (!error_.empty()) return false;
        const HRESULT hr = app_->Create(GetModuleHandleA(NULL));
        if (FAILED(hr)) return Fail("Create failed with " + std::to_string((long)hr));
        if (!error_.empty()) return false;
        if (app_->pDevice == NULL || app_->pEffect == NULL) return Fail("no device or no effect after Create");
        if (!app_->bRendering) return Fail("the program is not rendering after Create");
        return true;
    }

    // Dispatches what the message loop would; false once WM_QUIT arrives.
    bool PumpMessages() {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0U, 0U, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return false;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        return true;
    }

    // The loop of Run until a frame has been presented in the main window.
    bool RunToFirstFrame() {
        const long before = presentCount();
        for (int step = 0; step < kMaxStartupSteps; step++) {
            if (!PumpMessages()) return Fail("the program quit before its first frame");
            if (!app_->bRendering) return Fail("the program stopped rendering before its first frame");
            if (FAILED(app_->StepFrame())) return Fail("a frame step failed");
            if (presentCount() > before) return true;
        }
        return Fail("no frame presented after " + std::to_string(kMaxStartupSteps) + " steps");
    }

    // One frame of the running scene, as StepFrame draws it, without the
    // step's skip of a frame whose millisecond clock has not moved.
    bool DrawFrame() {
        app_->fAppTime = AppTimer(ReadAppTime);
        app_->fFrameDelta = AppTimer(ReadElapsed);
        if (FAILED(app_->UpdateFrame()) || FAILED(app_->RenderFrame())) return Fail("a frame failed");
        app_->UpdateFrameStats();
        if (FAILED(app_->pDevice->Present(NULL, NULL, NULL, NULL))) return Fail("Present failed");
        return true;
    }

    long presentCount() const { return display_->presentCount(platform::display::mainWindow()); }
    int engineThreads() const { return platform::d3d9::engineThreadCount(app_->pDevice); }
    const std::string& error() const { return error_; }

private:
    bool Fail(const std::string& what) {
        if (error_.empty())
            error_ = lastDebugLine_.empty() ? what : what + " (last debug line: " + lastDebugLine_ + ")";
        return false;
    }

    platform::display::VirtualBackend* display_ = nullptr;
    std::unique_ptr<MeasuredCoverMapApp> app_;
    std::string error_;
    std::string lastDebugLine_;
};

// From the shell's Create to the first frame the render loop presents, HAL
// on every hardware thread: window, device, effect and mesh, the cover maps,
// and one frame.
void BM_StartupToFirstFrame(benchmark::State& state) {
    double createSeconds = 0.0, restoreSeconds = 0.0;
    for (auto _ : state) {
        ProgramRun run(0);
        const Clock::time_point start = Clock::now();
        if (!run.Create()) {
            state.SkipWithError(run.error().c_str());
            break;
        }
        createSeconds += secondsSince(start);
        if (!run.RunToFirstFrame()) {
            state.SkipWithError(run.error().c_str());
            break;
        }
        state.SetIterationTime(secondsSince(start));
        restoreSeconds += run.app().dFirstRestoreSeconds;
        state.counters["threads"] = run.engineThreads();
    }
    const double n = (double)state.iterations();
    if (n > 0) {
        state.counters["create_s"] = createSeconds / n;
        // The restore's own time: the draws it queues may still be running when it returns.
        state.counters["restore_call_s"] = restoreSeconds / n;
    }
}
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// The cover-map generation alone: the scene's restore during Create, timed
// until the engine has drawn the last map. Argument: HAL's engine threads,
// 0 for one per hardware thread.
void BM_CoverMapGeneration(benchmark::State& state) {
    double seconds = 0.0;
    int threads = 0;
    for (auto _ : state) {
        ProgramRun run((int)state.range(0));
        run.app().bFlushAfterRestore = true;
        if (!run.Create()) {
            state.SkipWithError(run.error().c_str());
            break;
        }
        if (!run.app().bLastMapCopied) {
            state.SkipWithError("the last cover map could not be copied out after the restore");
            break;
        }
        if (!run.app().bLastMapDrawn) {
            state.SkipWithError("the last cover map still holds only its clear colour");
            break;
        }
        state.SetIterationTime(run.app().dFirstRestoreSeconds);
        seconds += run.app().dFirstRestoreSeconds;
        threads = run.engineThreads();
    }
    if (seconds > 0.0 && threads > 0) {
        const double fragments = (double)kRayFragments * (double)state.iterations();
        state.counters["threads"] = threads;
        state.counters["fragments_per_s"] = fragments / seconds;
        state.counters["fragments_per_s_per_thread"] = fragments / seconds / threads;
    }
}
BENCHMARK(BM_CoverMapGeneration)
    ->ArgName("hal_threads")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// CPU time (user and system) the whole process has used.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The running scene: UpdateFrame, RenderFrame and Present, one frame per
// iteration. Arguments: HAL's engine threads (0: one per hardware thread),
// the window's client width and height.
void BM_RunningSceneFrameRate(benchmark::State& state) {
    ProgramRun run((int)state.range(0), (DWORD)state.range(1), (DWORD)state.range(2));
    if (!run.Create() || !run.PumpMessages()) {
        state.SkipWithError(run.error().empty() ? "the program quit at start-up" : run.error().c_str());
        return;
    }
    // The first frame also finishes the generation's queued draws.
    if (!run.DrawFrame()) {
        state.SkipWithError(run.error().c_str());
        return;
    }
    const double cpuBefore = processCpuSeconds();
    const platform::raster::EngineCounters workBefore = platform::d3d9::engineCounters(run.app().pDevice);
    for (auto _ : state) {
        if (!run.DrawFrame()) {
            state.SkipWithError(run.error().c_str());
            break;
        }
    }
    const double cpuSeconds = processCpuSeconds() - cpuBefore;
    // Every lane of a shaded batch costs the same, covered or not.
    const platform::raster::EngineCounters workAfter = platform::d3d9::engineCounters(run.app().pDevice);
    const double covered = (double)(workAfter.coveredPixels - workBefore.coveredPixels);
    const double frames = (double)state.iterations();
    if (covered > 0)
        state.counters["lanes_per_pixel"] =
            16.0 * (double)(workAfter.shadedBatches - workBefore.shadedBatches) / covered;
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    if (frames > 0) {
        state.counters["cpu_ms_per_frame"] = 1000.0 * cpuSeconds / frames;
        // Pixels the triangles covered a frame, before the depth test: over
        // the client area's size this is how often the scene draws a pixel.
        state.counters["covered_px_per_frame"] = covered / frames;
    }
    state.counters["threads"] = run.engineThreads();
    const D3DSURFACE_DESC& desc = run.app().backBufferDesc;
    state.SetLabel(std::to_string(desc.Width) + "x" + std::to_string(desc.Height));
}
BENCHMARK(BM_RunningSceneFrameRate)
    ->ArgNames({"hal_threads", "width", "height"})
    ->Args({0, 512, 512})
    ->Args({2, 512, 512})
    ->Args({1, 512, 512})
    ->Args({0, 1024, 768})
    ->UseRealTime()
    ->MinTime(3.0)
    ->Unit(benchmark::kMillisecond);

}  // namespace
