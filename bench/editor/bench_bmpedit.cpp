// The annotation canvas under the pointer: one shape preview per move (what the previous
// shape and the new one cover restored from the working image, the shape drawn, that area
// on to the surface and the window) and one brush segment per move, at 1920 x 1080 and
// 3840 x 2160, and a small shape in the 4K region, beside plain copies of a region-sized
// image in the same run. Qt's offscreen platform: the figures are
// the program's own work without the X server's share.

#include "bench/capture/Figures.h"
#include "editor/bmpedit.h"
#include "editor/capturetool.h"
#include "platform/ui/Application.h"

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

QSize SizeOf(const benchmark::State& state) {
    return {int(state.range(0)), int(state.range(1))};
}

std::string SizeName(QSize size) {
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

// A region-sized picture with something in every pixel.
QImage Region(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF);
    }
    return image;
}

// The application lives until the process ends: Qt does not take destruction after main.
void EnsureApplication() {
    if (qApp)
        return;
    static int argc = 1;
    static char name[] = "bench_bmpedit";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    new QApplication(argc, argv);
    auto* application = new TApplication(argc, argv);
    application->SetErrorBox(
        [](const QString& message) { std::fprintf(stderr, "%s\n", qPrintable(message)); });
}

// The canvas over a whole region as the overlay hands it over, with the toolbar beside it.
class Session {
public:
    explicit Session(QSize size) {
        EnsureApplication();
        overlay = new TForm(nullptr);
        frmcapturetool = CreateForm<Tfrmcapturetool>(overlay);
        frmeditbmp = CreateForm<Tfrmeditbmp>(overlay);
        Tfrmeditbmp& canvas = *frmeditbmp;
        canvas.SetBounds(0, 0, size.width(), size.height());
        for (TBitmap* bitmap :
             {&canvas.oldbmp, &canvas.copybmp0, &canvas.copybmp1, &canvas.copybmp2,
              &canvas.copybmp3, &canvas.copybmp4, &canvas.Tembmp})
            bitmap->SetSize(size.width(), size.height());
        canvas.oldbmp.Canvas().Draw(0, 0, Region(size));
        canvas.copybmp0.Canvas().Draw(0, 0, canvas.oldbmp);
        canvas.show();
        if (QTest::qWaitForWindowExposed(&canvas))
            canvas.repaint();
    }
    ~Session() {
        delete overlay;
        frmeditbmp = nullptr;
        frmcapturetool = nullptr;
    }

    bool Ready() const {
        return frmeditbmp && frmeditbmp->isVisible() &&
               frmeditbmp->ShownImage().size() == frmeditbmp->size();
    }

    void Use(TEditKind kind) {
        frmcapturetool->curEditKind = kind;
        frmeditbmp->CurEditKind = kind;
    }

    void Send(unsigned msg, int x, int y, WPARAM keys) {
        TMessage message{msg, keys, MakePointLParam(x, y), 0};
        frmeditbmp->Perform(message);
    }

    TForm* overlay = nullptr;
};

class LoopClock {
public:
    LoopClock() : FStart(std::chrono::steady_clock::now()) {}
    double MsPerIteration(const benchmark::State& state) const {
        const std::chrono::duration<double, std::milli> elapsed =
            std::chrono::steady_clock::now() - FStart;
        return state.iterations() ? elapsed.count() / double(state.iterations()) : 0;
    }

private:
    std::chrono::steady_clock::time_point FStart;
};

// The floor: one region-sized image copied as bytes.
void BM_RegionMemcpy(benchmark::State& state) {
    const QSize size = SizeOf(state);
    const QImage source = Region(size);
    QImage target(size, QImage::Format_RGB32);
    LoopClock clock;
    for (auto _ : state) {
        std::memcpy(target.bits(), source.constBits(), size_t(source.sizeInBytes()));
        benchmark::DoNotOptimize(target.bits());
        benchmark::ClobberMemory();
    }
    Figures::Set("copy/memcpy/" + SizeName(size), clock.MsPerIteration(state));
    state.SetBytesProcessed(state.iterations() * source.sizeInBytes());
}

// The same copy as the canvas draws a bitmap.
void BM_RegionCanvasDraw(benchmark::State& state) {
    EnsureApplication();
    const QSize size = SizeOf(state);
    TBitmap source, target;
    source.SetImage(Region(size));
    target.SetSize(size.width(), size.height());
    LoopClock clock;
    for (auto _ : state) {
        target.Canvas().Draw(0, 0, source);
        benchmark::DoNotOptimize(target.Image().constBits());
    }
    Figures::Set("copy/canvas-draw/" + SizeName(size), clock.MsPerIteration(state));
}

const char* KindName(TEditKind kind) {
    switch (kind) {
    case EkRect:
        return "rect";
    case EkEllipse:
        return "ellipse";
    case EkArrow:
        return "arrow";
    default:
        return "brush";
    }
}

// How far the shape reaches: from a quarter of the region to near its middle, or about
// 100 x 60 pixels.
enum class Span { Quarter, Small };

// Pointer moves with a button held after a press: each one a shape from the press to a
// point near the end of the span, or a brush segment there.
void PointerMoves(benchmark::State& state, TEditKind kind, Span span = Span::Quarter) {
    const QSize size = SizeOf(state);
    Session session(size);
    if (!session.Ready()) {
        state.SkipWithError("the canvas did not show");
        return;
    }
    session.Use(kind);
    const int w = size.width(), h = size.height();
    const QPoint press = span == Span::Quarter ? QPoint(w / 4, h / 4) : QPoint(w / 2, h / 2);
    const QPoint end = span == Span::Quarter ? QPoint(w / 2, h / 2) : press + QPoint(80, 48);
    session.Send(WM_LBUTTONDOWN, press.x(), press.y(), MK_LBUTTON);
    int step = 0;
    LoopClock clock;
    for (auto _ : state) {
        ++step;
        session.Send(WM_MOUSEMOVE, end.x() + (step & 7) * 5, end.y() + (step & 3) * 4, MK_LBUTTON);
    }
    Figures::Set(std::string("move/") + KindName(kind) + (span == Span::Small ? "-small/" : "/") +
                     SizeName(size),
                 clock.MsPerIteration(state));
    session.Send(WM_LBUTTONUP, end.x(), end.y(), 0);
}

void BM_RectPreviewMove(benchmark::State& state) {
    PointerMoves(state, EkRect);
}
void BM_EllipsePreviewMove(benchmark::State& state) {
    PointerMoves(state, EkEllipse);
}
void BM_ArrowPreviewMove(benchmark::State& state) {
    PointerMoves(state, EkArrow);
}
void BM_BrushSegmentMove(benchmark::State& state) {
    PointerMoves(state, EkBursh);
}
void BM_SmallRectPreviewMove(benchmark::State& state) {
    PointerMoves(state, EkRect, Span::Small);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Args({1920, 1080})->Args({3840, 2160})->ArgNames({"w", "h"});
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_RegionMemcpy)->Apply(Sizes);
BENCHMARK(BM_RegionCanvasDraw)->Apply(Sizes);
BENCHMARK(BM_RectPreviewMove)->Apply(Sizes);
BENCHMARK(BM_EllipsePreviewMove)->Apply(Sizes);
BENCHMARK(BM_ArrowPreviewMove)->Apply(Sizes);
BENCHMARK(BM_BrushSegmentMove)->Apply(Sizes);
BENCHMARK(BM_SmallRectPreviewMove)
    ->Args({3840, 2160})
    ->ArgNames({"w", "h"})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* size : {"1920x1080", "3840x2160"}) {
        const std::string s = size;
        for (const char* kind : {"rect", "ellipse", "arrow", "brush"})
            Figures::Ratio(std::string("move ") + kind + " " + s + " / memcpy",
                           std::string("move/") + kind + "/" + s, "copy/memcpy/" + s,
                           std::string(kind) == "brush" ? "" : "at most 1");
    }
    Figures::Ratio("move small rect 3840x2160 / memcpy", "move/rect-small/3840x2160",
                   "copy/memcpy/3840x2160", "");
    Figures::Print();
    return 0;
}
