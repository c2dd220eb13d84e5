// Ending a 4K capture: encoding and saving it as PNG and JPEG beside zlib level 6 PNG
// encoding of the same image, and handing the clipboard over at exit.

#include "bench/platform/ui/BenchImages.h"
#include "bench/platform/ui/ReferencePng.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/ImageEncoders.h"
#include "platform/ui/ImageWriters.h"
#include "tests/support/XvfbServer.h"

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

constexpr int Width = 3840;
constexpr int Height = 2160;

// A display of the capture's size with no clipboard manager, and the application on it:
// drawing the desktop image needs fonts, the hand-over needs X.
// The application is left to the process's end: Qt does not take destruction after main.
void EnsureApplication() {
    static std::unique_ptr<XvfbServer> xvfb;
    if (xvfb)
        return;
    xvfb = std::make_unique<XvfbServer>(Width, Height);
    static int argc = 1;
    static char name[] = "bench_finish";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "xcb");
    new QApplication(argc, argv);
}

// Qt stamps its claim on the clipboard with the time of the last event it saw, and the
// server refuses a claim older than the keeper's. In the program the user's double click
// is that event; here a property change on a window of ours stands in for it.
void GiveQtAFreshEventTime() {
    static QWidget* window = nullptr;
    if (!window) {
        window = new QWidget;
        window->resize(10, 10);
        window->show();
    }
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11->connection();
    const char name[] = "TOLVA_BENCH_TICK";
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    const uint32_t tick = 0;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), atom->atom,
                        XCB_ATOM_CARDINAL, 32, 1, &tick);
    std::free(atom);
    xcb_flush(c);
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        usleep(1000);
    }
}

const QImage& Image(int kind) {
    EnsureApplication();
    static const QImage desktop = DesktopLikeImage(Width, Height);
    static const QImage photo = PhotoLikeImage(Width, Height);
    return kind == 0 ? desktop : photo;
}

void Label(benchmark::State& state, int kind, size_t bytes) {
    state.SetLabel(kind == 0 ? "desktop" : "photo");
    state.counters["bytes"] = double(bytes);
}

void BM_EncodePng(benchmark::State& state) {
    const QImage& image = Image(int(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state)
        bytes = size_t(EncodePng(image).size());
    Label(state, int(state.range(0)), bytes);
}

void BM_EncodePngZlib6(benchmark::State& state) {
    const QImage& image = Image(int(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state)
        bytes = EncodePngZlib6(image).size();
    Label(state, int(state.range(0)), bytes);
}

void BM_EncodeJpeg(benchmark::State& state) {
    const QImage& image = Image(int(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state)
        bytes = size_t(EncodeJpeg(image, 90).size());
    Label(state, int(state.range(0)), bytes);
}

template <void (*Save)(const QImage&, const QString&)> void BM_Save(benchmark::State& state) {
    const QImage& image = Image(int(state.range(0)));
    QTemporaryDir dir;
    const QString path = dir.filePath("capture");
    for (auto _ : state)
        Save(image, path);
    Label(state, int(state.range(0)), size_t(QFileInfo(path).size()));
}

void SaveJpeg90(const QImage& image, const QString& path) {
    SaveJpegFile(image, path, 90);
}

// Finishing: the region cut from the snapshot and put on the clipboard (its pixels copied
// where the keeper can map them; no encoding until a paste asks).
void BM_ClipboardAssign(benchmark::State& state) {
    const QImage& snapshot = Image(int(state.range(0)));
    for (auto _ : state)
        Clipboard()->Assign(snapshot.copy(0, 0, Width, Height));
    Label(state, int(state.range(0)), 0);
}

// The program's way out: the keeper started and holding the clipboard. The next Assign
// takes the clipboard back, which ends the previous keeper.
void BM_ClipboardHandOver(benchmark::State& state) {
    const QImage& snapshot = Image(int(state.range(0)));
    Clipboard()->KeeperPath = TOLVA_KEEPER;
    bool kept = true;
    for (auto _ : state) {
        state.PauseTiming();
        GiveQtAFreshEventTime();
        Clipboard()->Assign(snapshot);
        state.ResumeTiming();
        kept = Clipboard()->HandOver() == TClipboard::THandOver::Keeper && kept;
    }
    Label(state, int(state.range(0)), 0);
    if (!kept)
        state.SkipWithError("the keeper did not take the clipboard");
}

} // namespace

BENCHMARK(BM_EncodePng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePngZlib6)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeJpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Save, SavePngFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Save, SaveJpeg90)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Save, SaveBitmapFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipboardAssign)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipboardHandOver)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
