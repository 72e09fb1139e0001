// Text drawing through GDI into an off-screen target: the cost of a line of
// anti-aliased text (the loading message, later the dialog's labels).
#include <windows.h>

#include <benchmark/benchmark.h>

#include <vector>

#include "platform/gdi/gdi.h"

namespace {

// Times two GDI calls, one that draws a line of text and one that measures it, each on a device
// context made over a plain pixel vector. Setup and teardown stay outside the timed loop, and the
// context is deleted while its pixels still exist. The item counts turn iterations into characters
// per second.
void BM_DrawTextCentredLine(benchmark::State& state) {
    std::vector<std::uint32_t> pixels(512 * 512, 0xFFFFFF);
    platform::gdi::PixelTarget target{pixels.data(), 512, 512, 512};
    HDC hdc = platform::gdi::createTargetDc(target);
    RECT rc = {0, 0, 512, 512};
    for (auto _ : state) {
        int height = DrawTextA(hdc, "Loading... Please wait", -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        benchmark::DoNotOptimize(height);
    }
    state.SetItemsProcessed(state.iterations() * 22);  // characters
    platform::gdi::deleteTargetDc(hdc);
}
BENCHMARK(BM_DrawTextCentredLine);

void BM_TextExtent(benchmark::State& state) {
    std::vector<std::uint32_t> pixels(64 * 64, 0xFFFFFF);
    platform::gdi::PixelTarget target{pixels.data(), 64, 64, 64};
    HDC hdc = platform::gdi::createTargetDc(target);
    const char text[] = "60.00 fps (512x512), X8R8G8B8 (D24S8)";
    for (auto _ : state) {
        SIZE size;
        GetTextExtentPoint32A(hdc, text, (int)sizeof(text) - 1, &size);
        benchmark::DoNotOptimize(size);
    }
    // sizeof counts the terminating null, so one comes off: the 38-byte array gives 37 characters
    // per measurement.
    state.SetItemsProcessed(state.iterations() * (int64_t)(sizeof(text) - 1));
    platform::gdi::deleteTargetDc(hdc);
}
BENCHMARK(BM_TextExtent);

}  // namespace
