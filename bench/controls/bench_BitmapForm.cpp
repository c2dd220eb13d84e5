// The mask scan on a full-screen mask with many runs, beside a plain pass over the same
// pixels in the same run; the scan's cost against the number of runs (it must be linear).

#include "controls/BitmapForm.h"

#include <benchmark/benchmark.h>
#include <map>
#include <memory>

namespace {

constexpr int Width = 1920, Height = 1080;
constexpr QRgb Fuchsia = 0xFFFF00FF;

// A mask with about `runs` runs: every row the same count, rows shifted by turns so that
// no two neighbouring bands merge.
const TBitmap& MaskWithRuns(int runs) {
    static std::map<int, std::unique_ptr<TBitmap>> masks;
    std::unique_ptr<TBitmap>& mask = masks[runs];
    if (!mask) {
        const int perRow = std::max(1, runs / Height);
        const int period = Width / perRow;
        QImage image(Width, Height, QImage::Format_RGB32);
        for (int y = 0; y < Height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            const int shift = (y % 2) * (period / 4);
            for (int x = 0; x < Width; ++x)
                row[x] = ((x + shift) % period) < period / 2 ? qRgb(40, 90, x % 256) : Fuchsia;
        }
        mask = std::make_unique<TBitmap>();
        mask->SetImage(image);
    }
    return *mask;
}

void BM_Scan(benchmark::State& state) {
    const TBitmap& mask = MaskWithRuns(int(state.range(0)));
    TRgnData data;
    for (auto _ : state) {
        BitmapToRgnData(mask, clFuchsia, data);
        benchmark::DoNotOptimize(data.Buffer());
    }
    const int rects = int(reinterpret_cast<const RGNDATAHEADER*>(data.Buffer())->nCount);
    state.counters["rects"] = rects;
    state.SetComplexityN(rects);
}
BENCHMARK(BM_Scan)
    ->Arg(12500)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The least any scan must do: read every pixel once and find where runs start and end.
void BM_PlainPass(benchmark::State& state) {
    const QImage& mask = MaskWithRuns(int(state.range(0))).Image();
    for (auto _ : state) {
        long edges = 0;
        for (int y = 0; y < mask.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
            bool inside = false;
            for (int x = 0; x < mask.width(); ++x) {
                const bool opaque = RgbToColor(row[x]) != clFuchsia;
                edges += opaque != inside;
                inside = opaque;
            }
        }
        benchmark::DoNotOptimize(edges);
    }
}
BENCHMARK(BM_PlainPass)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
