// The message queue: posting and retrieving, and a synchronous send, as the
// program's loop does them between frames.
#include <windows.h>

#include <benchmark/benchmark.h>

namespace {

LRESULT CALLBACK CountingProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER) return (LRESULT)wParam + 1;
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

HWND BenchWindow() {
    static HWND hWnd = [] {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = CountingProc;
        wc.lpszClassName = "bench";
        RegisterClassA(&wc);
        return CreateWindowExA(0, "bench", "bench", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, NULL, NULL, NULL, NULL);
    }();
    return hWnd;
}

void BM_PostThenPeek(benchmark::State& state) {
    HWND hWnd = BenchWindow();
    MSG msg;
    for (auto _ : state) {
        PostMessageA(hWnd, WM_USER, 1, 0);
        PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE);
        benchmark::DoNotOptimize(DispatchMessageA(&msg));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostThenPeek);

void BM_SendMessage(benchmark::State& state) {
    HWND hWnd = BenchWindow();
    for (auto _ : state) benchmark::DoNotOptimize(SendMessageA(hWnd, WM_USER, 1, 0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendMessage);

void BM_PeekOnEmptyQueue(benchmark::State& state) {
    BenchWindow();
    MSG msg;
    // An idle pass of the main loop: nothing queued, so a frame would follow.
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    for (auto _ : state) benchmark::DoNotOptimize(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PeekOnEmptyQueue);

}  // namespace
