// Painting the capture overlay: one whole frame and one frame after a pointer move, at
// 1920 x 1080 and 3840 x 2160, beside plain copies of a full-screen image of the same size.
// The overlay runs on Qt's offscreen platform over an in-memory desktop, so the figures
// are the program's own painting without the X server's share.

#include "bench/capture/Figures.h"
#include "capture/CopyScreenFrm.h"
#include "platform/ui/Application.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Screen.h"
#include "platform/winapi/WindowSystem_memory.h"
#include "tests/capture/KnownDesktop.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTest>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

// WndProc pauses this long after painting each mouse message.
constexpr double RepaintPauseMs = 15.0;

QSize SizeOf(const benchmark::State& state) {
    return {int(state.range(0)), int(state.range(1))};
}

std::string SizeName(QSize size) {
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

// The application lives until the process ends: Qt does not take destruction after main.
void EnsureApplication() {
    if (qApp)
        return;
    static int argc = 1;
    static char name[] = "bench_overlay_paint";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform warns on every raise(); the figures matter here.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    new QApplication(argc, argv);
    auto* application = new TApplication(argc, argv);
    // A message box would wait for a click that never comes.
    application->SetErrorBox(
        [](const QString& message) { std::fprintf(stderr, "%s\n", qPrintable(message)); });
    Screen = new TScreen;
    Mouse = new TMouse;
    SetWindowSystem(std::make_unique<MemoryWindowSystem>());
    // The overlay loads its magnifier glass and cursor from images/ beside the program.
    const QString images = QCoreApplication::applicationDirPath() + "/images/";
    QDir().mkpath(images);
    for (const char* file : {"glass.png", "copyscreen.ani"}) {
        QFile::remove(images + file);
        QFile::copy(QStringLiteral(TOLVA_IMAGES_DIR "/") + file, images + file);
    }
}

// An overlay shown over a known desktop of the given size, in the middle of dragging out a
// region: the veil, the region with its frame and handles, the magnifier and the size
// label are all on the frame.
class Session {
public:
    explicit Session(QSize size) {
        EnsureApplication();
        SetDesktop(std::make_unique<MemoryDesktop>(KnownDesktop(size.width(), size.height())));
        overlay = CreateForm<TCopyScreenForm>(nullptr);
        overlay->SetWindowState(wsMaximized);
        overlay->show();
        if (!QTest::qWaitForWindowExposed(overlay.data()))
            return;
        overlay->repaint();
        Send(WM_MOUSEMOVE, 101, 101);
        Send(WM_MOUSEMOVE, 100, 100);
        Send(WM_LBUTTONDOWN, 100, 100);
        Send(WM_MOUSEMOVE, 900, 700);
    }
    ~Session() {
        delete overlay.data();
        SetDesktop(nullptr);
    }

    bool Ready() const { return overlay && overlay->ShownImage().size() == overlay->size(); }

    void Send(unsigned msg, int x, int y) {
        TMessage message;
        message.Msg = msg;
        message.LParam = MakePointLParam(x, y);
        overlay->Perform(message);
    }

    QPointer<TCopyScreenForm> overlay;
};

// Mean seconds per iteration of the timed loop, for the summary. Each run of a benchmark
// replaces the figure of the run before, so the summary keeps the final, longest one.
class LoopClock {
public:
    LoopClock() : FStart(std::chrono::steady_clock::now()) {}
    double PerIteration(const benchmark::State& state) const {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - FStart;
        return state.iterations() ? elapsed.count() / double(state.iterations()) : 0;
    }

private:
    std::chrono::steady_clock::time_point FStart;
};

// The floor: one full-screen image copied as bytes.
void BM_CopyMemcpy(benchmark::State& state) {
    const QSize size = SizeOf(state);
    const QImage source = KnownDesktop(size.width(), size.height());
    QImage target(size, QImage::Format_RGB32);
    LoopClock clock;
    for (auto _ : state) {
        std::memcpy(target.bits(), source.constBits(), size_t(source.sizeInBytes()));
        benchmark::DoNotOptimize(target.bits());
        benchmark::ClobberMemory();
    }
    Figures::Set("repaint/memcpy/" + SizeName(size), clock.PerIteration(state) * 1e3);
    state.SetBytesProcessed(state.iterations() * source.sizeInBytes());
}

// The same copy as a toolkit draws it.
void BM_CopyDrawImage(benchmark::State& state) {
    EnsureApplication();
    const QSize size = SizeOf(state);
    const QImage source = KnownDesktop(size.width(), size.height());
    QImage target(size, QImage::Format_RGB32);
    LoopClock clock;
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(0, 0, source);
        painter.end();
        benchmark::DoNotOptimize(target.bits());
    }
    Figures::Set("repaint/drawImage/" + SizeName(size), clock.PerIteration(state) * 1e3);
    state.SetBytesProcessed(state.iterations() * source.sizeInBytes());
}

// One whole frame: Refresh() runs every painting step over the whole window.
void BM_OverlayRefresh(benchmark::State& state) {
    const QSize size = SizeOf(state);
    Session session(size);
    if (!session.Ready()) {
        state.SkipWithError("the overlay did not show");
        return;
    }
    LoopClock clock;
    for (auto _ : state)
        session.overlay->Refresh();
    Figures::Set("repaint/overlay/" + SizeName(size), clock.PerIteration(state) * 1e3);
}

// The same frame painted the plain way, with the veil blended over the black background:
// what darkening straight from the snapshot saves.
void BM_OverlayFullFrameBlended(benchmark::State& state) {
    const QSize size = SizeOf(state);
    Session session(size);
    if (!session.Ready()) {
        state.SkipWithError("the overlay did not show");
        return;
    }
    QImage frame;
    LoopClock clock;
    for (auto _ : state) {
        session.overlay->PaintFullFrame(frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    Figures::Set("repaint/blended/" + SizeName(size), clock.PerIteration(state) * 1e3);
}

// One frame after a pointer move through the window procedure, which also pauses after
// painting. Real time includes the pause; CPU time (one thread, no waiting) is the frame's
// work alone, and the counter frame_ms is real time less the pause.
void PointerMoves(benchmark::State& state, bool dragging, const char* name) {
    const QSize size = SizeOf(state);
    Session session(size);
    if (!session.Ready()) {
        state.SkipWithError("the overlay did not show");
        return;
    }
    if (!dragging)
        session.Send(WM_LBUTTONUP, 900, 700);
    int step = 0;
    LoopClock clock;
    const std::clock_t cpuStart = std::clock();
    for (auto _ : state) {
        ++step;
        session.Send(WM_MOUSEMOVE, 900 + (step & 1) * 4, 700 + (step & 1) * 3);
    }
    const double cpuMs =
        double(std::clock() - cpuStart) * 1e3 / CLOCKS_PER_SEC / double(state.iterations());
    const double realMs = clock.PerIteration(state) * 1e3;
    state.counters["frame_ms"] = realMs - RepaintPauseMs;
    state.counters["cpu_ms"] = cpuMs;
    Figures::Set(std::string("move/") + name + "/real-less-pause/" + SizeName(size),
                 realMs - RepaintPauseMs);
    Figures::Set(std::string("move/") + name + "/cpu/" + SizeName(size), cpuMs);
}

void BM_OverlayMoveWhileDragging(benchmark::State& state) {
    PointerMoves(state, true, "dragging");
}

// A move with no button down after a region has been chosen: the region stays, so only
// what the steps draw around the pointer changes.
void BM_OverlayMoveAfterRegion(benchmark::State& state) {
    PointerMoves(state, false, "after-region");
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Args({1920, 1080})->Args({3840, 2160})->ArgNames({"w", "h"});
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_CopyMemcpy)->Apply(Sizes);
BENCHMARK(BM_CopyDrawImage)->Apply(Sizes);
BENCHMARK(BM_OverlayRefresh)->Apply(Sizes);
BENCHMARK(BM_OverlayFullFrameBlended)->Apply(Sizes);
BENCHMARK(BM_OverlayMoveWhileDragging)->Apply(Sizes)->Iterations(60);
BENCHMARK(BM_OverlayMoveAfterRegion)->Apply(Sizes)->Iterations(60);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* size : {"1920x1080", "3840x2160"}) {
        const std::string s = size;
        Figures::Ratio("repaint " + s + ": overlay / memcpy", "repaint/overlay/" + s,
                       "repaint/memcpy/" + s, "at most 2 at 3840x2160");
        Figures::Ratio("repaint " + s + ": overlay / drawImage", "repaint/overlay/" + s,
                       "repaint/drawImage/" + s, "");
        Figures::Ratio("repaint " + s + ": blended / memcpy", "repaint/blended/" + s,
                       "repaint/memcpy/" + s, "");
        Figures::Ratio("move while dragging " + s + ": cpu / memcpy", "move/dragging/cpu/" + s,
                       "repaint/memcpy/" + s, "");
    }
    Figures::Print();
    return 0;
}
