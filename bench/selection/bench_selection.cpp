// Taking the window list from an X server with 300 windows, and the lookup of a point that
// no window of a 1,000-entry list contains.

#include "platform/winapi/WindowSystem_memory.h"
#include "platform/x11/X11WindowSystem.h"
#include "selection/U_SnapRect.h"
#include "tests/support/TestWindows.h"
#include "tests/support/XvfbServer.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

constexpr int DesktopWindows = 300;

TestWindows* Windows = nullptr;
std::vector<xcb_window_t> Opened;

// 300 mapped top-level windows spread over a 1920 x 1080 display, overlapping.
void OpenDesktopWindows(TestWindows& windows) {
    for (int i = 0; i < DesktopWindows; ++i) {
        TestWindowLayout layout;
        layout.Class = "BenchWindow" + std::to_string(i);
        layout.X = (i * 37) % 1700;
        layout.Y = (i * 53) % 900;
        layout.Width = 120 + i % 80;
        layout.Height = 90 + i % 60;
        Opened.push_back(windows.Open(layout));
    }
}

// The list as the program takes it: the X server's connection already open.
void BM_BuildWindowList_300Windows(benchmark::State& state) {
    SetWindowSystem(CreateX11WindowSystem());
    qsizetype listed = 0;
    for (auto _ : state) {
        TSnapRect snap(nullptr);
        listed = WndRectList->size();
    }
    state.counters["listed"] = listed;
    SetWindowSystem(nullptr);
}
BENCHMARK(BM_BuildWindowList_300Windows)->Unit(benchmark::kMillisecond);

// The same with a fresh connection each time, as at program start.
void BM_ConnectAndBuildWindowList_300Windows(benchmark::State& state) {
    for (auto _ : state) {
        SetWindowSystem(CreateX11WindowSystem());
        TSnapRect snap(nullptr);
        benchmark::DoNotOptimize(WndRectList->size());
    }
    SetWindowSystem(nullptr);
}
BENCHMARK(BM_ConnectAndBuildWindowList_300Windows)->Unit(benchmark::kMillisecond);

// The same 300 windows, each in an openbox frame: twice the entries, and a deeper tree.
void BM_BuildWindowList_300WindowsUnderOpenbox(benchmark::State& state) {
    static WindowManager manager;
    for (xcb_window_t w : Opened)
        if (!WaitFor([&] { return Windows->TopLevelOf(w) != w && Windows->Viewable(w); })) {
            state.SkipWithError("openbox did not frame every window");
            return;
        }
    SetWindowSystem(CreateX11WindowSystem());
    qsizetype listed = 0;
    for (auto _ : state) {
        TSnapRect snap(nullptr);
        listed = WndRectList->size();
    }
    state.counters["listed"] = listed;
    SetWindowSystem(nullptr);
}

// 1,000 windows right of x = 1000; the pointer at (5, 5) is in none of them.
std::unique_ptr<TSnapRect> SnapOverLongList() {
    auto tree = std::make_unique<MemoryWindowSystem>();
    for (int i = 0; i < 1000; ++i) {
        const int x = 1000 + (i * 7) % 800;
        const int y = (i * 11) % 1000;
        tree->AddTopLevel({L"Window", Rect(x, y, x + 100, y + 80)});
    }
    SetWindowSystem(std::move(tree));
    auto snap = std::make_unique<TSnapRect>(nullptr);
    snap->EditStat = {PeEdit}; // as BeginSnap leaves it, without the screen cursor
    return snap;
}

void BM_LookupMiss_1000Entries(benchmark::State& state) {
    const std::unique_ptr<TSnapRect> snap = SnapOverLongList();
    for (auto _ : state) {
        TMessage move{WM_MOUSEMOVE, 0, MakePointLParam(5, 5), 0};
        snap->OnMouseMessage(move);
        benchmark::DoNotOptimize(snap->CaptureHandleRect());
    }
    state.counters["entries"] = WndRectList->size();
    SetWindowSystem(nullptr);
}
BENCHMARK(BM_LookupMiss_1000Entries)->Unit(benchmark::kMicrosecond);

// For comparison: the same scan parsing each rectangle text, without the parsed copy.
void BM_LookupMissParsingTexts_1000Entries(benchmark::State& state) {
    const std::unique_ptr<TSnapRect> snap = SnapOverLongList();
    const TPoint p{5, 5};
    for (auto _ : state) {
        bool found = false;
        for (const QString& text : *WndRectList) {
            TRect r;
            StrToRect(text, r);
            if (PtInRect(r, p)) {
                found = true;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    SetWindowSystem(nullptr);
}
BENCHMARK(BM_LookupMissParsingTexts_1000Entries)->Unit(benchmark::kMicrosecond);
// Last: the window manager stays for the rest of the run.
BENCHMARK(BM_BuildWindowList_300WindowsUnderOpenbox)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    XvfbServer xvfb(1920, 1080);
    TestWindows windows;
    Windows = &windows;
    OpenDesktopWindows(windows);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
