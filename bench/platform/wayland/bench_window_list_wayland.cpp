// The window list as the program takes it at start, one enumeration through the window
// functions: on a headless sway with 100 windows of another program, read over sway's IPC,
// beside a virtual X display with 100 windows, read over xcb, in the same run.

#include "platform/wayland/SwayWindowSystem.h"
#include "platform/winapi/Windows.h"
#include "platform/x11/X11WindowSystem.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SwayServer.h"
#include "tests/support/TestWindows.h"
#include "tests/support/XvfbServer.h"

#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr int W = 1920;
constexpr int H = 1080;
constexpr int DesktopWindows = 100;
const std::string Title = "tolva-bench-window";

// What the snapping code asks of each window: its class, style and rectangle, and its
// children.
BOOL CountChild(HWND window, LPARAM counted) {
    wchar_t className[256];
    GetClassNameW(window, className, 256);
    TRect rect;
    if ((GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) && GetWindowRect(window, &rect))
        ++*reinterpret_cast<int*>(counted);
    return TRUE;
}

BOOL CountTopLevel(HWND window, LPARAM counted) {
    CountChild(window, counted);
    EnumChildWindows(window, CountChild, counted);
    return TRUE;
}

int ListWindows() {
    int counted = 0;
    EnumWindows(CountTopLevel, reinterpret_cast<LPARAM>(&counted));
    return counted;
}

void MeasureWindowList(benchmark::State& state) {
    int listed = 0;
    for (auto _ : state)
        listed = ListWindows();
    state.counters["listed"] = listed;
    if (listed < DesktopWindows)
        state.SkipWithError("fewer windows listed than opened");
}

SwayServer* Sway = nullptr;

void BM_WindowList_Sway_100Windows(benchmark::State& state) {
    SetWindowSystem(CreateSwayWindowSystem(Sway->SwaySocket()));
    MeasureWindowList(state);
    SetWindowSystem(nullptr);
}
BENCHMARK(BM_WindowList_Sway_100Windows)->Unit(benchmark::kMillisecond);

void BM_WindowList_X11_100Windows(benchmark::State& state) {
    SetWindowSystem(CreateX11WindowSystem());
    MeasureWindowList(state);
    SetWindowSystem(nullptr);
}
BENCHMARK(BM_WindowList_X11_100Windows)->Unit(benchmark::kMillisecond);

// 100 mapped top-level windows spread over the display, overlapping.
void OpenX11Windows(TestWindows& windows) {
    for (int i = 0; i < DesktopWindows; ++i) {
        TestWindowLayout layout;
        layout.Class = "BenchWindow" + std::to_string(i);
        layout.X = (i * 37) % 1700;
        layout.Y = (i * 53) % 900;
        layout.Width = 160;
        layout.Height = 120;
        windows.Open(layout);
    }
}

// 100 windows of another program, floating as a desktop's windows overlap (tiled, 100
// would not fit the output); returns once sway shows them all.
std::unique_ptr<ChildProcess> OpenSwayWindows(SwayServer& sway, const QTemporaryDir& folder) {
    sway.Command("for_window [title=\"^" + Title + "$\"] floating enable");
    const QString picture = folder.filePath("window.png");
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    image.save(picture);
    auto windows = std::make_unique<ChildProcess>(
        PICTURE_WINDOW,
        QStringList{"QT_QPA_PLATFORM=wayland", "XDG_RUNTIME_DIR=" + folder.path(), "DISPLAY"},
        QStringList{QString::fromStdString(Title), picture, QString::number(DesktopWindows)});
    SetWindowSystem(CreateSwayWindowSystem(sway.SwaySocket()));
    if (!WaitFor([] { return ListWindows() == DesktopWindows; }))
        throw std::runtime_error("sway does not show the windows: " + windows->ErrorOutput());
    SetWindowSystem(nullptr);
    return windows;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    XvfbServer xvfb(W, H);
    TestWindows x11Windows;
    OpenX11Windows(x11Windows);
    SwayServer sway(W, H);
    Sway = &sway;
    const QTemporaryDir folder;
    const std::unique_ptr<ChildProcess> swayWindows = OpenSwayWindows(sway, folder);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
